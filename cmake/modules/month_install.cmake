# What the install puts where, in one of three layouts:
#   Windows            month.exe, LICENSE.txt and README.txt in one
#                      folder, the texts with CR LF line ends
#   MONTH_PACKAGE_DEB  as Debian's policy wants: bin/month, the man page
#                      compressed, and share/doc/month/ with the license
#                      in Debian's copyright format and the changelog
#   otherwise          bin/month, share/man/man1/month.1 and
#                      share/doc/month/LICENSE
# MONTH_INSTALL_LICENSE=OFF leaves the license out, but for Debian's
# layout, whose policy wants it.  The folders that the install makes
# are 0755 whatever the umask.
include(GNUInstallDirs)
include(month_install_folders)

# The man page, dated and versioned by the release.
configure_file(man/month.1.in man/month.1 @ONLY)

if(WIN32)
  set(month_program_folder .)
  set(month_folders .)
elseif(MONTH_PACKAGE_DEB)
  set(month_program_folder ${CMAKE_INSTALL_BINDIR})
  set(month_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_DOCDIR})
else()
  set(month_program_folder ${CMAKE_INSTALL_BINDIR})
  set(month_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1)
  if(MONTH_INSTALL_LICENSE)
    list(APPEND month_folders ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()
month_install_folders(${month_folders})
install(TARGETS month RUNTIME DESTINATION ${month_program_folder})

if(WIN32)
  configure_file(packaging/windows-readme.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  if(MONTH_INSTALL_LICENSE)
    configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  endif()
elseif(NOT MONTH_PACKAGE_DEB)
  install(FILES ${PROJECT_BINARY_DIR}/man/month.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(MONTH_INSTALL_LICENSE)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
else()
  # Debian wants the man page and the changelog compressed, without a
  # time stamp, and the license in its machine-readable copyright format.
  find_program(GZIP gzip REQUIRED)
  foreach(document IN ITEMS ${PROJECT_BINARY_DIR}/man/month.1
      ${PROJECT_SOURCE_DIR}/packaging/changelog)
    cmake_path(GET document FILENAME name)
    add_custom_command(OUTPUT ${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${document} ${name}
      COMMAND ${GZIP} -9nf ${name}
      DEPENDS ${document}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND month_compressed ${PROJECT_BINARY_DIR}/${name}.gz)
  endforeach()
  add_custom_target(month_documents ALL DEPENDS ${month_compressed})
  # Debian's tools strip the compiler's notes from a program, as well as
  # its symbols, which CPack strips.
  add_custom_command(TARGET month POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:month>
    VERBATIM)

  # The terms of LICENSE, below its title and copyright line, indented as
  # the copyright format wants, with "." for a blank line.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(FIND "${license}" "Permission" terms_start)
  string(SUBSTRING "${license}" ${terms_start} -1 terms)
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " MONTH_LICENSE_TERMS " ${terms}")
  configure_file(packaging/copyright.in copyright @ONLY)

  install(FILES ${PROJECT_BINARY_DIR}/month.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
