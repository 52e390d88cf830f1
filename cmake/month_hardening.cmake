# Hardening.  Every build gets the stack protector and turns format
# strings that are not literals into errors, where the compiler has them.
# The program of the .deb is built with Debian's default build flags, as
# dpkg-buildflags gives them, less what would tie its bytes to the build:
# debugging information (which names the build's folder and would change
# the build ID that stays after stripping) and the file-name maps that
# only matter with it; CMake's build type sets the optimisation.
include(CheckCXXSourceCompiles)

function(month_harden target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(CMAKE_REQUIRED_FLAGS "-fstack-protector-strong -Wformat -Werror=format-security")
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("int main() { return 0; }" MONTH_HAS_HARDENING_FLAGS)
    if(MONTH_HAS_HARDENING_FLAGS)
      target_compile_options(${target} PRIVATE
        -fstack-protector-strong -Wformat -Werror=format-security)
      # Where the C library lacks the protector's run time (mingw-w64),
      # the compiler adds it to the link.
      target_link_options(${target} PRIVATE -fstack-protector-strong)
    endif()
  endif()
  if(NOT MONTH_PACKAGE_DEB)
    return()
  endif()
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  # A packager's own options come first.
  set(options "reproducible=-fixfilepath,-fixdebugpath")
  if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(options "$ENV{DEB_BUILD_MAINT_OPTIONS} ${options}")
  endif()
  foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${options}"
        "DEB_${kind}_MAINT_STRIP=-g -O2"
        ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    message(STATUS "month: Debian's ${kind}: ${flags}")
    if(kind STREQUAL LDFLAGS)
      target_link_options(${target} PRIVATE ${flags})
    else()
      target_compile_options(${target} PRIVATE ${flags})
    endif()
  endforeach()
endfunction()
