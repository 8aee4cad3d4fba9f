# Signs NEVIK_SIGN_FOLDER/<each of NEVIK_SIGN_FILES> in place with
# Authenticode (SHA-256 digest) through osslsigncode, when a certificate is
# given; without one it says in one line that the package is unsigned.
#
# The certificate, from the CMake cache or else from the environment at the
# time the package is made (never from the repository):
#   NEVIK_SIGN_PKCS12 and NEVIK_SIGN_PASSWORD_FILE   a PKCS#12 file and the
#                                                   file holding its password
#   NEVIK_SIGN_CERT and NEVIK_SIGN_KEY               or a certificate (PEM,
#                     [NEVIK_SIGN_PASSWORD_FILE]     with its chain) and key
# A time stamp, when one is named:
#   NEVIK_SIGN_TIMESTAMP_URL                         an RFC 3161 authority
#   NEVIK_SIGN_TSA_CERTS and NEVIK_SIGN_TSA_KEY      or osslsigncode's local
#                     [NEVIK_SIGN_TSA_TIME]          authority (tests)
# The caller passes the cache's values as NEVIK_SIGN_CACHED_<name>.

set(names PKCS12 PASSWORD_FILE CERT KEY TIMESTAMP_URL TSA_CERTS TSA_KEY TSA_TIME)
foreach(name IN LISTS names)
  set(sign_${name} "${NEVIK_SIGN_CACHED_${name}}")
  if(sign_${name} STREQUAL "" AND DEFINED ENV{NEVIK_SIGN_${name}})
    set(sign_${name} "$ENV{NEVIK_SIGN_${name}}")
  endif()
endforeach()

# The package is made in the build folder, not where the command was typed:
# a relative path would name another file there.
foreach(name PKCS12 PASSWORD_FILE CERT KEY TSA_CERTS TSA_KEY)
  if(NOT sign_${name} STREQUAL "" AND NOT IS_ABSOLUTE "${sign_${name}}")
    message(FATAL_ERROR "signing: NEVIK_SIGN_${name} must be an absolute path, not ${sign_${name}}")
  endif()
endforeach()

if(NOT sign_PKCS12 STREQUAL "")
  if(sign_PASSWORD_FILE STREQUAL "")
    message(FATAL_ERROR "signing: NEVIK_SIGN_PKCS12 is given without NEVIK_SIGN_PASSWORD_FILE")
  endif()
  set(credentials -pkcs12 "${sign_PKCS12}" -readpass "${sign_PASSWORD_FILE}")
elseif(NOT sign_CERT STREQUAL "" AND NOT sign_KEY STREQUAL "")
  set(credentials -certs "${sign_CERT}" -key "${sign_KEY}")
  if(NOT sign_PASSWORD_FILE STREQUAL "")
    list(APPEND credentials -readpass "${sign_PASSWORD_FILE}")
  endif()
elseif(NOT sign_CERT STREQUAL "" OR NOT sign_KEY STREQUAL "")
  message(FATAL_ERROR "signing: NEVIK_SIGN_CERT and NEVIK_SIGN_KEY go together")
else()
  message(NOTICE "package unsigned: no signing certificate given "
    "(NEVIK_SIGN_PKCS12 and NEVIK_SIGN_PASSWORD_FILE, or NEVIK_SIGN_CERT and NEVIK_SIGN_KEY)")
  return()
endif()

set(stamp "")
if(NOT sign_TIMESTAMP_URL STREQUAL "")
  set(stamp -ts "${sign_TIMESTAMP_URL}")
elseif(NOT sign_TSA_CERTS STREQUAL "" AND NOT sign_TSA_KEY STREQUAL "")
  set(stamp -TSA-certs "${sign_TSA_CERTS}" -TSA-key "${sign_TSA_KEY}")
  if(NOT sign_TSA_TIME STREQUAL "")
    list(APPEND stamp -TSA-time "${sign_TSA_TIME}")
  endif()
endif()

find_program(osslsigncode_program osslsigncode)
if(NOT osslsigncode_program)
  message(FATAL_ERROR "signing: a certificate is given but osslsigncode is not installed")
endif()

foreach(name IN LISTS NEVIK_SIGN_FILES)
  set(file "${NEVIK_SIGN_FOLDER}/${name}")
  file(REMOVE "${file}.signed")
  execute_process(
    COMMAND "${osslsigncode_program}" sign ${credentials} -h sha256 -n "${NEVIK_SIGN_DESCRIPTION}"
      ${stamp} -in "${file}" -out "${file}.signed"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    file(REMOVE "${file}.signed")
    message(FATAL_ERROR "signing ${name} failed: ${output}")
  endif()
  file(RENAME "${file}.signed" "${file}")
endforeach()
list(JOIN NEVIK_SIGN_FILES ", " signed)
if(stamp STREQUAL "")
  message(NOTICE "package signed (SHA-256, no time stamp): ${signed}")
else()
  message(NOTICE "package signed (SHA-256, time-stamped): ${signed}")
endif()
