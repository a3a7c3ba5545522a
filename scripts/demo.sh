#!/usr/bin/env bash
# Tries a whole call without a modem: starts pelmora-modem, then Pelmora with a settings file of
# its own, build/demo/pelmora.ini, that maps COM1 to the simulated modem and holds a fax number. What the
# modem dials shows in this terminal. Arguments go to pelmora-modem (--reply WORDS, --after N).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
demo="$build/demo"
mkdir -p "$demo"

port_file="$demo/modem-port"
rm -f "$port_file"
"$build/tools/modem/pelmora-modem" --port-file "$port_file" "$@" &
modem=$!
stop_modem() {
  kill -TERM "$modem" 2>/dev/null || true
  wait "$modem" 2>/dev/null || true
}
trap stop_modem EXIT

for _ in $(seq 50); do
  [ -s "$port_file" ] && break
  kill -0 "$modem" 2>/dev/null || exit 1
  sleep 0.1
done
[ -s "$port_file" ] || { echo "demo: pelmora-modem did not start" >&2; exit 1; }

# Written anew each time: the modem's device changes from one start to the next.
# The registry's answer comes back to this modem: the receiver takes over when the call ends.
printf '[Config]\r\nComPort=1\r\nWaitTime=1\r\nFaxNr=08123456\r\nNrTBilReg=0771252525\r\nAutoHangUp=1\r\nAutoHangUpSek=30\r\n[Ports]\r\nCOM1=%s\r\n[Fax]\r\nReceiveAfterCall=1\r\nWaitMinutes=5\r\n' \
  "$(cat "$port_file")" > "$demo/pelmora.ini"

# Received faxes stay in the demo's folder rather than the user's own.
export XDG_DATA_HOME="$PWD/$demo/data"
echo "demo: Pelmora starts with $demo/pelmora.ini; type a registration number and press Ring Upp."
if [[ " $* " == *" --fax "* ]]; then
  echo "demo: after the call the fax window waits for the answer by itself;" \
    "pages are kept in $XDG_DATA_HOME/pelmora/fax."
fi
# Its own settings file, so that build/pelmora.ini stays as the user left it.
"$build/pelmora" --settings "$demo/pelmora.ini"
