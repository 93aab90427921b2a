#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command as a client of a headless weston of its own:
#   on_weston.sh COMMAND [ARG...]
# Exits 77 (skipped) where weston is missing.
command -v weston >/dev/null 2>&1 || { echo "SKIP: weston is not installed"; exit 77; }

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

XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=wayland-test \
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
