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

# Waits up to ten seconds for FILE to appear; if it does not, shows LOG and gives up.
wait_for() {
  local file=$1 what=$2 log=$3
  for _ in $(seq 100); do
    [ -s "$file" ] && return 0
    sleep 0.1
  done
  echo "run_with_window_manager.sh: $what did not start" >&2
  cat "$log" >&2
  exit 1
}

# The server picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
wait_for "$work/display" "the X server" "$work/xvfb.log"
export DISPLAY=":$(head -n1 "$work/display")"

# A configuration folder of our own keeps the user's from changing what is tested.
export XDG_CONFIG_HOME="$work/config"
# The program starts once the window manager is up: Qt asks what it supports only at start.
openbox --startup "sh -c 'echo up >$work/wm-ready'" >"$work/openbox.log" 2>&1 &
wm=$!
wait_for "$work/wm-ready" "the window manager" "$work/openbox.log"

export QT_QPA_PLATFORM=xcb
"$@" || { status=$?; cat "$work/openbox.log" >&2; exit $status; }
