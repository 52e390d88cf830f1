# 64-bit PCs (Debian's amd64), with Debian's g++.
set(month_triplet x86_64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux.cmake)
