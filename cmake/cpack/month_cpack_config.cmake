# Read by CPack before it makes a package (CPACK_PROJECT_CONFIG_FILE).
#
# Where SOURCE_DATE_EPOCH is not set, the release's time stands for it:
# for CPack's archives, for the strip that writes a Windows program's
# time stamp anew, and for month_repack.cmake.  A release is never dated
# after the moment it is made.
include(${CPACK_MONTH_SOURCE_DIR}/cmake/modules/month_changelog_time.cmake)
month_release_epoch(${CPACK_MONTH_RELEASE_EPOCH} epoch)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

# The sources' package (the only one made of directories, not of the
# install) holds exactly the files that packaging/source-files.txt lists,
# whatever else lies in the tree, and packaging/origin.
if(CPACK_INSTALLED_DIRECTORIES)
  include(${CPACK_MONTH_SOURCE_DIR}/cmake/modules/month_source_files.cmake)
  month_source_files(${CPACK_MONTH_SOURCE_DIR} listed)
  set(tree ${CPACK_MONTH_SOURCE_TREE})
  file(REMOVE_RECURSE ${tree})
  foreach(name IN LISTS listed)
    cmake_path(GET name PARENT_PATH folder)
    file(COPY ${CPACK_MONTH_SOURCE_DIR}/${name} DESTINATION ${tree}/${folder})
  endforeach()

  # And packaging/origin, where the sources come from, which the
  # release's SPDX document tells: as make-release gives it; otherwise as
  # the release program tells it of a package that no release made.
  if(CPACK_MONTH_ORIGIN_FILE)
    configure_file(${CPACK_MONTH_ORIGIN_FILE} ${tree}/packaging/origin COPYONLY)
  elseif(NOT CPACK_MONTH_RELEASE_PROGRAM)
    message(FATAL_ERROR "month: packaging/origin of the sources' package is "
      "written by the release program, which needs /usr/bin/python3")
  else()
    execute_process(COMMAND ${CPACK_MONTH_RELEASE_PROGRAM} package-origin
      ${CPACK_PACKAGE_VERSION} OUTPUT_FILE ${tree}/packaging/origin
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()
