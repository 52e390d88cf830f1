# MONTH_RELEASE_PROGRAM: the command that runs the release program of
# packaging/release, Debian's /usr/bin/python3 with nothing of the
# caller's configuration (-I), no site folder (-S: no .pth file of
# /usr/local runs) and no byte code read or written (-B, and a prefix of
# byte code where no file can be), as its launchers run it; empty where
# there is no /usr/bin/python3.  CMake's scripts include it too.
find_program(MONTH_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(MONTH_PYTHON3)
  cmake_path(SET month_release_main NORMALIZE
    ${CMAKE_CURRENT_LIST_DIR}/../../packaging/release/__main__.py)
  set(MONTH_RELEASE_PROGRAM ${MONTH_PYTHON3} -I -S -B -X pycache_prefix=/dev/null
    ${month_release_main})
else()
  set(MONTH_RELEASE_PROGRAM)
endif()
