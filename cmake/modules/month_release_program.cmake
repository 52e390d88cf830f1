# MONTH_RELEASE_PROGRAM: the command that runs the release program of
# packaging/release, Debian's /usr/bin/python3 with nothing of the
# caller's configuration (-I), no site folder (-S: no .pth file of
# /usr/local runs) and no byte code read or written (-B, and a prefix of
# byte code where no file can be), as its launchers run it; empty where
# there is no /usr/bin/python3.
find_program(MONTH_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(MONTH_PYTHON3)
  set(MONTH_RELEASE_PROGRAM ${MONTH_PYTHON3} -I -S -B -X pycache_prefix=/dev/null
    ${PROJECT_SOURCE_DIR}/packaging/release/__main__.py)
else()
  set(MONTH_RELEASE_PROGRAM)
endif()
