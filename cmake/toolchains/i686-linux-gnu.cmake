# 32-bit PCs, i686 or later (Debian's i386), with Debian's g++-i686-linux-gnu.
set(month_triplet i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux.cmake)
