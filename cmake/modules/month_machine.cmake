# month_machine_name(RESULT): the machine that the program's packages are
# named for: as `uname -m` names it there (the toolchain's
# CMAKE_SYSTEM_PROCESSOR), or win64 (win32) for 64-bit (32-bit) Windows.
function(month_machine_name result)
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|aarch64|ARM64)$")
      set(${result} win64 PARENT_SCOPE)
    else()
      set(${result} win32 PARENT_SCOPE)
    endif()
  else()
    set(${result} ${CMAKE_SYSTEM_PROCESSOR} PARENT_SCOPE)
  endif()
endfunction()
