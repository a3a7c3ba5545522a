#!/usr/bin/env bash
# The Windows program as a user gets it, under Wine: the installer run silently, the installed
# pelmora.exe started on an X server with Qt's windows platform plugin, a registration number typed
# with real key events and Enter, and the call made through Wine's COM1, which leads to the
# simulated modem's pseudo-terminal. The modem must receive exactly the line the Linux program
# sends for the same settings and keys. Both desks share their history on a PostgreSQL server of
# the check's own: the Windows program's history window, exported, holds the Linux desk's lookup
# beside its own. The installed page reader reads a fax page with its own Swedish model. Then the
# settings file and the history are looked for where the README says, and the uninstaller is run:
# it removes the program and keeps both.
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
postgres=""
cleanup() {
  wineserver -k 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "$postgres" ]; then
    as_server "$pg_bin/pg_ctl" -D "$postgres/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$postgres"
  fi
}
trap cleanup EXIT

fail() {
  echo "== Whole program under Wine: FAILED: $*"
  # Inside $(...) the words would go into the variable: said on standard error too.
  [ "$BASH_SUBSHELL" -eq 0 ] || echo "== Whole program under Wine: FAILED: $*" >&2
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

# A PostgreSQL server of the check's own, for the history both desks share: on 127.0.0.1, as
# Windows' libpq reaches no Unix socket, and as nobody when root (initdb refuses root).
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  else
    "$@"
  fi
}
postgres=$(mktemp -d /tmp/pelmora-whole-program-postgres-XXXXXX)
[ "$(id -u)" -ne 0 ] || chown 65534:65534 "$postgres"
as_server "$pg_bin/initdb" -D "$postgres/data" -A trust -U pelmora -E UTF8 --locale=C.UTF-8 \
  --no-sync --no-instructions >"$work/initdb.log" 2>&1 || fail "initdb failed ($work/initdb.log)"
pg_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
as_server "$pg_bin/pg_ctl" -D "$postgres/data" -w -l "$postgres/server.log" -o \
  "-p $pg_port -k $postgres -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null ||
  fail "the PostgreSQL server did not start"
server="host=127.0.0.1 port=$pg_port user=pelmora dbname=postgres"
# The lookups on the server, every desk's.
server_lookups() { psql -Atq "$server" -c 'SELECT count(*) FROM pelmora.lookup' 2>/dev/null; }

# An X server of the check's own, with a window manager so that windows take the focus.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 30 display <&"$display_fd" || fail "Xvfb did not start"
export DISPLAY=":$display"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 30 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 || fail "openbox did not start"

# A simulated modem; prints its port's path into $2; further arguments are the modem's own.
start_modem() {
  "$linux_build/tools/modem/pelmora-modem" --port-file "$2" "${@:3}" >"$1" 2>&1 &
  pids+=($!)
  wait_for 30 test -s "$2" || fail "pelmora-modem did not start"
}

# Types the registration number into the window named Pelmora and presses Enter; waits for the
# modem's report ($1) to show the command line, and prints it.
dial_from_window() {
  local window
  window=$(timeout 240 xdotool search --sync --onlyvisible --name '^Pelmora') ||
    fail "no Pelmora window appeared"
  window=$(echo "$window" | head -n 1)
  xdotool windowactivate --sync "$window"
  xdotool type --delay 60 abc123
  xdotool key Return
  wait_for 60 grep -q '^Command: ATD' "$1" || fail "the modem received no dial line ($1)"
  grep -m1 '^Command: ATD' "$1"
}

settings=$'[Config]\r\nComPort=1\r\nWaitTime=1\r\nFaxNr=08123456\r\nNrTBilReg=0771252525\r\nAutoHangUp=1\r\nAutoHangUpSek=30\r\n'
settings+=$'[History]\r\nServer='"$server"$'\r\n'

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
wait_for 30 test "$(server_lookups)" = 1 || fail "the Linux desk's lookup is not on the server"
step "the Linux desk's lookup is on the shared history's server"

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

# The installed page reader reads a fax page (204 x 196 dpi, T.6) with the model beside it, even
# where TESSDATA_PREFIX names a folder without one; a frame, a circle and a grey scale around the
# lines do not hide the lines after the first.
/usr/bin/convert -size 1728x1100 xc:white -stroke black -strokewidth 6 -fill none \
  -draw "rectangle 60,60 1667,1039" -draw "circle 1450,300 1450,440" -stroke none -fill black \
  -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 40 \
  -annotate +150+250 "Registreringsnummer ABC123" -annotate +150+350 "Ägare: Åsa Öberg, Göteborg" \
  -annotate +150+450 "Fordon: Volvo 240, årsmodell 1988" \
  \( -size 120x1300 gradient:white-black -rotate -90 \) -geometry +150+700 -composite \
  -monochrome -units PixelsPerInch -density 204x196 -compress Group4 "$work/page.tif" ||
  fail "the fax page could not be made"
