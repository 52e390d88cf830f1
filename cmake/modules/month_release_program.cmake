# MONTH_RELEASE_PROGRAM: the command that runs the release program of
# packaging/release, Debian's /usr/bin/python3 with nothing of the
# caller's configuration (-I) and no byte code written beside the sources
# (-B); empty where there is no /usr/bin/python3.
find_program(MONTH_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(MONTH_PYTHON3)
  set(MONTH_RELEASE_PROGRAM ${MONTH_PYTHON3} -I -B ${PROJECT_SOURCE_DIR}/packaging/release)
else()
  set(MONTH_RELEASE_PROGRAM)
endif()
