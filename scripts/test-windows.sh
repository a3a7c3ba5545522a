#!/usr/bin/env bash
# The core and its tests cross-built for Windows with mingw-w64 and run under Wine, with a COM
# port of Wine's mapped to a pseudo-terminal for the port tests. Wine's files live in the build
# folder, so nothing outside it is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_WINDOWS:-build-windows}
start=$(date +%s)

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
nice cmake --build "$BUILD" --target core_tests_windows

# Debian puts wine64 and wineserver there, out of the way of the 32-bit wine.
export PATH="/usr/lib/wine:$PATH"
export WINEPREFIX="$PWD/$BUILD/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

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

report="$BUILD/core_tests_windows.txt"
set +e
PELMORA_TEST_COM=$port wine64 "$BUILD/tests/windows/core_tests_windows.exe" 2>&1 \
  | tr -d '\r' | tee "$report"
status=${PIPESTATUS[0]}
set -e

echo
echo "== Under Wine: $(grep -m1 -o '[0-9]* tests from [0-9]* test suites ran' "$report" || echo 'no tests ran')"
echo "== INI cases where Windows' profile functions differ from the Linux layer:"
sed -n 's/^INI difference: /   /p' "$report"
if [ -d "$BUILD/tests/windows/CMakeFiles/core_parts_compiled_only.dir" ]; then
  echo "== Compiled for Windows, not linked (Debian has no SQLite, Tesseract or libtiff for it):"
  echo "   src/history, src/page_text, src/session"
fi
echo "== Port tests left to Windows itself:"
sed -n 's/.*Port difference: /   /p' "$report"
echo "== make test-windows took $(( $(date +%s) - start )) s"
exit "$status"
