# Static linking where the toolchain can do it, found by trying.
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

# Links `target` statically if a static C++ program links here, and
# otherwise says so and leaves it dynamic; sets MONTH_LINK_MAP to the
# linker's map of it where the linker writes one.
function(month_link_statically target)
  if(MSVC)
    set_property(TARGET ${target} PROPERTY
      MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
    return()
  endif()
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  check_cxx_source_compiles([[
#include <iostream>
int main() { std::cout << "linked" << std::endl; }
]] MONTH_CAN_LINK_STATICALLY)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT MONTH_CAN_LINK_STATICALLY)
    message(STATUS "month: a static C++ program does not link here "
      "(no static C or C++ library?); linking month dynamically")
    return()
  endif()
  message(STATUS "month: linking month statically")
  target_link_options(${target} PRIVATE -static)
  # The GNU linkers drop the parts of the libraries that nothing uses.
  check_linker_flag(CXX "LINKER:--gc-sections" MONTH_LINKER_GC_SECTIONS)
  if(MONTH_LINKER_GC_SECTIONS)
    target_link_options(${target} PRIVATE "LINKER:--gc-sections")
  endif()
  # The linker's map tells which files of other projects the program
  # holds (month_notices.cmake).
  month_write_link_map(${target} map)
  set(MONTH_LINK_MAP ${map} PARENT_SCOPE)
endfunction()

# Has the linker write its map of `target` as TARGET.map in the build,
# where it writes one, and sets `variable` to it (or to nothing); the map
# changes no byte of the program.
function(month_write_link_map target variable)
  check_linker_flag(CXX "LINKER:-Map=${PROJECT_BINARY_DIR}/CMakeFiles/map-probe.map"
    MONTH_LINKER_MAP)
  set(map)
  if(MONTH_LINKER_MAP)
    set(map ${PROJECT_BINARY_DIR}/${target}.map)
    target_link_options(${target} PRIVATE "LINKER:-Map=${map}")
  endif()
  set(${variable} ${map} PARENT_SCOPE)
endfunction()
