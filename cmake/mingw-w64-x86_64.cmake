# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which
# std::thread and std::mutex need). Used by `make test-windows` and `make package-windows`.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Qt, SQLite, libjpeg, libtiff, spandsp, Tesseract and libpq built for Windows
# (PELMORA_WINDOWS_PREFIX, unpacked into the build folder by scripts/windows-prefix.sh) are found
# there; everything else in mingw's own folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELMORA_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${PELMORA_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (spandsp has no CMake package) sees the prefix's .pc files alone, never the build
# machine's: those would hand Linux's headers and libraries to the cross compiler.
set(ENV{PKG_CONFIG_LIBDIR} ${PELMORA_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# Qt's DLLs use the C and C++ run times as DLLs, so every program here does too: one run time in
# the process. The DLLs go beside the programs (the installer, the zip) or on WINEPATH (the tests).
# Wine runs the test programs that the toolchain builds.
set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
