# The core library (keypad code, dial command, call control, fax reception, page text, the modem
# line, the session that holds them, the history of lookups, settings, our platform layer; no Qt),
# shared by the program's build and by the fuzz and benchmark builds, which compile it again with
# their own flags. One place, so that each build compiles it with the same definitions.
include(GNUInstallDirs)
set(PELMORA_APP_ID org.example.Pelmora)

# Adds the static library `name` built from the core's sources. On Windows the platform layer is
# Windows' own (src/platform/windows); the modem line's lock is the port's exclusive open, so the UUCP lock
# files and the look into /proc stay on Linux. The history, the page text and the session that
# holds them need SQLite for Windows (the prefix from ../shared/windows-qt has it): without it the
# Windows core is built without these three, and the program is not. Pages are read by a program
# of its own (cmake/pelmora_page_reader.cmake), on Windows too; the core only runs it.
function(pelmora_add_core name)
  get_filename_component(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
  set(parts call fax line settings platform)
  if(WIN32)
    file(GLOB sources CONFIGURE_DEPENDS ${root}/src/platform/windows/*.cpp)
    set(need QUIET)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${root}/src/platform/posix/*.cpp)
    set(need REQUIRED)
  endif()
  find_package(SQLite3 ${need})
  set(PELMORA_WHOLE_CORE FALSE)
  if(SQLite3_FOUND)
    set(PELMORA_WHOLE_CORE TRUE)
    list(APPEND parts history page_text session)
  endif()
  set(PELMORA_WHOLE_CORE ${PELMORA_WHOLE_CORE} PARENT_SCOPE)
  # The history shared on a PostgreSQL server, where libpq is found: Debian has it, and so has the
  # Windows prefix (its libpq overlay). libpq's headers only: the library is loaded when a server
  # is first reached (src/history/server/libpq.h). (FindPostgreSQL knows no version there: it reads
  # it from a server header the overlay does not have.)
  set(PELMORA_SHARED_HISTORY FALSE)
  if(PELMORA_WHOLE_CORE)
    find_package(PostgreSQL ${need})
    if(PostgreSQL_FOUND)
      set(PELMORA_SHARED_HISTORY TRUE)
      list(APPEND parts history/server firm_calls)
    endif()
  endif()
  set(PELMORA_SHARED_HISTORY ${PELMORA_SHARED_HISTORY} PARENT_SCOPE)
  foreach(part ${parts})
    file(GLOB part_sources CONFIGURE_DEPENDS ${root}/src/${part}/*.cpp)
    list(APPEND sources ${part_sources})
  endforeach()

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${root}/src)
  # The fax receiver: spandsp's T.30 engine and page coding, and libtiff for the page files.
  include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pelmora_fax_libs.cmake)
  target_link_libraries(${name} PUBLIC pelmora_fax_libs)
  if(WIN32)
    # The ANSI forms of the Windows functions: the core's text is Windows-1252 bytes throughout.
    target_compile_definitions(${name} PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX)
    target_link_libraries(${name} PUBLIC shell32)
  endif()
  if(PELMORA_WHOLE_CORE)
    target_link_libraries(${name} PUBLIC SQLite::SQLite3)
  endif()
  if(PELMORA_SHARED_HISTORY)
    target_include_directories(${name} PRIVATE ${PostgreSQL_INCLUDE_DIRS})
    target_link_libraries(${name} PUBLIC ${CMAKE_DL_LIBS})
    target_compile_definitions(${name} PUBLIC PELMORA_SHARED_HISTORY)
  endif()

  if(WIN32)
    # Settings go beside the program when its folder is writable; Windows has no installation
    # folder of ours to tell apart.
    set_source_files_properties(${root}/src/settings/settings_location.cpp PROPERTIES
      COMPILE_DEFINITIONS "PELMORA_INSTALL_BINDIR=\"\";PELMORA_INSTALLED_MARKER=\"\"")
    return()
  endif()
  # An installed program keeps its settings per user. It knows itself installed by its folder, the
  # one set here, or by the desktop entry an installation to any other prefix puts beside it.
  file(RELATIVE_PATH marker ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_FULL_DATADIR}/applications/${PELMORA_APP_ID}.desktop)
  set_source_files_properties(${root}/src/settings/settings_location.cpp PROPERTIES
    COMPILE_DEFINITIONS
    "PELMORA_INSTALL_BINDIR=\"${CMAKE_INSTALL_FULL_BINDIR}\";PELMORA_INSTALLED_MARKER=\"${marker}\"")
endfunction()
