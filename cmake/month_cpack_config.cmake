# Read by CPack before it makes a package (CPACK_PROJECT_CONFIG_FILE).
#
# Where SOURCE_DATE_EPOCH is not set, the release's time stands for it:
# for CPack's archives, for the strip that writes a Windows program's
# time stamp anew, and for month_repack.cmake.  A release is never dated
# after the moment it is made.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_MONTH_RELEASE_EPOCH})
  set(dated_by "the latest entry of packaging/changelog")
else()
  set(dated_by "SOURCE_DATE_EPOCH")
endif()
include(${CPACK_MONTH_SOURCE_DIR}/cmake/month_changelog_time.cmake)
set(release_epoch $ENV{SOURCE_DATE_EPOCH})
month_utc_time(now "%s" now_epoch)
if(release_epoch GREATER now_epoch)
  month_utc_time(${release_epoch} "%Y-%m-%d %H:%M:%S UTC" release)
  month_utc_time(now "%Y-%m-%d %H:%M:%S UTC" now)
  message(FATAL_ERROR "month: ${dated_by} dates the release ${release}, "
    "later than now, ${now}: a release cannot be made before the time it "
    "claims")
endif()

# The sources' package (the only one made of directories, not of the
# install) holds exactly the files that packaging/source-files.txt lists,
# whatever else lies in the tree; in a git checkout, those must be the
# files that git tracks.
if(CPACK_INSTALLED_DIRECTORIES)
  set(source ${CPACK_MONTH_SOURCE_DIR})
  file(STRINGS ${source}/packaging/source-files.txt listed)
  execute_process(COMMAND git rev-parse --show-toplevel
    WORKING_DIRECTORY ${source} RESULT_VARIABLE not_in_git
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT not_in_git AND top STREQUAL source)
    execute_process(COMMAND git ls-files --cached
      WORKING_DIRECTORY ${source} OUTPUT_VARIABLE tracked
      COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "\n$" "" tracked "${tracked}")
    string(REPLACE "\n" ";" tracked "${tracked}")
    set(unlisted ${tracked})
    list(REMOVE_ITEM unlisted ${listed})
    set(untracked ${listed})
    list(REMOVE_ITEM untracked ${tracked})
    if(unlisted OR untracked)
      list(JOIN unlisted " " unlisted)
      list(JOIN untracked " " untracked)
      message(FATAL_ERROR "month: packaging/source-files.txt must list "
        "exactly the files that git tracks; it lacks: ${unlisted}; "
        "git does not track: ${untracked}")
    endif()
  endif()
  set(tree ${CPACK_MONTH_SOURCE_TREE})
  file(REMOVE_RECURSE ${tree})
  foreach(name IN LISTS listed)
    if(NOT EXISTS ${source}/${name})
      message(FATAL_ERROR "month: packaging/source-files.txt lists ${name}, "
        "which is not in ${source}")
    endif()
    cmake_path(GET name PARENT_PATH folder)
    file(COPY ${source}/${name} DESTINATION ${tree}/${folder})
  endforeach()
endif()
