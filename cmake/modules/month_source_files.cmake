# packaging/source-files.txt lists the sources, one path a line, sorted
# in the C locale: they are what the sources' package holds, and the
# same list gives the same package from a git checkout or from an
# unpacked tarball.
#
# month_source_files(SOURCE RESULT): the list, checked: sorted, each
# file there and, in a git checkout whose top is SOURCE, exactly the
# files that git tracks; RESULT_COMPARED tells whether it was compared
# with git.  Run as a script (cmake -P), it checks the sources around
# it, as packaging/make-release and the tests do, and says so where it
# could not compare them with git.
function(month_source_files source result)
  set(list_file ${source}/packaging/source-files.txt)
  file(STRINGS ${list_file} listed)
  set(sorted ${listed})
  list(SORT sorted)
  if(NOT sorted STREQUAL listed)
    message(FATAL_ERROR "month: ${list_file} is not sorted in the C locale "
      "(LC_ALL=C sort)")
  endif()
  foreach(name IN LISTS listed)
    if(NOT EXISTS ${source}/${name} OR IS_DIRECTORY ${source}/${name})
      message(FATAL_ERROR "month: ${list_file} lists ${name}, which is "
        "not a file in ${source}")
    endif()
  endforeach()
  execute_process(COMMAND git rev-parse --show-toplevel
    WORKING_DIRECTORY ${source} RESULT_VARIABLE not_in_git
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT not_in_git)
    file(REAL_PATH ${source} real_source)
    file(REAL_PATH "${top}" real_top)
  endif()
  set(${result}_COMPARED FALSE PARENT_SCOPE)
  if(NOT not_in_git AND real_top STREQUAL real_source)
    set(${result}_COMPARED TRUE PARENT_SCOPE)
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
      message(FATAL_ERROR "month: ${list_file} must list exactly the files "
        "that git tracks, sorted in the C locale; it lacks: ${unlisted}; "
        "git does not track: ${untracked}")
    endif()
  endif()
  set(${result} ${listed} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  # This file lies in SOURCE/cmake/modules.
  cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH source)
  cmake_path(GET source PARENT_PATH source)
  month_source_files(${source} listed)
  if(NOT listed_COMPARED)
    message("month: the list of the sources is not compared with git: "
      "${source} is no git checkout, or git is missing")
  endif()
endif()
