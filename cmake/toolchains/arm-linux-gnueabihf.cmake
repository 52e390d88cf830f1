# 32-bit ARM with hardware floating point, ARMv7 or later (Debian's armhf),
# with Debian's g++-arm-linux-gnueabihf.
set(month_triplet arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux.cmake)