mkdir -p "$work/no-model"
TESSDATA_PREFIX="$work/no-model" wine64 "$program_files/pelmora-read-page.exe" \
  "$(wine64 winepath -w "$work/page.tif" 2>/dev/null | tr -d '\r')" >"$work/page-text.cp1252" \
  2>"$work/page-reader.log" || fail "pelmora-read-page.exe failed: $(cat "$work/page-reader.log")"
# Windows-1252, lines ended by a line feed alone, as the program keeps text.
page_text=$(iconv -f CP1252 -t UTF-8 "$work/page-text.cp1252")
for line in "Registreringsnummer ABC123" "Ägare: Åsa Öberg, Göteborg" \
  "Fordon: Volvo 240, årsmodell 1988"; do
  grep -qxF "$line" <<<"$page_text" || fail "the page reader did not read '$line' but: $page_text"
done
step "page reader: the fax page's three lines read with tessdata\\swe.traineddata beside it"

# Wine's COM1 leads to the simulated modem, whose registry hangs up after the tones and faxes its
# answer back; Wine reads the mapping when it starts.
start_modem "$work/windows-modem.log" "$work/windows-port" --fax --reply "NO CARRIER"
wine64 reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$(cat "$work/windows-port")" /f \
  >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# The installed program's folder is writable under Wine, so its settings are kept beside it.
printf '%s[Fax]\r\nReceiveAfterCall=1\r\n' "$settings" >"$program_files/pelmora.ini"
(cd "$program_files" && wine64 pelmora.exe >"$work/windows-pelmora.log" 2>&1) &
windows_line=$(dial_from_window "$work/windows-modem.log")
step "Windows program's line: ${windows_line#Command: }"
[ "$windows_line" = "$linux_line" ] || fail "the lines differ"
import -window root "$work/dialled.png" 2>/dev/null || true

wait_for 30 test "$(server_lookups)" = 2 || fail "the Windows desk's lookup is not on the server"
step "the Windows desk's lookup is on the shared history's server"

# The answer comes to this modem: Ring Upp alone brings the registry's page through COM1 to the
# program's own receiver, which keeps it in the fax folder; its text is looked for in the history
# once the program has ended (below).
wait_for 240 grep -q '^Every page went through' "$work/windows-modem.log" ||
  fail "the registry's fax did not go through ($(tail -n 3 "$work/windows-modem.log"))"
wait_for 60 bash -c 'ls "$1"/drive_c/users/*/AppData/Local/pelmora/fax/ABC123_*_sida1.tif' _ \
  "$WINEPREFIX" >/dev/null 2>&1 || fail "no page of the answer in the fax folder"
step "the answer received through COM1 by the program's own receiver"

# The history window lists both desks' lookups: exported to the file its dialog proposes.
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
# Arkiv, then Historik… once the menu has opened (one more window shows); asked again should a key
# come before the window is ready for it.
history_window=""
for attempt in 1 2 3; do
  xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^Pelmora' | head -n 1)"
  before=$(visible_windows)
  xdotool key alt+a
  if wait_for 10 test "$(visible_windows)" -gt "$before"; then
    xdotool key h
    history_window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Historik$' |
      head -n 1) && break
  fi
  xdotool key Escape
done
[ -n "$history_window" ] || fail "the history window did not open"
export_dialog=""
for attempt in 1 2 3; do
  xdotool windowactivate --sync "$history_window"
  xdotool key alt+e
  export_dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Exportera historiken' |
    head -n 1) && break
done
[ -n "$export_dialog" ] || fail "the export dialog did not open"
xdotool windowactivate --sync "$export_dialog"
xdotool key Return
exported="$(ls -d "$WINEPREFIX"/drive_c/users/*/ | grep -v '/Public/$' | head -n 1)pelmora-historik.csv"
wait_for 60 test -s "$exported" || fail "the history was not exported to $exported"
wait_for 30 test "$(grep -c ',ABC123,' "$exported")" = 2 ||
  fail "the Windows program's history lists $(grep -c ',ABC123,' "$exported") lookups, not both desks'"
step "history window: both desks' lookups of ABC123, exported to pelmora-historik.csv"

history="$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local/pelmora | head -n 1)/history.sqlite"
wait_for 30 test -f "$history" || fail "no history in %LOCALAPPDATA%\\pelmora"
registrations=$(python3 -c 'import sqlite3, sys
print(",".join(r[0] for r in sqlite3.connect(sys.argv[1]).execute("SELECT registration FROM lookup")))' "$history")
[ "$registrations" = "ABC123" ] || fail "the history holds '$registrations', not ABC123"
step "history: ABC123 in %LOCALAPPDATA%\\pelmora\\history.sqlite"
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
# The page's text, read by the page reader beside the program, is in the history.
answer_pages() {
  python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM page JOIN lookup ON"
      " lookup.id = page.lookup WHERE registration = ? AND text LIKE ?",
      ("ABC123", "%Registreringsnummer: ABC123%")).fetchone()[0])' "$history"
}
[ "$(answer_pages)" = 1 ] || fail "the answer's page has no text in the history"
step "the answer's page and its text (Registreringsnummer: ABC123) in the history"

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
