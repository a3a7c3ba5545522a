#!/usr/bin/env bash
# The Windows program's installer (NSIS) and zip, Pelmora-<version>-win64.exe and .zip in the
# Windows build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_WINDOWS:-build-windows}
bash scripts/configure-windows.sh
nice cmake --build "$BUILD" --target pelmora pelmora-read-page
(cd "$BUILD" && cpack)
ls "$BUILD"/Pelmora-*-win64.exe "$BUILD"/Pelmora-*-win64.zip
