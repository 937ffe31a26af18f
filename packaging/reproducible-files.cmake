# Run by CPack on the files it is about to put in the .zip, in their
# staging folder: the same files give the same .zip, byte for byte,
# whoever builds it, wherever and whenever.
#
# Every file and folder takes the package's time (SOURCE_DATE_EPOCH, as
# package-time.cmake has set it), and the modes that the umask would
# otherwise decide: rwxr-xr-x for folders and programs, rw-r--r-- for the
# rest. strip-nondeterminism sets what is left (reproducible-packages.cmake).
set(epoch $ENV{SOURCE_DATE_EPOCH})
execute_process(COMMAND chmod -R u=rwX,go=rX ${CPACK_TEMPORARY_INSTALL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec touch -h -d @${epoch} {} +
  COMMAND_ERROR_IS_FATAL ANY)
