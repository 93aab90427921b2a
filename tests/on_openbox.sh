#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command on a virtual X server of its own, under openbox:
#   on_openbox.sh COMMAND [ARG...]
# Exits 77 (skipped) where the X server, openbox or xprop is missing.
for tool in xvfb-run openbox xprop; do
  command -v $tool >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

# shellcheck disable=SC2016
exec xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  tries=0
  # Managed windows only once openbox has taken the screen.
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 $wm 2>/dev/null; then echo "openbox did not start"; exit 1; fi
    sleep 0.1
  done
  QT_QPA_PLATFORM=xcb "$@"
  status=$?
  kill $wm
  exit $status' sh "$@"
