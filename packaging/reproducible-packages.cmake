# Run by CPack on each package it has made, before it is copied out: what
# CPack writes from the state of the machine rather than from the files is
# made the same for everyone (see normalize-package.pl).
foreach(package ${CPACK_PACKAGE_FILES})
  execute_process(COMMAND perl ${CMAKE_CURRENT_LIST_DIR}/normalize-package.pl ${package}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
