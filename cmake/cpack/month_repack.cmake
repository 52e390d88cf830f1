# Run by CPack once it has made a package (CPACK_POST_BUILD_SCRIPTS): packs
# it again from its own contents, so that its bytes depend on nothing but
# the sources and SOURCE_DATE_EPOCH (which month_cpack_config.cmake has
# set).  CPack takes the owner of each file, its mode after the umask and
# the order of a directory's listing from the disk; its zip records the
# owner, the access time and the local time, and its .deb an installed
# size that counts the file system's blocks for directories.  Packed
# again, every member is owned by root, has the mode 0644, or 0755 for a
# directory or a program, and the time SOURCE_DATE_EPOCH, and comes in
# the order of its name; gzip records no name and no time; the installed
# size is counted as dpkg counts it.  Needs GNU tar, and gzip or xz, zip
# for a .zip and dpkg-deb for a .deb.  Packages of other kinds (an RPM,
# say) are left as CPack made them.

set(epoch $ENV{SOURCE_DATE_EPOCH})

# run(ARG...): execute_process, stopping at a failure; `fixed` in front
# of a command fixes its time zone and locale.
macro(run)
  execute_process(${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endmacro()
set(fixed ${CMAKE_COMMAND} -E env TZ=UTC0 LC_ALL=C)

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  string(REGEX MATCH "(tar\\.gz|tar\\.xz|zip|deb)$" kind ${package})
  if(NOT kind)
    message(STATUS "month_repack: ${package} is left as CPack made it")
    continue()
  endif()
  set(tree ${package}.members)
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  if(kind STREQUAL deb)
    run(COMMAND ${fixed} dpkg-deb --raw-extract ${package} ${tree})
  else()
    run(COMMAND ${fixed} ${CMAKE_COMMAND} -E tar xf ${package}
      WORKING_DIRECTORY ${tree})
  endif()
  # The members, sorted by name.
  file(GLOB_RECURSE names LIST_DIRECTORIES true RELATIVE ${tree} ${tree}/*)
  list(SORT names)

  if(kind STREQUAL deb)
    # A KiB for each file's every KiB begun, and one for anything else,
    # the top folder included.
    set(size 1)
    foreach(name IN LISTS names)
      if(name MATCHES "^DEBIAN(/|$)")
      elseif(IS_DIRECTORY ${tree}/${name} OR IS_SYMLINK ${tree}/${name})
        math(EXPR size "${size} + 1")
      else()
        file(SIZE ${tree}/${name} bytes)
        math(EXPR size "${size} + (${bytes} + 1023) / 1024")
      endif()
    endforeach()
    file(READ ${tree}/DEBIAN/control control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n"
      control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()

  run(COMMAND ${fixed} chmod -R u=rwX,go=rX,a-st ${tree})
  run(COMMAND ${fixed} touch -h -d @${epoch} ${tree} ${names}
    WORKING_DIRECTORY ${tree})
  file(REMOVE ${package})

  if(kind MATCHES "^tar")
    if(kind STREQUAL tar.gz)
      set(compress gzip -9n)
    else()
      set(compress xz -9 --threads=1)
    endif()
    file(GLOB top RELATIVE ${tree} ${tree}/*)
    run(COMMAND ${fixed} tar --create --format=gnu --sort=name
          --owner=0 --group=0 --numeric-owner ${top}
        COMMAND ${compress}
        WORKING_DIRECTORY ${tree} OUTPUT_FILE ${package})
  elseif(kind STREQUAL zip)
    list(JOIN names "\n" listing)
    file(WRITE ${tree}.list "${listing}\n")
    run(COMMAND ${fixed} zip -X -9 -q ${package} -@
      WORKING_DIRECTORY ${tree} INPUT_FILE ${tree}.list)
    file(REMOVE ${tree}.list)
  else()
    run(COMMAND ${fixed} dpkg-deb --root-owner-group -Zgzip -z9
      --build ${tree} ${package} OUTPUT_QUIET)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
