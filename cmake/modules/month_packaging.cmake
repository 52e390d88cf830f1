# The packages that CPack makes of the install (month_install.cmake) in
# the build's packages/: a .tar.gz of the program as built, a .deb laid
# out as Debian's policy wants, or a .zip for Windows; and a .tar.gz of
# the sources.  Each package is packed again at the end
# (month_repack.cmake), so that its bytes depend on the sources alone.

set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Named for the machine they run on, as uname -m names it (a .deb takes
# its Debian architecture).
include(month_machine)
month_machine_name(month_machine)
if(WIN32)
  set(CPACK_SYSTEM_NAME ${month_machine})
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${month_machine})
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
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack/month_cpack_config.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack/month_repack.cmake)

# The sources' package: the files that packaging/source-files.txt lists,
# copied by month_cpack_config.cmake into a tree of their own when CPack
# makes it.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
file(REAL_PATH ${PROJECT_SOURCE_DIR} CPACK_MONTH_SOURCE_DIR)
set(CPACK_MONTH_SOURCE_TREE ${PROJECT_BINARY_DIR}/source-tree)
set(CPACK_SOURCE_INSTALLED_DIRECTORIES "${CPACK_MONTH_SOURCE_TREE};/")
# Where they come from, which packaging/make-release gives: its
# packaging/origin (otherwise, month_cpack_config.cmake finds it).
set(MONTH_ORIGIN_FILE "" CACHE FILEPATH
  "The packaging/origin of the sources' package, as packaging/make-release gives it")
set(CPACK_MONTH_ORIGIN_FILE ${MONTH_ORIGIN_FILE})
include(month_release_program)
set(CPACK_MONTH_RELEASE_PROGRAM ${MONTH_RELEASE_PROGRAM})

if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(NOT MONTH_PACKAGE_DEB)
  set(CPACK_GENERATOR TGZ)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MONTH_DEBIAN_ARCHITECTURE})
endif()
include(CPack)
