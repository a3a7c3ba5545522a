# The Windows program as it is handed out: its icon and version information in the exe, and an
# installer (NSIS) and a zip of the same files, made by CPack (`make package-windows`).

set(PELMORA_ICO ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/pelmora.ico)
configure_file(packaging/windows/pelmora.rc.in pelmora.rc @ONLY)
target_sources(pelmora PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/pelmora.rc)

# What the program loads, and nothing more of Qt: the core modules it links, the Windows platform
# plugin and the Windows style; the libraries of the prefix it was built against; mingw's run times.
install(TARGETS pelmora pelmora-read-page RUNTIME DESTINATION .)
foreach(module Core Gui Widgets PrintSupport)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
# The DLLs beside the import libraries that the build linked (libsqlite3.dll.a and so on): the
# history's SQLite, libjpeg, mingw's run times; spandsp, libtiff and zlib for fax reception;
# Tesseract, Leptonica and libpng for the page reader; and libpq with OpenSSL's two, which the
# program loads itself when the history is shared on a server (src/history/server/libpq.h).
get_filename_component(prefix_bin "${Qt6_DIR}/../../../bin" ABSOLUTE)
set(PELMORA_WINDOWS_DLLS libsqlite3-0.dll libjpeg-62.dll libstdc++-6.dll libgcc_s_seh-1.dll
                         libwinpthread-1.dll
                         libspandsp-2.dll libtiff.dll zlib1.dll
                         libtesseract53.dll libleptonica-1.82.0.dll libpng16.dll
                         libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll)
foreach(dll ${PELMORA_WINDOWS_DLLS})
  if(NOT EXISTS ${prefix_bin}/${dll})
    message(FATAL_ERROR "${prefix_bin}/${dll} is missing: the program cannot run without it")
  endif()
  install(FILES ${prefix_bin}/${dll} DESTINATION .)
endforeach()
install(FILES packaging/copyright DESTINATION . RENAME copyright.txt)
# Tesseract's Swedish model, Debian's, in tessdata beside the page reader, where it looks first.
set(swedish_model /usr/share/tesseract-ocr/5/tessdata/swe.traineddata)
if(NOT EXISTS ${swedish_model})
  message(FATAL_ERROR "${swedish_model} is missing: run scripts/install-deps.sh windows")
endif()
install(FILES ${swedish_model} DESTINATION tessdata)
# Qt's own texts in Swedish: Debian's catalogue, the same for every system.
set(qt_swedish /usr/share/qt6/translations/qt_sv.qm)
if(NOT EXISTS ${qt_swedish})
  message(FATAL_ERROR "${qt_swedish} is missing: run scripts/install-deps.sh windows")
endif()
install(FILES ${qt_swedish} DESTINATION translations)

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME Pelmora)
set(CPACK_PACKAGE_VENDOR Pelmora)
set(CPACK_PACKAGE_FILE_NAME Pelmora-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Pelmora)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Registreringsnummer till fordonsregistrets faxsvar")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright)
# The start-menu entry; the folder is the program's.
set(CPACK_PACKAGE_EXECUTABLES pelmora Pelmora)
# A 64-bit installer into the 64-bit Program Files: Qt 6 runs on 64-bit Windows only.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME Pelmora)
set(CPACK_NSIS_PACKAGE_NAME Pelmora)
set(CPACK_NSIS_MUI_ICON ${PELMORA_ICO})
set(CPACK_NSIS_MUI_UNIICON ${PELMORA_ICO})
set(CPACK_NSIS_INSTALLED_ICON_NAME pelmora.exe)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
# Stripped with mingw's strip, the prefix's DLLs too: the debugging information stays in the build
# folder and the prefix.
set(CPACK_PELMORA_STRIP ${CMAKE_STRIP})
set(CPACK_PELMORA_STRIP_FILES "*.exe" "*.dll")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/strip-for-package.cmake)
# The uninstaller removes the files installed and nothing else: the settings file a user kept
# beside the program and the history in the user's own folders stay.
include(CPack)
