#!/usr/bin/env bash
# The Windows program cross-built with mingw-w64 and tried under Wine: the core's tests (a COM port
# of Wine's mapped to a pseudo-terminal for the port tests), the windows' tests on Qt's offscreen
# platform, the installer and zip (make package-windows), and the whole program installed,
# started, dialling, sharing its history on a PostgreSQL server and reading a page
# (tests/windows/whole_program_check.sh). Wine's files live in the build
# folder, so nothing outside it is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_WINDOWS:-build-windows}
LINUX_BUILD=${BUILD_LINUX:-build}
start=$(date +%s)

bash scripts/configure-windows.sh
nice cmake --build "$BUILD" --target core_tests_windows ui_tests_windows pelmora pelmora-read-page
built=$(date +%s)
prefix="$PWD/$BUILD/qt6-mingw"

# Debian puts wine64 and wineserver there, out of the way of the 32-bit wine.
export PATH="/usr/lib/wine:$PATH"
export WINEPREFIX="$PWD/$BUILD/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The tests load Qt, SQLite, spandsp, libtiff and mingw's run times from the prefix (libpq from
# beside them, as the program does); Qt finds its plugins beside them. (Wine hands no QT_ variable
# of this environment to a Windows program: the tests ask for Qt's offscreen platform themselves.)
export WINEPATH="$prefix/bin"
mkdir -p "$WINEPREFIX"
# Qt's offscreen platform on Windows reads its fonts from the prefix's lib/fonts: the ones the
# windows were laid out for, as a Windows machine has Microsoft's of the same measure.
mkdir -p "$prefix/lib/fonts"
ln -sf /usr/share/fonts/truetype/liberation/LiberationSans-*.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$prefix/lib/fonts/"

# The pseudo-terminal that answers on the test port; it ends when this script does.
port=COM7
coproc ECHO { exec python3 tests/windows/com_port_echo.py; }
echo_pid=$ECHO_PID
trap 'exec {ECHO[1]}>&-; wait "$echo_pid" 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT
read -r terminal <&"${ECHO[0]}"
wine64 reg add 'HKLM\Software\Wine\Ports' /v "$port" /t REG_SZ /d "$terminal" /f >/dev/null
# Wine takes a new port mapping when it starts.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

status=0
core_report="$BUILD/core_tests_windows.txt"
PELMORA_TEST_COM=$port wine64 "$BUILD/tests/windows/core_tests_windows.exe" 2>&1 \
  | tr -d '\r' | tee "$core_report" || status=1
ui_report="$BUILD/ui_tests_windows.txt"
wine64 "$BUILD/tests/windows/ui_tests_windows.exe" 2>&1 \
  | tr -d '\r' | tee "$ui_report" || status=1
tested=$(date +%s)

# The installer and the zip, then the whole program from the installer. The Linux program and
# the simulated modem come from the Linux build, to compare the dial line with.
bash scripts/package-windows.sh
cmake -S . -B "$LINUX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice cmake --build "$LINUX_BUILD" --target pelmora pelmora-modem
whole_report="$BUILD/whole_program_check.txt"
bash tests/windows/whole_program_check.sh "$BUILD" "$LINUX_BUILD" 2>&1 | tee "$whole_report" \
  || status=1

summary() {
  grep -m1 -o '[0-9]* tests from [0-9]* test suites ran' "$1" || echo 'no tests ran'
  grep -m1 -o '\[  PASSED  \] [0-9]* tests\?' "$1" | sed 's/\[  PASSED  \]/passed:/' || true
  grep -m1 -o '\[  SKIPPED \] [0-9]* tests\?' "$1" | sed 's/\[  SKIPPED \]/skipped:/' || true
  grep -m1 -o '[0-9]* FAILED TESTS\?' "$1" || true
}
echo
echo "== Under Wine, the core's tests: $(summary "$core_report" | paste -sd ' ')"
echo "== Under Wine, the windows' tests (offscreen): $(summary "$ui_report" | paste -sd ' ')"
echo "== INI cases where Windows' profile functions differ from the Linux layer:"
sed -n 's/^INI difference: /   /p' "$core_report" "$ui_report" | sort -u
echo "== Port tests left to Windows itself:"
sed -n 's/.*Port difference: /   /p' "$core_report" | sort -u
echo "$(grep -m1 '^== Whole program' "$whole_report" || echo '== Whole program under Wine: did not run')"
echo "== Packages: $(cd "$BUILD" && ls Pelmora-*-win64.exe Pelmora-*-win64.zip | paste -sd ' ')"
echo "== make test-windows took $(( $(date +%s) - start )) s" \
  "(build $((built - start)) s, tests $((tested - built)) s)"
exit "$status"
