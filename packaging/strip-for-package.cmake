# Run by CPack on the files it is about to package: strips the programs (and, for Windows, the DLLs
# that go with them) as Debian's own tools do, removing the symbols, the debug information and the
# compiler's .comment and .note sections that `strip` alone leaves in. CPACK_PELMORA_STRIP_FILES
# holds the patterns of the files, below the folder CPack installs into.
foreach(pattern IN LISTS CPACK_PELMORA_STRIP_FILES)
  file(GLOB_RECURSE files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${pattern}")
  foreach(file IN LISTS files)
    execute_process(
      COMMAND ${CPACK_PELMORA_STRIP} --remove-section=.comment --remove-section=.note
              --strip-unneeded ${file}
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endforeach()
