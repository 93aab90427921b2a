#!/bin/sh
# SPDX-License-Identifier: MIT
# The AppStream metainfo as software centres and Debian's tools read it:
# appstream-util's relaxed validation, and appstreamcli's where it is there.
# Usage: appstream_test.sh METAINFO
set -u
metainfo=$1
if ! command -v appstream-util >/dev/null; then
  echo "SKIP: appstream-util is not installed (Debian: appstream-util)"
  exit 77
fi
status=0
appstream-util validate-relax --nonet "$metainfo" || status=1
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" || status=1
else
  echo "appstreamcli is not installed (Debian: appstream): its validation is left out"
fi
exit $status
