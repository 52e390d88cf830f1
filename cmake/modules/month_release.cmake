# The release as packaging/changelog records it.  Its latest entry names
# the version, which must be the project's, and the time, which dates the
# man page and, where SOURCE_DATE_EPOCH does not say otherwise, every
# file in the packages: any copy of the sources builds the same bytes.
#
# Included by CMakeLists.txt, it sets
#   MONTH_RELEASE_DATE   that time's day in UTC, as YYYY-MM-DD
#   MONTH_RELEASE_EPOCH  that time, in seconds since 1970-01-01 UTC
#   MONTH_MAINTAINER     the maintainer that the packages name, by
#                        default the one who signed that entry (a cache
#                        variable, for a packager to change)
# Run as a script (cmake -P, as packaging/make-release runs it before it
# builds anything, with -D VERSION=), it makes the same checks on the
# sources around it, refuses a release dated after now as CPack does, and
# prints the version and the time that dates the release's files.

# month_read_changelog(CHANGELOG VERSION): checks the form of the latest
# entry of CHANGELOG, that it is for VERSION and dated after the entry
# before it, and sets the two variables above and
# MONTH_RELEASE_MAINTAINER, the "Name <address>" of its trailer.
function(month_read_changelog changelog version)
  file(READ ${changelog} text)
  string(REGEX MATCH "^[^\n]*" title "${text}")
  if(NOT title MATCHES "^month \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) [a-z-]+; urgency=[a-z]+$")
    message(FATAL_ERROR "${changelog}: the latest entry begins with "
      "\"${title}\", not as Debian's changelog format wants "
      "(\"month (1.2.3) unstable; urgency=medium\")")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "${changelog}: the latest entry is for version "
      "${CMAKE_MATCH_1}, but the project's version (CMakeLists.txt) is "
      "${version}: they must agree")
  endif()
  # In UTF-8, so that a maintainer's name beyond ASCII is read whole.
  file(STRINGS ${changelog} trailers REGEX "^ -- " LIMIT_COUNT 2 ENCODING UTF-8)
  list(POP_FRONT trailers trailer)
  if(NOT trailer MATCHES "^ -- ([^<>]+ <[^<>@ ]+@[^<>@ ]+>)  [A-Z]")
    message(FATAL_ERROR "${changelog}: the latest entry's trailer is "
      "\"${trailer}\", not \" -- Name <address>\", two spaces, and the "
      "time as date -R writes it")
  endif()
  set(MONTH_RELEASE_MAINTAINER "${CMAKE_MATCH_1}" PARENT_SCOPE)
  include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/month_changelog_time.cmake)
  month_changelog_time("${trailer}" epoch date)
  if(trailers)
    month_changelog_time("${trailers}" previous_epoch previous_date)
    if(NOT epoch GREATER previous_epoch)
      month_utc_time(${epoch} "%Y-%m-%d %H:%M:%S UTC" latest)
      month_utc_time(${previous_epoch} "%Y-%m-%d %H:%M:%S UTC" previous)
      message(FATAL_ERROR "${changelog}: the latest entry is dated "
        "${latest}, not after the entry before it, ${previous}: each entry "
        "is dated after the one before it")
    endif()
  endif()
  set(MONTH_RELEASE_EPOCH ${epoch} PARENT_SCOPE)
  set(MONTH_RELEASE_DATE ${date} PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(month_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${month_changelog})
  month_read_changelog(${month_changelog} ${PROJECT_VERSION})
  set(MONTH_MAINTAINER "${MONTH_RELEASE_MAINTAINER}" CACHE STRING
    "Maintainer named in the packages (by default, the changelog's)")
  return()
endif()

# This file lies in SOURCE/cmake/modules.
cmake_path(GET CMAKE_SCRIPT_MODE_FILE PARENT_PATH cmake_folder)
cmake_path(GET cmake_folder PARENT_PATH source)
cmake_path(GET source PARENT_PATH source)
# The version, as the release program reads it, by the one form of it
# that bump-version writes: as make-release gives it (-D VERSION=), or
# asked of the program.
if(DEFINED VERSION)
  set(version ${VERSION})
else()
  include(${cmake_folder}/month_release_program.cmake)
  execute_process(COMMAND ${MONTH_RELEASE_PROGRAM} version RESULT_VARIABLE failed
    OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE said)
  if(NOT MONTH_RELEASE_PROGRAM OR failed)
    string(REGEX REPLACE "^release version: |\n$" "" said "${said}")
    message(FATAL_ERROR "month: ${said}")
  endif()
endif()
month_read_changelog(${source}/packaging/changelog ${version})
include(${cmake_folder}/month_changelog_time.cmake)
month_release_epoch(${MONTH_RELEASE_EPOCH} epoch)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version} ${epoch}")
