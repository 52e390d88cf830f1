# The release as packaging/changelog records it.  Its latest entry names
# the version, which must be the project's, and the date, which dates the
# man page and, where SOURCE_DATE_EPOCH does not say otherwise, every
# file in the packages: any copy of the sources builds the same bytes.
#   MONTH_RELEASE_DATE   that date in UTC, as YYYY-MM-DD
#   MONTH_RELEASE_EPOCH  that moment, in seconds since 1970-01-01 UTC

set(month_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${month_changelog})
file(STRINGS ${month_changelog} month_title REGEX "^month \\(" LIMIT_COUNT 1)
if(NOT month_title MATCHES "^month \\(([^)]*)\\)")
  message(FATAL_ERROR "${month_changelog}: no entry for month")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${month_changelog}: the latest entry is for "
    "version ${CMAKE_MATCH_1}, but the project's version is "
    "${PROJECT_VERSION}: they must agree")
endif()

file(STRINGS ${month_changelog} month_trailer REGEX "^ -- " LIMIT_COUNT 1)
include(month_changelog_time)
month_changelog_time("${month_trailer}" MONTH_RELEASE_EPOCH MONTH_RELEASE_DATE)
