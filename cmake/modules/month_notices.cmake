# The notices that the licenses of the parts of other projects in a
# program linked statically ask to go with it: after each link, the
# release program's `notices` (packaging/release/notices.py) reads the
# linker's map (month_linking.cmake), asks dpkg which Debian package holds
# each file that the link took in, and writes THIRD-PARTY-NOTICES,
# installed beside the license, and third-party-parts.tsv, what the
# release's SPDX document says of the program.  A file linked in whose
# license packaging/licenses does not give stops the build.  It needs
# Debian's dpkg-query and /usr/bin/python3.
if(NOT MONTH_LINK_MAP OR NOT MONTH_INSTALL_LICENSE)
  return()
endif()
find_program(DPKG_QUERY dpkg-query)
include(month_release_program)
if(NOT DPKG_QUERY OR NOT MONTH_RELEASE_PROGRAM)
  message(STATUS "month: no dpkg-query and /usr/bin/python3 to tell the "
    "packages of the libraries linked in, so no THIRD-PARTY-NOTICES")
  return()
endif()

# Beside the license, as month_install.cmake lays it out.
if(WIN32)
  set(month_notices THIRD-PARTY-NOTICES.txt)
  set(month_notices_options --crlf)
  set(month_notices_folder .)
else()
  set(month_notices THIRD-PARTY-NOTICES)
  set(month_notices_options)
  set(month_notices_folder ${CMAKE_INSTALL_DOCDIR})
endif()
cmake_path(APPEND month_program_folder month${CMAKE_EXECUTABLE_SUFFIX}
  OUTPUT_VARIABLE month_packaged_program)
cmake_path(NORMAL_PATH month_packaged_program)
set(month_toolchain -)
if(CMAKE_TOOLCHAIN_FILE)
  cmake_path(GET CMAKE_TOOLCHAIN_FILE STEM month_toolchain)
endif()
file(GLOB month_release_program CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/release/*.py)
add_custom_command(
  OUTPUT ${month_notices} third-party-parts.tsv
  COMMAND ${MONTH_RELEASE_PROGRAM} notices
    ${month_notices_options} ${MONTH_LINK_MAP} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
    ${month_packaged_program} ${month_toolchain} ${month_notices} third-party-parts.tsv
  DEPENDS month ${month_release_program} ${PROJECT_SOURCE_DIR}/packaging/licenses
  COMMENT "Writing the notices of the parts of other projects in month"
  VERBATIM)
add_custom_target(month_notices ALL DEPENDS ${month_notices})
install(FILES ${PROJECT_BINARY_DIR}/${month_notices} DESTINATION ${month_notices_folder})
