# 64-bit little-endian POWER8 or later (Debian's ppc64el), with Debian's
# g++-powerpc64le-linux-gnu.
set(month_triplet powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux.cmake)
