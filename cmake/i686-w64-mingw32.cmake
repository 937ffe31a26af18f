# Cross-compiles for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686
# or mingw-w64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mingw_triple i686-w64-mingw32)

# Debian ships each compiler in two thread models and selects one through an
# alternative, by default win32, whose C++ library has no std::mutex or
# std::thread (GoogleTest needs them). Take the posix model wherever it is
# installed, whatever the alternative says.
foreach(language C CXX)
  if(language STREQUAL C)
    set(driver gcc)
  else()
    set(driver g++)
  endif()
  find_program(mingw_${driver} NAMES ${mingw_triple}-${driver}-posix ${mingw_triple}-${driver}
    NO_CACHE REQUIRED)
  set(CMAKE_${language}_COMPILER ${mingw_${driver}})
endforeach()
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
