#!/usr/bin/env bash
# Installs the program into a throwaway prefix as `cmake --install` does, checks what is installed
# with the desktop's own validators, and runs the installed program without any window.
# Usage: check-install.sh BUILD_FOLDER
set -euo pipefail

build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

id=org.example.Pelmora
program=$prefix/bin/pelmora
[ -x "$program" ] || fail "no program in bin/"
[ -x "$prefix/bin/pelmora-read-page" ] || fail "no page reader beside the program in bin/"
[ -f "$prefix/share/man/man1/pelmora.1.gz" ] || fail "no manual page"
[ -f "$prefix/share/man/man1/pelmora-read-page.1.gz" ] || fail "no manual page for the page reader"
[ -f "$prefix/share/doc/pelmora/copyright" ] || fail "no copyright file"
[ -f "$prefix/share/doc/pelmora/changelog.Debian.gz" ] || fail "no changelog"
gzip -t "$prefix/share/doc/pelmora/changelog.Debian.gz" || fail "the changelog is no gzip file"
# Where udev reads a package's rules: lib/udev/rules.d under the prefix, /usr/lib/... for /usr.
[ -f "$prefix/lib/udev/rules.d/70-pelmora-modems.rules" ] || fail "no udev rule"
desktop-file-validate "$prefix/share/applications/$id.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null

# Each icon at its own size: width and height are the PNG header's bytes 16 to 23.
for size in 48 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$icon" ] || fail "no $size px icon"
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$icon")
  [ $(((w2 << 8) + w3)) -eq "$size" ] && [ $(((h2 << 8) + h3)) -eq "$size" ] ||
    fail "$icon is not $size x $size"
done

version=$(QT_QPA_PLATFORM=offscreen "$program" --version)
[[ $version == *" 1.2.0" ]] || fail "--version said: $version"

# Installed, the program keeps its settings per user, and --help says where.
help=$(QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$prefix/config" "$program" --help)
[[ $help == *"--settings <fil>"* && $help == *"--ports"* ]] || fail "--help said: $help"
[[ $help == *"$prefix/config/pelmora/pelmora.ini"* ]] || fail "--help named another file: $help"

# These never reach the window system: with no display at all, they still answer.
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
ports=$("${no_display[@]}" "$program" --settings "$prefix/x.ini" --ports)
[[ $ports == *"COM4  /dev/ttyS3"* ]] || fail "--ports said: $ports"
status=0
message=$("${no_display[@]}" "$program" --no-such-option 2>&1) || status=$?
[ "$status" -eq 2 ] || fail "an unknown option ended with $status: $message"
[[ $message == *"no-such-option"* ]] || fail "an unknown option said: $message"
[ ! -e "$prefix/config" ] || fail "a program that only printed made a settings folder"
# The page reader runs as installed, and says by its exit code that a page is missing.
status=0
message=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/pelmora-read-page" "$prefix/no-page" 2>&1) ||
  status=$?
[ "$status" -eq 3 ] || fail "the page reader ended with $status for a missing page: $message"
[[ $message == *"$prefix/no-page"* ]] || fail "the page reader said: $message"
# The program does not load Tesseract itself: that is the reader's work; nor libpq at its start,
# which it loads when a history server is set.
if ldd "$program" | grep -Eq 'libtesseract|liblept'; then fail "the program links Tesseract"; fi
if ldd "$program" | grep -q 'libpq'; then fail "the program links libpq"; fi
echo "installed and checked in $prefix"
