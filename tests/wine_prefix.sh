#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the Windows tests' wine prefix ($WINEPREFIX) ready: created on first
# use, then given the settings below on every run (wine rewrites some of its
# font substitutes when the locale changes).
set -eu
: "${WINEPREFIX:?WINEPREFIX names the tests' prefix}"

# A session left from an earlier run keeps the display it started with.
wineserver -w 2>/dev/null || true

# What the prefix was made for: wine's version and its loaders (Debian's
# wine32 brings the 32-bit one, and with it WoW64, as on 64-bit Windows). A
# prefix made for another set does not start: made before wine32 came, it
# has no syswow64, and every program fails with "could not load
# kernel32.dll, status c0000135". Such a prefix is made anew.
wine_kind() {
  echo "WINEARCH=${WINEARCH:-}"
  wine --version
  for loader in /usr/lib/wine/wine /usr/lib/wine/wine64 \
                "$(command -v wine64 || true)" "$(command -v wine32 || true)"; do
    if [ -n "$loader" ] && [ -x "$loader" ] && [ ! -d "$loader" ]; then
      printf '%s %s\n' "$loader" "$(od -An -tx1 -j4 -N1 "$loader" | tr -d ' ')"
    fi
  done
}
stamp="$WINEPREFIX/sorane-wine-kind"
kind=$(wine_kind)
if [ -f "$WINEPREFIX/system.reg" ]; then
  if [ "$(cat "$stamp" 2>/dev/null)" != "$kind" ]; then
    echo "wine_prefix.sh: $WINEPREFIX was made for another wine (or before it said which): made anew" >&2
    rm -rf "$WINEPREFIX"
  elif ! WINEDLLOVERRIDES='mscoree,mshtml=' timeout 120 wine cmd /c exit 0 >/dev/null 2>&1; then
    echo "wine_prefix.sh: $WINEPREFIX starts no program: made anew" >&2
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Without Mono and Gecko, which Debian's wine would offer to fetch in a dialog.
  WINEDLLOVERRIDES='mscoree,mshtml=' wineboot --init >/dev/null 2>&1
  printf '%s\n' "$kind" >"$stamp"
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
