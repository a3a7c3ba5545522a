# Run by CPack on the files it is about to package: strips the programs as Debian's own tools do,
# removing the symbols, the debug information and the compiler's .comment and .note sections that
# `strip` alone leaves in.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/pelmora"
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/pelmora-read-page")
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${CPACK_PELMORA_STRIP} --remove-section=.comment --remove-section=.note
            --strip-unneeded ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
