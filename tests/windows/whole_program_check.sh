#!/usr/bin/env bash
# The Windows program as a user gets it, under Wine: the installer run silently, the installed
# pelmora.exe started on an X server with Qt's windows platform plugin, a registration number typed
# with real key events and Enter, and the call made through Wine's COM1, which leads to the
# simulated modem's pseudo-terminal. The modem must receive exactly the line the Linux program
# sends for the same settings and keys. Then the settings file and the history are looked for where
# the README says, and the uninstaller is run: it removes the program and keeps both.
#
# whole_program_check.sh WINDOWS_BUILD LINUX_BUILD; prints one line per step, the last one
# "passed" or "FAILED: why", and exits 0 or 1.
set -euo pipefail
windows_build=$(realpath "$1")
linux_build=$(realpath "$2")
installer=$(ls -t "$windows_build"/Pelmora-*-win64.exe | head -n 1)
work="$windows_build/whole-program"
rm -rf "$work"
mkdir -p "$work"

export PATH="/usr/lib/wine:$PATH"
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The installed program finds its DLLs and plugins beside itself, nowhere else.
unset WINEPATH

pids=()
cleanup() {
  wineserver -k 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

fail() {
  echo "== Whole program under Wine: FAILED: $*"
  exit 1
}
step() { echo "   $*"; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# An X server of the check's own, with a window manager so that windows take the focus.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 30 display <&"$display_fd" || fail "Xvfb did not start"
export DISPLAY=":$display"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 30 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 || fail "openbox did not start"

# A simulated modem; prints its port's path into $2.
start_modem() {
  "$linux_build/tools/modem/pelmora-modem" --port-file "$2" >"$1" 2>&1 &
  pids+=($!)
  wait_for 30 test -s "$2" || fail "pelmora-modem did not start"
}

# Types the registration number into the window named Pelmora and presses Enter; waits for the
# modem's report ($1) to show the command line, and prints it.
dial_from_window() {
  local window
  window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Pelmora') ||
    fail "no Pelmora window appeared"
  window=$(echo "$window" | head -n 1)
  xdotool windowactivate --sync "$window"
  xdotool type --delay 60 abc123
  xdotool key Return
  wait_for 60 grep -q '^Command: ATD' "$1" || fail "the modem received no dial line ($1)"
  grep -m1 '^Command: ATD' "$1"
}

settings=$'[Config]\r\nComPort=1\r\nWaitTime=1\r\nFaxNr=08123456\r\nNrTBilReg=0771252525\r\nAutoHangUp=1\r\nAutoHangUpSek=30\r\n'

# The Linux program first: the line it sends for these settings and keys.
start_modem "$work/linux-modem.log" "$work/linux-port"
printf '%s[Ports]\r\nCOM1=%s\r\n' "$settings" "$(cat "$work/linux-port")" >"$work/linux.ini"
XDG_DATA_HOME="$work/linux-data" "$linux_build/pelmora" --settings "$work/linux.ini" \
  >"$work/linux-pelmora.log" 2>&1 &
linux_pelmora=$!
pids+=($linux_pelmora)
linux_line=$(dial_from_window "$work/linux-modem.log")
kill "$linux_pelmora"
wait_for 30 bash -c "! xdotool search --onlyvisible --name '^Pelmora' >/dev/null 2>&1" ||
  fail "the Linux program did not close"
step "Linux program's line: ${linux_line#Command: }"

# Wine's first start makes its prefix.
wine64 wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
wineserver -w

wine64 "$installer" /S >"$work/installer.log" 2>&1 || fail "the installer failed"
wineserver -w
program_files="$WINEPREFIX/drive_c/Program Files/Pelmora"
[ -f "$program_files/pelmora.exe" ] || fail "no pelmora.exe in C:\\Program Files\\Pelmora"
[ -f "$program_files/Uninstall.exe" ] || fail "no uninstaller"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pelmora"
[ -f "$start_menu/Pelmora.lnk" ] || fail "no Start-menu entry"
step "installed silently: $(cd "$program_files" && find . -type f | wc -l) files in C:\\Program Files\\Pelmora, Start-menu entry Pelmora"

# Wine's COM1 leads to the simulated modem; Wine reads the mapping when it starts.
start_modem "$work/windows-modem.log" "$work/windows-port"
wine64 reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$(cat "$work/windows-port")" /f \
  >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# The installed program's folder is writable under Wine, so its settings are kept beside it.
printf '%s' "$settings" >"$program_files/pelmora.ini"
(cd "$program_files" && wine64 pelmora.exe >"$work/windows-pelmora.log" 2>&1) &
windows_line=$(dial_from_window "$work/windows-modem.log")
step "Windows program's line: ${windows_line#Command: }"
[ "$windows_line" = "$linux_line" ] || fail "the lines differ"
import -window root "$work/dialled.png" 2>/dev/null || true

history="$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local/pelmora | head -n 1)/history.sqlite"
wait_for 30 test -f "$history" || fail "no history in %LOCALAPPDATA%\\pelmora"
registrations=$(python3 -c 'import sqlite3, sys
print(",".join(r[0] for r in sqlite3.connect(sys.argv[1]).execute("SELECT registration FROM lookup")))' "$history")
[ "$registrations" = "ABC123" ] || fail "the history holds '$registrations', not ABC123"
step "history: ABC123 in %LOCALAPPDATA%\\pelmora\\history.sqlite"
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# The uninstaller runs on from a copy of itself and returns at once: wait for its work.
wine64 "$program_files/Uninstall.exe" /S >"$work/uninstaller.log" 2>&1 || fail "the uninstaller failed"
wait_for 120 test ! -e "$program_files/pelmora.exe" || fail "the uninstaller left pelmora.exe"
wineserver -w 2>/dev/null || true
[ ! -e "$start_menu/Pelmora.lnk" ] || fail "the uninstaller left the Start-menu entry"
[ -f "$program_files/pelmora.ini" ] || fail "the uninstaller removed the user's settings"
[ -f "$history" ] || fail "the uninstaller removed the history"
left=$(cd "$program_files" && find . -type f ! -name pelmora.ini | wc -l)
[ "$left" -eq 0 ] || fail "the uninstaller left $left installed files"
step "uninstalled silently: the program's files gone, pelmora.ini and the history kept"
echo "== Whole program under Wine: passed"
