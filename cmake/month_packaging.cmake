# What is installed beside the program, and the packages that CPack makes
# of it in the build's packages/: a .tar.gz of the program as built, a
# .deb laid out as Debian's policy wants, or a .zip for Windows; and a
# .tar.gz of the sources.  Each package is packed again at the end
# (month_repack.cmake), so that its bytes depend on the sources alone.

set(MONTH_MAINTAINER "The month developers <month@example.org>" CACHE STRING
  "Maintainer named in the packages")

# The man page, dated and versioned by the release.
configure_file(man/month.1.in man/month.1 @ONLY)

set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Named for the machine they run on, as uname -m names it (a .deb takes
# its Debian architecture).
if(NOT WIN32)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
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
set(CPACK_MONTH_RELEASE_EPOCH ${MONTH_RELEASE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/month_cpack_config.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/month_repack.cmake)

# The sources' package: the files that packaging/source-files.txt lists,
# copied by month_cpack_config.cmake into a tree of their own when CPack
# makes it.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
file(REAL_PATH ${PROJECT_SOURCE_DIR} CPACK_MONTH_SOURCE_DIR)
set(CPACK_MONTH_SOURCE_TREE ${PROJECT_BINARY_DIR}/source-tree)
set(CPACK_SOURCE_INSTALLED_DIRECTORIES "${CPACK_MONTH_SOURCE_TREE};/")

if(WIN32)
  # One folder, as Windows users expect it: the program, the license and
  # how to use it, with CR LF line ends.
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(packaging/windows-readme.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt ${PROJECT_BINARY_DIR}/README.txt
    DESTINATION .)
  set(CPACK_GENERATOR ZIP)
elseif(NOT MONTH_PACKAGE_DEB)
  install(FILES ${PROJECT_BINARY_DIR}/man/month.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
else()
  # Debian wants the man page and the changelog compressed, without a
  # time stamp, and the license in its machine-readable copyright format.
  find_program(GZIP gzip REQUIRED)
  foreach(document IN ITEMS ${PROJECT_BINARY_DIR}/man/month.1
      ${PROJECT_SOURCE_DIR}/packaging/changelog)
    cmake_path(GET document FILENAME name)
    add_custom_command(OUTPUT ${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${document} ${name}
      COMMAND ${GZIP} -9nf ${name}
      DEPENDS ${document}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND month_compressed ${PROJECT_BINARY_DIR}/${name}.gz)
  endforeach()
  add_custom_target(month_documents ALL DEPENDS ${month_compressed})
  # Debian's tools strip the compiler's notes from a program, as well as
  # its symbols, which CPack strips.
  add_custom_command(TARGET month POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment --remove-section=.note
      $<TARGET_FILE:month>
    VERBATIM)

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
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MONTH_DEBIAN_ARCHITECTURE})
endif()
include(CPack)
