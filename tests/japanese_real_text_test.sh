#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Real Japanese text, the translations Debian's packages carry, put into
# ISO-2022-JP, EUC-JP-MS and CP932 by iconv: sorane-convert reads each as
# iconv reads it back, asked for the encoding and with --from=auto.
# Usage: japanese_real_text_test.sh SORANE_CONVERT
set -u
convert=$1
if ! command -v msgunfmt >/dev/null || ! command -v iconv >/dev/null; then
  echo "SKIP: msgunfmt or iconv is not installed (Debian: gettext, libc-bin)"
  exit 77
fi
shopt -s nullglob
catalogues=(/usr/share/locale/ja/LC_MESSAGES/*.mo)
if [ ${#catalogues[@]} -eq 0 ]; then
  echo "SKIP: no Japanese message catalogues under /usr/share/locale/ja"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 texts=0
for mo in "${catalogues[@]}"; do
  # The translations alone, one a line.
  msgunfmt "$mo" 2>/dev/null | grep -a '^msgstr' | sed 's/^msgstr[^"]*"//; s/"$//' >"$work/text"
  [ -s "$work/text" ] || continue
  for pair in iso-2022-jp:ISO-2022-JP euc-jp:EUC-JP-MS cp932:CP932; do
    from=${pair%%:*} enc=${pair#*:}
    # Text an encoding cannot hold (half-width kana in ISO-2022-JP) is left out.
    iconv -f UTF-8 -t "$enc" "$work/text" >"$work/in" 2>/dev/null || continue
    iconv -f "$enc" -t UTF-8 "$work/in" >"$work/want"
    texts=$((texts + 1))
    for option in "--from=$from" --from=auto; do
      if ! "$convert" "$option" -o - "$work/in" >"$work/got" 2>"$work/err" ||
        ! cmp -s "$work/got" "$work/want" || [ -s "$work/err" ]; then
        echo "FAIL: $(basename "$mo") in $enc, $option: $(head -c 300 "$work/err")"
        failures=$((failures + 1))
      fi
    done
  done
done
echo "$texts texts, $failures failures"
[ "$texts" -gt 0 ] || { echo "SKIP: no catalogue held Japanese text"; exit 77; }
[ "$failures" -eq 0 ]
