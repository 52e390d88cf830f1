# The times of the release, by the rules below.  Run as a script (cmake -D
# "TRAILER= -- Name <address>  TIME" -P month_changelog_time.cmake), it
# prints the time of that trailer as month_changelog_time reads it, its
# epoch and its day, or stops where it is no real time in the form that
# `date -R` writes: bump-version checks a date so.
#
# month_changelog_time(TRAILER EPOCH DATE): the time of a Debian changelog
# entry, from its trailer line (" -- Name <address>  Sun, 20 Dec 2026
# 04:58:05 +0000"): in EPOCH, in seconds since 1970-01-01 UTC, and in
# DATE, the day it is in UTC, as YYYY-MM-DD.  Only a real time in the
# form that `date -R` writes is taken: the weekday that of the date, the
# day one of its month, each field in range, and a zone of the world's,
# from -1200 to +1400 (UTC as +0000: -0000 says that the zone is not
# known), with nothing after it.  The time follows the address, so that
# a name with two spaces in it is read whole.
function(month_changelog_time trailer epoch_variable date_variable)
  set(form "as date -R writes it, such as \"Sun, 20 Dec 2026 04:58:05 +0000\"")
  string(REGEX MATCH ">  [^ ].*$" time "${trailer}")
  string(REGEX REPLACE "^>  " "" time "${time}")
  if(NOT time MATCHES "^([A-Z][a-z][a-z]), ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9][0-9][0-9])$")
    message(FATAL_ERROR "month: the changelog's trailer \"${trailer}\" ends in no "
      "time ${form}")
  endif()
  set(weekday ${CMAKE_MATCH_1})
  set(day ${CMAKE_MATCH_2})
  set(month_name ${CMAKE_MATCH_3})
  set(year ${CMAKE_MATCH_4})
  set(hour ${CMAKE_MATCH_5})
  set(minute ${CMAKE_MATCH_6})
  set(second ${CMAKE_MATCH_7})
  set(zone_sign ${CMAKE_MATCH_8})
  string(SUBSTRING ${CMAKE_MATCH_9} 0 2 zone_hour)
  string(SUBSTRING ${CMAKE_MATCH_9} 2 2 zone_minute)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${month_name} month)
  math(EXPR month "${month} + 1")
  # The days of the month, February's by the Gregorian rule.
  set(days_in_month 31 28 31 30 31 30 31 31 30 31 30 31)
  if(month GREATER 0)
    math(EXPR index "${month} - 1")
    list(GET days_in_month ${index} last_day)
    math(EXPR by_4 "${year} % 4")
    math(EXPR by_100 "${year} % 100")
    math(EXPR by_400 "${year} % 400")
    if(month EQUAL 2 AND by_4 EQUAL 0 AND (NOT by_100 EQUAL 0 OR by_400 EQUAL 0))
      set(last_day 29)
    endif()
  endif()
  set(wrong)
  if(month EQUAL 0)
    set(wrong "no month is called ${month_name}")
  elseif(day LESS 1 OR day GREATER last_day)
    set(wrong "${month_name} ${year} has no day ${day}")
  elseif(hour GREATER 23 OR minute GREATER 59 OR second GREATER 59)
    set(wrong "${hour}:${minute}:${second} is no time of day")
  elseif(zone_minute GREATER 59 OR "${zone_sign}${zone_hour}${zone_minute}" STREQUAL "-0000"
      OR (zone_sign STREQUAL "+" AND "${zone_hour}${zone_minute}" GREATER 1400)
      OR (zone_sign STREQUAL "-" AND "${zone_hour}${zone_minute}" GREATER 1200))
    set(wrong "${zone_sign}${zone_hour}${zone_minute} is no zone")
  endif()
  if(wrong)
    message(FATAL_ERROR "month: the changelog's time \"${time}\" is no real "
      "time ${form}: ${wrong}")
  endif()
  set(seconds_of_day "${hour} * 3600 + ${minute} * 60 + ${second}")
  set(zone "${zone_sign}(${zone_hour} * 3600 + ${zone_minute} * 60)")

  # Days since 1970-01-01 in the proleptic Gregorian calendar, counted in
  # years that begin on the 1st of March, so that a leap day comes last.
  set(march_year ${year})
  if(month LESS_EQUAL 2)
    math(EXPR march_year "${year} - 1")
  endif()
  math(EXPR year_of_era "${march_year} % 400")
  math(EXPR days "${march_year} / 400 * 146097 + ${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + (153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1 - 719468")
  # 1970-01-01 was a Thursday.
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  math(EXPR weekday_index "((${days} % 7) + 11) % 7")
  list(GET weekdays ${weekday_index} real_weekday)
  if(NOT weekday STREQUAL real_weekday)
    message(FATAL_ERROR "month: the changelog's time \"${time}\" is no real "
      "time ${form}: ${month_name} ${day}, ${year} is a ${real_weekday}")
  endif()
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
# latest entry.  A release dated after now, or before its changelog's
# latest entry, is refused, naming what dated it: no release can be made
# before the time it claims, nor before the changes it holds.
# SOURCE_DATE_EPOCH is taken in one form alone, decimal without leading
# zeros, so that one moment is one release.
function(month_release_epoch changelog_epoch result)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(dated_by "SOURCE_DATE_EPOCH")
    if(NOT epoch MATCHES "^(0|[1-9][0-9]*)$")
      message(FATAL_ERROR "month: SOURCE_DATE_EPOCH is \"${epoch}\", not "
        "a number of seconds since 1970-01-01 UTC in decimal, without "
        "leading zeros")
    endif()
    if(epoch LESS changelog_epoch)
      month_utc_time(${epoch} "%Y-%m-%d %H:%M:%S UTC" release)
      month_utc_time(${changelog_epoch} "%Y-%m-%d %H:%M:%S UTC" entry)
      message(FATAL_ERROR "month: SOURCE_DATE_EPOCH dates the release "
        "${release}, before the latest entry of packaging/changelog, "
        "${entry}: a release is not dated before the changes it holds")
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

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  month_changelog_time("${TRAILER}" epoch date)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${epoch} ${date}")
endif()
