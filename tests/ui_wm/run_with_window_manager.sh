#!/usr/bin/env bash
# Runs a test program on an X server of its own with a window manager, so that its windows get
# frames, placement and activation as on a desktop, which the offscreen platform does not give.
# Usage: run_with_window_manager.sh PROGRAM [ARGS...]
set -euo pipefail

work=$(mktemp -d)
xvfb=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "run_with_window_manager.sh: the X server did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

# A configuration folder of our own keeps the user's from changing what is tested.
export XDG_CONFIG_HOME="$work/config"
# The program starts once the window manager is up: Qt asks what it supports only at start.
openbox --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 100); do
  [ -e "$work/wm-ready" ] && break
  sleep 0.1
done
if [ ! -e "$work/wm-ready" ]; then
  echo "run_with_window_manager.sh: the window manager did not start" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

export QT_QPA_PLATFORM=xcb
"$@" || { status=$?; cat "$work/openbox.log" >&2; exit $status; }
