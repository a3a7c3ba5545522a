#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, and only those missing.
# Extra groups for the tools that are not part of `make test`: scripts/install-deps.sh bench fuzz
# windows
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev libgl-dev      # Qt 6 Widgets
  qt6-translations-l10n       # Qt's own texts in Swedish
  libjpeg-dev                 # the About picture's decoder
  libsqlite3-dev              # the history of lookups
  libpq-dev postgresql        # the history shared on a server; its tests run a server of their own
  libgtest-dev libgmock-dev   # the test suite
  fonts-liberation            # a sans-serif with the metrics the window layouts were drawn for
  fontconfig
  dbus-daemon                 # a session bus of their own for the notification tests
  libspandsp-dev libtiff-dev  # the fax receiver's T.30 and page files; the simulated modem
  efax                        # a fax sender that is not spandsp's, for the receiver's tests
  libtesseract-dev tesseract-ocr-swe  # reading a received page into text, in Swedish
  libfreetype-dev fonts-dejavu-core   # the simulated registry's answer set in a real font
  desktop-file-utils appstream  # validating the installed desktop entry and metadata
  xvfb openbox                # an X server with a window manager for the window placement tests
  udev                        # udevadm, to check the package's udev rule
  libxcb1-dev                 # those tests read where the frames are from the X server
)

for group in "$@"; do
  case "$group" in
    bench) packages+=(libbenchmark-dev) ;;
    fuzz) packages+=(clang) ;;
    package) packages+=(dpkg-dev file fakeroot lintian) ;;
    # The program cross-built for Windows and tried under Wine: GoogleTest from its sources, Qt's
    # own moc, uic and rcc, NSIS for the installer, an X server, a window manager and xdotool for
    # the installed program, ImageMagick for its screenshot, the fonts of the windows' tests.
    windows) packages+=(g++-mingw-w64-x86-64-posix wine64 googletest python3 qt6-base-dev-tools
                        nsis xvfb openbox xdotool x11-utils imagemagick fonts-liberation
                        fonts-dejavu-core) ;;
    *) echo "install-deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
