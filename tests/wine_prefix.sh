#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the Windows tests' wine prefix ($WINEPREFIX) ready: created on first
# use, then given the settings below on every run (wine rewrites some of its
# font substitutes when the locale changes).
set -eu
: "${WINEPREFIX:?WINEPREFIX names the tests' prefix}"

# A session left from an earlier run keeps the display it started with.
wineserver -w 2>/dev/null || true

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Without Mono and Gecko, which Debian's wine would offer to fetch in a dialog.
  WINEDLLOVERRIDES='mscoree,mshtml=' wineboot --init >/dev/null 2>&1
fi

# - Dot files hidden only when marked so, as on Windows.
# - Mono and Gecko stay off after wine updates the prefix, and
#   winemenubuilder too: shortcuts made in the Start menu stay in the prefix
#   instead of landing in the host's desktop menus.
# - The MS fonts that the windows name, and the dialog fonts, drawn with the
#   IPA fonts (fonts-ipafont-gothic, -mincho) in their own metrics: without
#   these, every face falls back to one fixed-pitch Gothic.
reg=$(mktemp "${TMPDIR:-/tmp}/sorane-prefix.XXXXXX.reg")
trap 'rm -f "$reg"' EXIT
{
  printf '\377\376'
  iconv -f UTF-8 -t UTF-16LE <<'EOF'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine]
"ShowDotFiles"="Y"

[HKEY_CURRENT_USER\Software\Wine\DllOverrides]
"mscoree"=""
"mshtml"=""
"winemenubuilder.exe"=""

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"ＭＳ Ｐゴシック"="IPAPGothic"
"ＭＳ ゴシック"="IPAGothic"
"ＭＳ Ｐ明朝"="IPAPMincho"
"ＭＳ 明朝"="IPAMincho"
"MS PGothic"="IPAPGothic"
"MS Gothic"="IPAGothic"
"MS PMincho"="IPAPMincho"
"MS Mincho"="IPAMincho"
"MS UI Gothic"="IPAPGothic"
"MS Shell Dlg"="IPAPGothic"
"MS Shell Dlg 2"="IPAPGothic"
EOF
} >"$reg"
WINEDLLOVERRIDES='mscoree,mshtml=' wine regedit /S "Z:$(printf '%s' "$reg" | tr / '\\')"
