# The page reader: Tesseract's reading of a received page, in a library that only the reader
# program (pelmora-read-page) and its tests link, so that the program itself never loads Tesseract,
# leptonica and what they bring. Shared by the program's build and the benchmark build.

# Adds the static library `name` of the reading code, on the core library `core`.
function(pelmora_add_page_reader name core)
  get_filename_component(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
  find_package(TIFF REQUIRED)
  add_library(${name} STATIC ${root}/src/page_reader/page_image.cpp
                             ${root}/src/page_reader/page_recognition.cpp)
  # libtiff opens efax's pages, Tesseract reads them, OpenMP is held to one thread a page.
  target_link_libraries(${name} PUBLIC ${core} PRIVATE PkgConfig::TESSERACT TIFF::TIFF)
  # A compiler without OpenMP (clang without libomp) leaves Tesseract's own thread count as it is.
  # Tesseract for Windows is built without OpenMP: one thread a page already, and no OpenMP DLL to
  # ship.
  if(NOT WIN32)
    find_package(OpenMP COMPONENTS CXX)
  endif()
  if(OpenMP_CXX_FOUND)
    target_link_libraries(${name} PRIVATE OpenMP::OpenMP_CXX)
  endif()
endfunction()
