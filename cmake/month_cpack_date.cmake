# Read by CPack before it makes a package (CPACK_PROJECT_CONFIG_FILE).
# Where SOURCE_DATE_EPOCH is not set, the release's time stands for it:
# for CPack's archives, for the strip that writes a Windows program's
# time stamp anew, and for month_repack.cmake.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_MONTH_RELEASE_EPOCH})
endif()
