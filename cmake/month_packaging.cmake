# The man page and the license, installed; the packages, made by CPack
# in the build's packages/: a .tar.gz of the program as built, or a .deb
# laid out as Debian's policy wants, and a .tar.gz of the sources.

set(MONTH_MAINTAINER "The month developers <month@example.org>" CACHE STRING
  "Maintainer named in the packages")

set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGE_VENDOR "The month developers")
set(CPACK_PACKAGE_CONTACT "${MONTH_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "month asks for the number of a month on standard output, reads one
integer from standard input and answers with the month's English name,
or with a fixed line for a number that is no month.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
# The source package: the tree without git's data and the builds.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" month_source_pattern
  "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
  "^${month_source_pattern}/\\.git/" "^${month_source_pattern}/build/")

if(NOT MONTH_PACKAGE_DEB)
  install(FILES man/month.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
else()
  # Debian wants the man page and the changelog compressed, without a
  # time stamp, and the license in its machine-readable copyright format.
  find_program(GZIP gzip REQUIRED)
  foreach(document IN ITEMS man/month.1 packaging/changelog)
    cmake_path(GET document FILENAME name)
    add_custom_command(OUTPUT ${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${document} ${name}
      COMMAND ${GZIP} -9nf ${name}
      DEPENDS ${document}
      COMMENT "Compressing ${document}")
    list(APPEND month_compressed ${PROJECT_BINARY_DIR}/${name}.gz)
  endforeach()
  add_custom_target(month_documents ALL DEPENDS ${month_compressed})

  # The terms of LICENSE, below its title and copyright line, indented as
  # the copyright format wants, with "." for a blank line.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(FIND "${license}" "Permission" terms_start)
  string(SUBSTRING "${license}" ${terms_start} -1 terms)
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " MONTH_LICENSE_TERMS " ${terms}")
  configure_file(packaging/copyright.in copyright @ONLY)

  install(FILES ${PROJECT_BINARY_DIR}/month.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
