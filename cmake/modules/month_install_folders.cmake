# month_install_folders(FOLDER...): the install makes the folders it
# needs, each FOLDER (relative to the prefix, or absolute) and those above
# it, with mode 0755 whatever the umask, and leaves the folders that
# already exist as they are.  CMake makes them with mkdir, whose mode the
# umask cuts down, whatever CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
# says; so the folders missing before the install are recorded first,
# and opened once everything is installed, at the end of the directory.
function(month_install_folders)
  install(CODE "set(month_folders [[${ARGN}]])")
  install(CODE [[
    set(month_new_folders)
    foreach(folder IN LISTS month_folders)
      if(IS_ABSOLUTE "${folder}")
        set(path "$ENV{DESTDIR}${folder}")
      else()
        set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
      endif()
      cmake_path(ABSOLUTE_PATH path NORMALIZE)
      cmake_path(GET path PARENT_PATH parent)
      while(NOT EXISTS "${path}" AND NOT parent STREQUAL path)
        list(APPEND month_new_folders "${path}")
        set(path "${parent}")
        cmake_path(GET path PARENT_PATH parent)
      endwhile()
    endforeach()
  ]])
  cmake_language(DEFER CALL install CODE [[
    foreach(path IN LISTS month_new_folders)
      file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
        OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endforeach()
  ]])
endfunction()
