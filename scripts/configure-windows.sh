#!/usr/bin/env bash
# Configures the Windows build folder: mingw-w64's cross compiler, with Qt 6, SQLite, libjpeg, the
# fax and page-reading libraries and libpq for Windows unpacked into it. Used by make test-windows
# and make package-windows.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_WINDOWS:-build-windows}
prefix=$(bash scripts/windows-prefix.sh)
# moc, uic and rcc are Debian's own, of the same Qt version.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DPELMORA_WINDOWS_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
