#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command as a client of a weston of its own, headless, or with
# --on-x shown on a virtual X server, whose keys (xdotool's) it takes as a
# keyboard's (the command is told so by SORANE_KEYS_THROUGH_X=1):
#   on_weston.sh [--on-x] COMMAND [ARG...]
# Exits 77 (skipped) where weston (or the X server, or xdotool) is missing.
command -v weston >/dev/null 2>&1 || { echo "SKIP: weston is not installed"; exit 77; }
backend=headless-backend.so
if [ "$1" = --on-x ]; then
  shift
  if [ -z "$SORANE_KEYS_THROUGH_X" ]; then
    for tool in xvfb-run xdotool; do
      command -v $tool >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    SORANE_KEYS_THROUGH_X=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" --on-x "$@"
  fi
  backend="x11-backend.so --use-pixman"
fi

runtime=$(mktemp -d) || exit 1
chmod 700 "$runtime"
weston_pid=
cleanup() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$runtime"
}
# Killed or cut off (a closed pipe), it still takes its weston down.
trap cleanup EXIT
trap 'exit 1' HUP INT PIPE TERM

# The defaults, not the user's weston.ini: a closed window fades out.
# shellcheck disable=SC2086
XDG_RUNTIME_DIR=$runtime weston --backend=$backend --no-config --socket=wayland-test \
  --width=1024 --height=700 --idle-time=0 --log="$runtime/weston.log" &
weston_pid=$!
tries=0
until [ -S "$runtime/wayland-test" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ] || ! kill -0 "$weston_pid" 2>/dev/null; then
    echo "weston did not start:"; cat "$runtime/weston.log"; exit 1
  fi
  sleep 0.1
done
# X's keys go to weston's window, which then has the keyboard from the start.
if [ -n "$SORANE_KEYS_THROUGH_X" ]; then
  xdotool mousemove 512 350
  timeout 10 xdotool search --sync --class "Weston Compositor" windowfocus --sync >/dev/null 2>&1
fi

# Shared-memory buffers only: an unknown client-buffer integration (Qt warns
# that it cannot load it, and goes on) keeps Qt from loading wayland-egl, so
# no GL driver is loaded through EGL. Mesa's driver leaks a little and is
# unloaded before LeakSanitizer looks, which leaves a leak no suppression can
# name; the tests draw nothing with GL.
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-test QT_QPA_PLATFORM=wayland \
  QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none "$@"
status=$?
[ $status -eq 0 ] || { echo "--- weston's log:"; cat "$runtime/weston.log"; }
exit $status
