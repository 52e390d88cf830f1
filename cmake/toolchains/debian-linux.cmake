# What every toolchain for Linux shares: Debian's compilers for the GNU
# triplet month_triplet.  CMake looks for the target's headers and
# libraries where Debian's cross packages put them, /usr/TRIPLET, if
# that is there (it is not for the build machine's own), and for
# programs on the build machine.  A toolchain file sets month_triplet
# and CMAKE_SYSTEM_PROCESSOR, the machine as `uname -m` names it, and
# includes this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${month_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${month_triplet}-g++)
if(EXISTS /usr/${month_triplet})
  set(CMAKE_FIND_ROOT_PATH /usr/${month_triplet})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
endif()
