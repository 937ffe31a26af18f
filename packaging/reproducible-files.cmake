# Run by CPack on the files it is about to put in a package, in their
# staging folder: the same files give the same package, byte for byte,
# whoever builds it, wherever and whenever.
#
# Every file and folder takes the packages' time (SOURCE_DATE_EPOCH, as
# package-time.cmake has set it), and the modes that the umask would
# otherwise decide: rwxr-xr-x for folders and programs, rw-r--r-- for the
# rest. CPack itself then reads SOURCE_DATE_EPOCH for the times it sets and,
# in a .deb, adds the files as root's; normalize-package.pl sets what is left.
set(epoch $ENV{SOURCE_DATE_EPOCH})
execute_process(COMMAND chmod -R u=rwX,go=rX ${CPACK_TEMPORARY_INSTALL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec touch -h -d @${epoch} {} +
  COMMAND_ERROR_IS_FATAL ANY)
