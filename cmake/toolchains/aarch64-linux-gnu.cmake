# 64-bit ARM (Debian's arm64), with Debian's g++-aarch64-linux-gnu.
set(month_triplet aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux.cmake)
