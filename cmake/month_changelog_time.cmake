# month_changelog_time(TRAILER EPOCH DATE): the time of a Debian changelog
# entry, from its trailer line (" -- Name <address>  Sun, 20 Dec 2026
# 04:58:05 +0000"): in EPOCH, in seconds since 1970-01-01 UTC, and in
# DATE, the day it is in UTC, as YYYY-MM-DD.
function(month_changelog_time trailer epoch_variable date_variable)
  if(NOT trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "no date in the changelog's \"${trailer}\"")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_3})
  set(seconds_of_day "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  set(zone "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${CMAKE_MATCH_2} month)
  if(month LESS 0)
    message(FATAL_ERROR "no month is called ${CMAKE_MATCH_2} in the changelog's \"${trailer}\"")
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
  math(EXPR epoch "${days} * 86400 + ${seconds_of_day} - ${zone}")
  set(${epoch_variable} ${epoch} PARENT_SCOPE)

  month_utc_time(${epoch} "%Y-%m-%d" date)
  set(${date_variable} ${date} PARENT_SCOPE)
endfunction()

# month_utc_time(EPOCH FORMAT RESULT): the moment EPOCH, in seconds since
# 1970-01-01 UTC, or the present where EPOCH is "now", written in UTC in
# string(TIMESTAMP)'s FORMAT.  string(TIMESTAMP) tells the time that
# SOURCE_DATE_EPOCH gives, where it is set: it is set for this call alone.
function(month_utc_time epoch format result)
  set(was_set OFF)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(was_set ON)
    set(saved "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  if(epoch STREQUAL now)
    unset(ENV{SOURCE_DATE_EPOCH})
  else()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
  string(TIMESTAMP time "${format}" UTC)
  if(was_set)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${result} ${time} PARENT_SCOPE)
endfunction()

# month_release_epoch(CHANGELOG_EPOCH RESULT): the time that dates the
# release's files, in seconds since 1970-01-01 UTC: SOURCE_DATE_EPOCH
# where it is set, or else CHANGELOG_EPOCH, the time of the changelog's
# latest entry.  A release dated after now is refused, naming what
# dated it: no release can be made before the time it claims.
function(month_release_epoch changelog_epoch result)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(dated_by "SOURCE_DATE_EPOCH")
    if(NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "month: SOURCE_DATE_EPOCH is \"${epoch}\", not "
        "a number of seconds since 1970-01-01 UTC")
    endif()
  else()
    set(epoch ${changelog_epoch})
    set(dated_by "the latest entry of packaging/changelog")
  endif()
  month_utc_time(now "%s" now_epoch)
  if(epoch GREATER now_epoch)
    month_utc_time(${epoch} "%Y-%m-%d %H:%M:%S UTC" release)
    month_utc_time(now "%Y-%m-%d %H:%M:%S UTC" now)
    message(FATAL_ERROR "month: ${dated_by} dates the release ${release}, "
      "later than now, ${now}: a release cannot be made before the time it "
      "claims")
  endif()
  set(${result} ${epoch} PARENT_SCOPE)
endfunction()
