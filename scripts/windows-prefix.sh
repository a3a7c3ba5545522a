#!/usr/bin/env bash
# Unpacks Qt 6, SQLite and libjpeg for Windows (shared/windows-qt, beside the project) into the
# Windows build folder, then the overlays that add to the same prefix: libtiff, spandsp, Leptonica
# and Tesseract (fax reception and the page reader), libpq and OpenSSL (the shared history). Each
# once; prints the prefix's path.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_WINDOWS:-build-windows}
shared=../shared/windows-qt
prefix="$PWD/$BUILD/qt6-mingw"

# Unpacks $1 into the build folder unless the prefix's marker $2 says it is there already.
unpack() {
  local archive="$shared/$1" marker="$prefix/$2"
  [ -f "$marker" ] && return 0
  if [ ! -f "$archive" ]; then
    echo "windows-prefix.sh: $archive is missing: the Windows build's libraries come from there" >&2
    exit 1
  fi
  mkdir -p "$BUILD"
  tar -xJf "$archive" -C "$BUILD"
  touch "$marker"
}

# A new Qt prefix starts clean; the overlays' markers go with it, so they are unpacked again.
if [ ! -f "$prefix/.unpacked" ]; then
  rm -rf "$prefix"
  unpack qt6.4.2-mingw-w64-x86_64.tar.xz .unpacked
fi
unpack fax-ocr-mingw-w64-x86_64.tar.xz .unpacked-fax-ocr
unpack libpq-mingw-w64-x86_64.tar.xz .unpacked-libpq
echo "$prefix"
