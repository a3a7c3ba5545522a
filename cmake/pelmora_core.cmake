# The core library (keypad code, dial command, call control, fax reception, page text, the modem
# line, the session that holds them, the history of lookups, settings, our platform layer; no Qt),
# shared by the program's build and by the fuzz and benchmark builds, which compile it again with
# their own flags. One place, so that each build compiles it with the same definitions.
include(GNUInstallDirs)
set(PELMORA_APP_ID org.example.Pelmora)

# Adds the static library `name` built from the core's sources.
function(pelmora_add_core name)
  get_filename_component(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
  if(WIN32)
    # On Windows the platform layer is Windows' own (src/platform/windows). Fax reception is built
    # and says it cannot be had: efax exists only for Linux. The modem line's lock is the port's
    # exclusive open there, so the UUCP lock files and the look into /proc stay on Linux.
    file(GLOB sources CONFIGURE_DEPENDS
      ${root}/src/platform/*.cpp ${root}/src/platform/windows/*.cpp ${root}/src/settings/*.cpp
      ${root}/src/line/windows/*.cpp ${root}/src/fax/*.cpp)
    list(APPEND sources ${root}/src/line/modem_line.cpp)
    list(APPEND sources ${root}/src/call/keypad.cpp ${root}/src/call/dial_command.cpp
      ${root}/src/call/modem_reply.cpp ${root}/src/call/call_control.cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${root}/src)
    # The ANSI forms of the Windows functions: the core's text is Windows-1252 bytes throughout.
    target_compile_definitions(${name} PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX)
    target_link_libraries(${name} PUBLIC shell32)
    # Settings go beside the program when its folder is writable; Windows has no installation
    # folder of ours to tell apart.
    set_source_files_properties(${root}/src/settings/settings_location.cpp PROPERTIES
      COMPILE_DEFINITIONS "PELMORA_INSTALL_BINDIR=\"\";PELMORA_INSTALLED_MARKER=\"\"")
    return()
  endif()

  file(GLOB sources CONFIGURE_DEPENDS
    ${root}/src/call/*.cpp ${root}/src/fax/*.cpp ${root}/src/history/*.cpp ${root}/src/line/*.cpp
    ${root}/src/page_text/*.cpp ${root}/src/session/*.cpp ${root}/src/settings/*.cpp
    ${root}/src/platform/*.cpp ${root}/src/platform/posix/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${root}/src)
  find_package(SQLite3 REQUIRED)
  target_link_libraries(${name} PUBLIC SQLite::SQLite3)

  # Page text: Tesseract reads, libtiff opens efax's pages, OpenMP is held to one thread a page.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
  find_package(TIFF REQUIRED)
  target_link_libraries(${name} PRIVATE PkgConfig::TESSERACT TIFF::TIFF)
  # A compiler without OpenMP (clang without libomp, for the fuzz build) leaves Tesseract's own
  # thread count as it is.
  find_package(OpenMP COMPONENTS CXX)
  if(OpenMP_CXX_FOUND)
    target_link_libraries(${name} PRIVATE OpenMP::OpenMP_CXX)
  endif()

  # An installed program keeps its settings per user. It knows itself installed by its folder, the
  # one set here, or by the desktop entry an installation to any other prefix puts beside it.
  file(RELATIVE_PATH marker ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_FULL_DATADIR}/applications/${PELMORA_APP_ID}.desktop)
  set_source_files_properties(${root}/src/settings/settings_location.cpp PROPERTIES
    COMPILE_DEFINITIONS
    "PELMORA_INSTALL_BINDIR=\"${CMAKE_INSTALL_FULL_BINDIR}\";PELMORA_INSTALLED_MARKER=\"${marker}\"")
endfunction()
