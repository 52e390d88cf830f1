# 32-bit ARM with software floating point, ARMv5TE or later (Debian's
# armel), with Debian's g++-arm-linux-gnueabi.
set(month_triplet arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux.cmake)
