# 64-bit RISC-V, RV64GC (Debian's riscv64), with Debian's g++-riscv64-linux-gnu.
set(month_triplet riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux.cmake)
