# Run by CPack on each package it has made, before it is copied out: what
# an archiver writes from the machine rather than from the files (times,
# the owner's ids, the order of the entries) is made the same for everyone,
# by Debian's strip-nondeterminism.
foreach(package ${CPACK_PACKAGE_FILES})
  execute_process(COMMAND strip-nondeterminism --type zip --timestamp $ENV{SOURCE_DATE_EPOCH} ${package}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
