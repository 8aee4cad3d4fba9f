# The release package: `cmake --build --preset windows --target package` makes
# nevik-taskmgr-<version>-win64.zip. Its files lie at the top of the archive,
# so that it unpacks straight into the privileged folder: the two programs
# (signed when a certificate is given, see sign-programs.cmake), the
# recovery instructions, the release notes and SHA256SUMS (read by
# `sha256sum -c`) over the files as shipped.

set(NEVIK_PACKAGE_DOCUMENT ${CMAKE_SOURCE_DIR}/docs/recovery.md)

set(NEVIK_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file that signs the packaged programs")
set(NEVIK_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the signing key's password")
set(NEVIK_SIGN_CERT "" CACHE FILEPATH "Signing certificate (PEM), instead of NEVIK_SIGN_PKCS12")
set(NEVIK_SIGN_KEY "" CACHE FILEPATH "Signing key (PEM), with NEVIK_SIGN_CERT")
set(NEVIK_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp authority of the signatures")
set(NEVIK_SIGN_TSA_CERTS "" CACHE FILEPATH "Local time-stamp authority's certificates (tests)")
set(NEVIK_SIGN_TSA_KEY "" CACHE FILEPATH "Local time-stamp authority's key (tests)")
set(NEVIK_SIGN_TSA_TIME "" CACHE STRING "Unix time of the local time stamps (tests)")

install(TARGETS nevik-taskmgr-launcher nevik-taskmgr-recover RUNTIME DESTINATION .)

# The Windows build itself must not need the document, only the package does:
# say so plainly instead of the bare "cannot find" of install(FILES).
install(CODE "
  if(NOT EXISTS \"${NEVIK_PACKAGE_DOCUMENT}\")
    message(FATAL_ERROR \"docs/recovery.md is missing: the package ships the \"
      \"recovery instructions and cannot be made without them (expected at \"
      \"${NEVIK_PACKAGE_DOCUMENT})\")
  endif()")
install(FILES ${NEVIK_PACKAGE_DOCUMENT} ${CMAKE_SOURCE_DIR}/docs/recovery-alert.png
  ${CMAKE_SOURCE_DIR}/CHANGELOG.md DESTINATION .)

# The programs as installed here, never those in bin/: the build stays
# unsigned and reproducible, the signature lives in the package only.
set(sign_settings "")
foreach(name PKCS12 PASSWORD_FILE CERT KEY TIMESTAMP_URL TSA_CERTS TSA_KEY TSA_TIME)
  string(APPEND sign_settings "set(NEVIK_SIGN_CACHED_${name} \"${NEVIK_SIGN_${name}}\")\n")
endforeach()
install(CODE "
  ${sign_settings}
  set(NEVIK_SIGN_FOLDER \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(NEVIK_SIGN_FILES
    \"$<TARGET_FILE_NAME:nevik-taskmgr-launcher>\"
    \"$<TARGET_FILE_NAME:nevik-taskmgr-recover>\")
  set(NEVIK_SIGN_DESCRIPTION \"Nevik\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/sign-programs.cmake\")")

# Last, over what the rules above put in place.
install(CODE "
  set(NEVIK_SUMS_FOLDER \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(NEVIK_SUMS_FILES
    \"$<TARGET_FILE_NAME:nevik-taskmgr-launcher>\"
    \"$<TARGET_FILE_NAME:nevik-taskmgr-recover>\"
    recovery.md
    recovery-alert.png
    CHANGELOG.md)
  include(\"${CMAKE_SOURCE_DIR}/cmake/write-sha256sums.cmake\")")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
