#!/usr/bin/env bash
# Unpacks Qt 6, SQLite and libjpeg for Windows (shared/windows-qt, beside the project) into the
# Windows build folder, once; prints the prefix's path.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_WINDOWS:-build-windows}
archive=../shared/windows-qt/qt6.4.2-mingw-w64-x86_64.tar.xz
prefix="$PWD/$BUILD/qt6-mingw"
if [ ! -f "$prefix/.unpacked" ]; then
  if [ ! -f "$archive" ]; then
    echo "windows-prefix.sh: $archive is missing: Qt 6 for Windows comes from there" >&2
    exit 1
  fi
  mkdir -p "$BUILD"
  rm -rf "$prefix"
  tar -xJf "$archive" -C "$BUILD"
  touch "$prefix/.unpacked"
fi
echo "$prefix"
