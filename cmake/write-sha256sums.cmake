# Writes NEVIK_SUMS_FOLDER/SHA256SUMS over NEVIK_SUMS_FILES (names inside that
# folder), one "<digest>  <name>" line each, as sha256sum prints and reads it.
set(sums "")
foreach(name IN LISTS NEVIK_SUMS_FILES)
  if(NOT EXISTS "${NEVIK_SUMS_FOLDER}/${name}")
    message(FATAL_ERROR "SHA256SUMS: ${name} is not in ${NEVIK_SUMS_FOLDER}")
  endif()
  file(SHA256 "${NEVIK_SUMS_FOLDER}/${name}" digest)
  string(APPEND sums "${digest}  ${name}\n")
endforeach()
file(WRITE "${NEVIK_SUMS_FOLDER}/SHA256SUMS" "${sums}")
