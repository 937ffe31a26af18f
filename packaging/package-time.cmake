# Read by CPack before it installs anything: every tool that it runs (the
# install, strip, the archivers) sees the packages' time, so that none puts
# the time of packaging into a file. The caller's SOURCE_DATE_EPOCH wins
# over the one configured.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_SOURCE_DATE_EPOCH})
endif()
