# Hardening.  Every build gets the stack protector, stack clash
# protection and format strings that are not literals turned into errors,
# where the compiler has them.  The .deb's program is also built with
# Debian's build flags, every hardening feature on, as dpkg-buildflags
# gives them, less what would tie its bytes to the build: debugging
# information (which names the build's folder and would change the build
# ID that stays after stripping) and the file-name maps that only matter
# with it; CMake's build type sets the optimisation.
#
# All of it goes in front of CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS,
# which hold the packager's CXXFLAGS and LDFLAGS, so that a packager has
# the last word.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

set(month_compile_flags)
set(month_link_flags)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(CMAKE_REQUIRED_FLAGS "-fstack-protector-strong -Wformat -Werror=format-security")
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("int main() { return 0; }" MONTH_HAS_HARDENING_FLAGS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(MONTH_HAS_HARDENING_FLAGS)
    # CMAKE_CXX_FLAGS is on the link line too: where the C library lacks
    # the protector's run time (mingw-w64), the compiler adds it there.
    list(APPEND month_compile_flags
      -fstack-protector-strong -Wformat -Werror=format-security)
  endif()
  # Not every compiler has it (clang before 11, say).
  check_cxx_compiler_flag(-fstack-clash-protection MONTH_HAS_STACK_CLASH_PROTECTION)
  unset(CMAKE_REQUIRED_QUIET)
  if(MONTH_HAS_STACK_CLASH_PROTECTION)
    list(APPEND month_compile_flags -fstack-clash-protection)
  endif()
endif()

if(MONTH_PACKAGE_DEB)
  find_program(DPKG_ARCHITECTURE dpkg-architecture REQUIRED)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  # The Debian architecture the compiler builds for.
  execute_process(
    COMMAND ${DPKG_ARCHITECTURE} -t ${CMAKE_CXX_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE MONTH_DEBIAN_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  # A packager's own options come first.
  set(options "hardening=+all reproducible=-fixfilepath,-fixdebugpath")
  if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(options "$ENV{DEB_BUILD_MAINT_OPTIONS} ${options}")
  endif()
  foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${options}"
        "DEB_${kind}_MAINT_STRIP=-g -O2" DEB_HOST_ARCH=${MONTH_DEBIAN_ARCHITECTURE}
        ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    message(STATUS "month: Debian's ${kind}: ${flags}")
    if(kind STREQUAL LDFLAGS)
      list(APPEND month_link_flags ${flags})
    else()
      list(APPEND month_compile_flags ${flags})
    endif()
  endforeach()
endif()

list(JOIN month_compile_flags " " month_compile_flags)
list(JOIN month_link_flags " " month_link_flags)
string(STRIP "${month_compile_flags} ${CMAKE_CXX_FLAGS}" CMAKE_CXX_FLAGS)
string(STRIP "${month_link_flags} ${CMAKE_EXE_LINKER_FLAGS}" CMAKE_EXE_LINKER_FLAGS)
