#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages, English and Japanese, as man shows them, and the Japanese
# ones true to the English. Usage: manpage_test.sh SOURCE_DIR PAGE...
set -u
root=$1
shift
if ! command -v man >/dev/null || ! command -v groff >/dev/null; then
  echo "SKIP: man or groff is not installed (Debian: man-db, groff-base)"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Latin words set in bold or italics (options, names, files), and pages
# referred to: what a translation keeps as it is.
latin_words() {
  grep -v '^\.\\"' "$1" |
    grep -oP '\\f[BI]\K[\x20-\x7e]*?(?=\\f[RP])|^\.BR? \K[\x20-\x7e]+' |
    grep -v '^$' | sort -u
}
# The window's texts and the program's Japanese words quoted in a page.
quoted_japanese() { grep -oP '\\\(lq\K.*?(?=\\\(rq)' "$1" | grep -P '[^\x00-\x7f]' | sort -u; }
# The text of section NAME, on one line.
section() { sed -n "/^\.SH $2\$/,/^\.SH /p" "$1" | tr '\n' ' '; }
# The signals the safety page says stop a conversion.
doc_signals=$(tr '\n' ' ' <"$root/docs/safety.md" | grep -oP '\*\*Signals\.\*\* \K.*?(?= end the conversion)' |
  grep -oE 'SIG[A-Z]+' | sort -u)
[ -n "$doc_signals" ] || fail "docs/safety.md names no stop signals under **Signals.**"

for page in "$@"; do
  english=$root/man/$page.1.in
  japanese=$root/man/ja/$page.1.in
  [ -f "$japanese" ] || { fail "$page: no Japanese page man/ja/$page.1.in"; continue; }

  # As lintian renders pages: any warning of groff's is a fault. The
  # Japanese page as man renders it under /usr/share/man/ja, with groff's
  # Japanese line breaking.
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$english" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: man warns about the English page: $warnings"
  for width in 78 58; do
    warnings=$(preconv -e UTF-8 "$japanese" | groff -mja -man -Tutf8 -ww -z -rLL=${width}n 2>&1)
    [ -z "$warnings" ] || fail "$page: groff -mja warns about the Japanese page at $width columns: $warnings"
  done
  rendered=$(preconv -e UTF-8 "$japanese" | groff -mja -man -Tutf8 -P-cbou -rLL=78n 2>/dev/null)
  [[ $rendered == *名前* && $rendered == *"$page - "* ]] ||
    fail "$page: the Japanese page does not render with its name"

  # The same options, names, files and references in both.
  # OPTION is translated, as the Japanese help has it: [オプション]...
  missing=$(comm -23 <(latin_words "$english") <(latin_words "$japanese"))
  [[ $(grep -c '\\fIオプション\\fR' "$japanese") -gt 0 ]] && missing=$(grep -vx OPTION <<<"$missing")
  extra=$(comm -13 <(latin_words "$english") <(latin_words "$japanese"))
  [ -z "$missing" ] || fail "$page: the Japanese page lacks:" $missing
  [ -z "$extra" ] || fail "$page: only the Japanese page has:" $extra
  [ "$(grep -c '^\.SH' "$english")" = "$(grep -c '^\.SH' "$japanese")" ] ||
    fail "$page: the pages have different numbers of sections"
  [ "$(grep -c '^\.TP' "$english")" = "$(grep -c '^\.TP' "$japanese")" ] ||
    fail "$page: the pages have different numbers of options"
  flat=$(tr '\n' ' ' <"$japanese")
  while IFS= read -r text; do
    [ -z "$text" ] || [[ $flat == *"$text"* ]] || fail "$page: the Japanese page does not quote '$text'"
  done < <(quoted_japanese "$english")

  # What ends the program: the signals the safety page names, in both languages.
  if [ "$page" = sorane-convert ]; then
    for signal in $doc_signals; do
      [[ $(section "$english" 'EXIT STATUS') == *"$signal"* ]] ||
        fail "$page: EXIT STATUS does not name $signal"
      [[ $(section "$japanese" '終了ステータス') == *"$signal"* ]] ||
        fail "$page: 終了ステータス does not name $signal"
    done
  fi
done
[ $failures -eq 0 ] && echo "the manual pages render cleanly and agree"
exit $((failures > 0))
