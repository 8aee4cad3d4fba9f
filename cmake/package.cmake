# The release package: `cmake --build --preset windows --target package` makes
# nevik-taskmgr-<version>-win64.zip. Its files lie at the top of the archive,
# so that it unpacks straight into the privileged folder: the two programs,
# the recovery instructions and SHA256SUMS (read by `sha256sum -c`).

set(NEVIK_PACKAGE_DOCUMENT ${CMAKE_SOURCE_DIR}/docs/recovery.md)

install(TARGETS nevik-taskmgr-launcher nevik-taskmgr-recover RUNTIME DESTINATION .)

# The Windows build itself must not need the document, only the package does:
# say so plainly instead of the bare "cannot find" of install(FILES).
install(CODE "
  if(NOT EXISTS \"${NEVIK_PACKAGE_DOCUMENT}\")
    message(FATAL_ERROR \"docs/recovery.md is missing: the package ships the \"
      \"recovery instructions and cannot be made without them (expected at \"
      \"${NEVIK_PACKAGE_DOCUMENT})\")
  endif()")
install(FILES ${NEVIK_PACKAGE_DOCUMENT} DESTINATION .)

# Last, over what the rules above put in place.
install(CODE "
  set(NEVIK_SUMS_FOLDER \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(NEVIK_SUMS_FILES
    \"$<TARGET_FILE_NAME:nevik-taskmgr-launcher>\"
    \"$<TARGET_FILE_NAME:nevik-taskmgr-recover>\"
    recovery.md)
  include(\"${CMAKE_SOURCE_DIR}/cmake/write-sha256sums.cmake\")")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
