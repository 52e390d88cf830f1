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
  # release's SPDX document tells: as make-release gives it; otherwise, in
  # a git checkout, its commit; in sources unpacked from a release, what
  # their packaging/origin says, so that they make the same release
  # again.
  set(git git -C ${CPACK_MONTH_SOURCE_DIR})
  if(CPACK_MONTH_ORIGIN_FILE)
    configure_file(${CPACK_MONTH_ORIGIN_FILE} ${tree}/packaging/origin COPYONLY)
  elseif(listed_COMPARED)
    execute_process(COMMAND ${git} rev-parse --verify HEAD
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${git} tag --points-at HEAD --list v${CPACK_PACKAGE_VERSION}
      OUTPUT_VARIABLE tag OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${git} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
    set(origin "made from the git commit ${commit}")
    if(tag)
      string(APPEND origin ", tagged ${tag}")
    endif()
    if(changes)
      string(APPEND origin ", with changes not committed: a trial")
    endif()
    file(WRITE ${tree}/packaging/origin "${origin}\n")
  elseif(EXISTS ${CPACK_MONTH_SOURCE_DIR}/packaging/origin)
    file(COPY ${CPACK_MONTH_SOURCE_DIR}/packaging/origin DESTINATION ${tree}/packaging)
  else()
    file(WRITE ${tree}/packaging/origin "made from sources that are no git checkout\n")
  endif()
endif()
