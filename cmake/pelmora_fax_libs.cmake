# The fax libraries the core's receiver links, as one target, `pelmora_fax_libs`: spandsp (the T.30
# engine and the page coding) and libtiff (the page files). spandsp has no CMake package, only
# spandsp.pc. On Linux both come from Debian's -dev packages; in the Windows cross-build from the
# prefix unpacked by scripts/windows-prefix.sh, where the toolchain file points pkg-config at the
# prefix alone.
if(NOT TARGET pelmora_fax_libs)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SPANDSP REQUIRED IMPORTED_TARGET spandsp)
  find_package(TIFF REQUIRED)
  add_library(pelmora_fax_libs INTERFACE IMPORTED)
  target_link_libraries(pelmora_fax_libs INTERFACE PkgConfig::SPANDSP TIFF::TIFF)
endif()
