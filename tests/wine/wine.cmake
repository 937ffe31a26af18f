# Running the exe's tests under Wine, in a prefix of the build tree's own.
# Sets CLIPDUMP_WINE_RUNS when Wine can run 32-bit programs here, and makes
# every test program run through it (included before the tests are made).
# Debian's 32-bit loader is itself a 32-bit program: that it starts shows
# that this machine runs 32-bit code, natively or through qemu-user.
find_program(WINE_LOADER NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINE_LOADER NAMES wine)

set(CLIPDUMP_WINE_RUNS OFF)
if(WINE_LOADER)
  execute_process(COMMAND ${WINE_LOADER} --version RESULT_VARIABLE wine_status OUTPUT_QUIET ERROR_QUIET)
  if(wine_status EQUAL 0)
    set(CLIPDUMP_WINE_RUNS ON)
  endif()
endif()
if(NOT CLIPDUMP_WINE_RUNS)
  message(WARNING "Wine cannot run 32-bit Windows programs here: the exe's tests are built but not run.")
  return()
endif()

set(wine_prefix ${CMAKE_BINARY_DIR}/wineprefix)
# Made now, once, before any test program is built and its tests listed:
# through qemu-user on a busy machine, making it can take minutes, more
# than a listing may.
if(NOT EXISTS ${wine_prefix}/system.reg)
  message(STATUS "Making the Wine prefix ${wine_prefix} (a minute or more, once)")
  execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${WINE_LOADER} ${wine_prefix} cmd /c exit 0
    TIMEOUT 1800 OUTPUT_QUIET ERROR_QUIET)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${WINE_LOADER} ${wine_prefix})
add_test(NAME wine.start COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_server.sh start ${WINE_LOADER} ${wine_prefix})
add_test(NAME wine.stop COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_server.sh stop ${WINE_LOADER} ${wine_prefix})
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
# What every test run under Wine shares: the one server, and so one test at
# a time.
set(wine_test_properties FIXTURES_REQUIRED wine RUN_SERIAL TRUE)
