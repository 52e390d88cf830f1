# The release as packaging/changelog records it.  Its latest entry names
# the version, which must be the project's, and the date, which dates the
# man page and, where SOURCE_DATE_EPOCH does not say otherwise, every
# file in the packages: any copy of the sources builds the same bytes.
#   MONTH_RELEASE_DATE   that date, as YYYY-MM-DD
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

# The entry ends " -- Name <address>  Sun, 20 Dec 2026 12:00:00 +0000".
file(STRINGS ${month_changelog} month_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT month_trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "${month_changelog}: no date in \"${month_trailer}\"")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(seconds_of_day "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
set(zone "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
if(month LESS 0)
  message(FATAL_ERROR "${month_changelog}: no month is called ${CMAKE_MATCH_2}")
endif()
math(EXPR month "${month} + 1")

# Days since 1970-01-01 in the proleptic Gregorian calendar, counted in
# years that begin on the 1st of March, so that a leap day comes last.
set(march_year ${year})
if(month LESS_EQUAL 2)
  math(EXPR march_year "${year} - 1")
endif()
math(EXPR year_of_era "${march_year} % 400")
math(EXPR days "${march_year} / 400 * 146097 + ${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + (153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1 - 719468")
math(EXPR MONTH_RELEASE_EPOCH "${days} * 86400 + ${seconds_of_day} - ${zone}")

math(EXPR month "100 + ${month}")
math(EXPR day "100 + ${day}")
string(SUBSTRING ${month} 1 2 month)
string(SUBSTRING ${day} 1 2 day)
set(MONTH_RELEASE_DATE ${year}-${month}-${day})
