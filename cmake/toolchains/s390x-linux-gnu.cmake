# IBM Z, big-endian (Debian's s390x), with Debian's g++-s390x-linux-gnu.
set(month_triplet s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux.cmake)
