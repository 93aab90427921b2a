#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages as a system and Debian's tools see them: their files,
# the shared C++ runtime and its dependency, and lintian with nothing to say.
# Usage: package_test.sh DIR (where `make package` put them)
set -u
dir=$1
for tool in dpkg-deb objdump ar lintian; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps package)"; exit 77; }
done
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What each package must hold, besides its changelog and copyright.
declare -A files=(
  [sorane-convert]="/usr/bin/sorane-convert
/usr/share/man/man1/sorane-convert.1.gz
/usr/share/man/ja/man1/sorane-convert.1.gz
/usr/share/bash-completion/completions/sorane-convert
/usr/share/locale/ja/LC_MESSAGES/sorane-convert.mo"
  [sorane]="/usr/bin/sorane
/usr/share/man/man1/sorane.1.gz
/usr/share/man/ja/man1/sorane.1.gz
/usr/share/applications/example.sorane.Sorane.desktop
/usr/share/metainfo/example.sorane.Sorane.metainfo.xml
/usr/share/doc-base/sorane"
)

debs=()
for package in sorane-convert sorane; do
  found=("$dir/${package}"_*.deb)
  if [ ${#found[@]} -ne 1 ] || [ ! -f "${found[0]}" ]; then
    fail "$package: expected one $dir/${package}_*.deb, found: ${found[*]}"
    continue
  fi
  deb=${found[0]}
  debs+=("$deb")

  contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|')
  while IFS= read -r file; do
    grep -qxF "$file" <<<"$contents" || fail "$package: $file is not in the package"
  done <<<"${files[$package]}"

  # The same package whatever the umask of the build: 0755 directories and
  # programs, 0644 files, in the package and in its control and data parts.
  modes=$( { ar tv "$deb" | awk '{ print "-" $1, $NF }'
             dpkg-deb --ctrl-tarfile "$deb" | tar -tv
             dpkg-deb --fsys-tarfile "$deb" | tar -tv; } |
           awk '$1 !~ /^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--|lrwxrwxrwx)$/ { print $1, $NF }')
  [ -z "$modes" ] || fail "$package: modes that are not Debian's usual ones:"$'\n'"$modes"

  # Linked with the shared C++ runtime, which the package then depends on.
  dpkg-deb -x "$deb" "$work/$package"
  needed=$(objdump -p "$work/$package/usr/bin/$package" | awk '$1 == "NEEDED" { print $2 }')
  grep -qx 'libstdc++.so.6' <<<"$needed" ||
    fail "$package: /usr/bin/$package does not load libstdc++.so.6 (it loads: $(echo $needed))"
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ ", $depends" =~ ,\ libstdc\+\+6([ ,]|$) ]] ||
    fail "$package: Depends has no libstdc++6: $depends"
done

# Everything lintian says, down to pedantic hints, but for the overrides.
if [ ${#debs[@]} -gt 0 ]; then
  said=$(lintian -I --pedantic "${debs[@]}" 2>&1 | grep -vx 'running with root privileges is not recommended!')
  [ -z "$said" ] || fail "lintian says:"$'\n'"$said"
fi

[ $failures -eq 0 ] && echo "the packages hold what they should and lintian has nothing to say"
exit $((failures > 0))
