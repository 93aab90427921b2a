#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sorane-convert's bash completion, called as bash calls it for a line typed
# up to the cursor. Usage: completion_test.sh COMPLETION SORANE-CONVERT
set -u
completion=$1
program=$(realpath -- "$2")
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -r "$bash_completion" ]; then
  echo "SKIP: bash-completion is not installed (Debian: bash-completion)"
  exit 77
fi
# shellcheck source=/dev/null
source "$bash_completion"
# shellcheck source=/dev/null
source "$completion"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p sub/deeper
touch memo.txt notes.txt -- --utf16-notes.txt sub/a.txt sub/b.txt

# compopt works only inside a completion bash started; keep what was asked.
compopt() { compopt_args+=" $*"; }

# Sets COMPREPLY for LINE as bash would: words split at blanks, and at = and
# : (COMP_WORDBREAKS) into words of their own.
complete_line() {
  local line=$1 word rest
  COMP_WORDS=()
  for word in $line; do
    while [[ $word =~ ^([^=:]*)([=:])(.*)$ ]]; do
      [ -n "${BASH_REMATCH[1]}" ] && COMP_WORDS+=("${BASH_REMATCH[1]}")
      COMP_WORDS+=("${BASH_REMATCH[2]}")
      word=${BASH_REMATCH[3]}
    done
    [ -n "$word" ] && COMP_WORDS+=("$word")
  done
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  compopt_args=
  _sorane_convert sorane-convert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

sorted() { printf '%s\n' "$@" | sort | paste -sd ' '; }

failures=0
check() {  # LINE EXPECTED: the completions, sorted, separated by blanks
  complete_line "$1"
  local got
  got=$(sorted "${COMPREPLY[@]}")
  if [ "$got" != "$2" ]; then
    echo "FAIL: '$1<TAB>' gave '$got', expected '$2'"
    failures=$((failures + 1))
  fi
}

files='--utf16-notes.txt memo.txt notes.txt sub'
check 'sorane-convert --u' '--utf16'
check 'sorane-convert --l' '--le --lf'
check 'sorane-convert -- --u' '--utf16-notes.txt'
check 'sorane-convert -u -- -' '--utf16-notes.txt'
check 'sorane-convert sub/' 'sub/a.txt sub/b.txt sub/deeper'
check 'sorane-convert me' 'memo.txt'
check 'sorane-convert --lf ' "$files"
check 'sorane-convert -o ' "$files"
check 'sorane-convert -fo --u' '--utf16-notes.txt'
check 'sorane-convert -ko --u' '--utf16-notes.txt'
check 'sorane-convert --k' '--keep-date'
check 'sorane-convert --in' '--in-place --info'
check 'sorane-convert --output=sub/a' 'sub/a.txt'
check 'sorane-convert --out --u' '--utf16-notes.txt'
check 'sorane-convert --utf16=' ''
check 'sorane-convert --from=' 'auto cp932 euc-jp iso-2022-jp jis shift_jis sjis ucs-2 utf-16 utf-16be utf-16le'
check 'sorane-convert --fr=e' 'euc-jp'
check 'sorane-convert --from utf-16' 'utf-16 utf-16be utf-16le'
check 'sorane-convert --from=cp932 --l' '--le --lf'
check 'sorane-convert --fo' '--force'

# --output= waits for its argument: no blank after it.
check 'sorane-convert --outp' '--output='
[[ $compopt_args == *'-o nospace'* ]] || {
  echo "FAIL: '--outp<TAB>' puts a blank after --output="
  failures=$((failures + 1))
}

# Every option the help names, and no other.
help_options=$(LC_ALL=C "$program" --help |
  sed -n 's/^ \{2,\}\(-[^ ,]*\(, [^ ,]*\)*\).*/\1/p' | tr ',' '\n' |
  sed 's/^ *//; s/=.*//' | sort | paste -sd ' ')
complete_line 'sorane-convert -'
completed=$(printf '%s\n' "${COMPREPLY[@]}" | sed 's/=$//' | sort | paste -sd ' ')
if [ -z "$help_options" ] || [ "$completed" != "$help_options" ]; then
  echo "FAIL: the completion offers '$completed', the help names '$help_options'"
  failures=$((failures + 1))
fi

[ $failures -eq 0 ] && echo "all completions as expected"
exit $((failures > 0))
