# The conformance kit: `cmake --build --preset windows --target
# conformance-kit` makes nevik-taskmgr-<version>-win64-conformance.zip, the
# seam's contract tests as built for Windows with the programs they start
# and run-conformance.cmd, which runs them on a real Windows:
#
#   run-conformance.cmd
#   programs\nevik-contract-tests.exe, programs\nevik-test-responder.exe
#   fixtures\nevik-version-*.exe    (the contract program finds them in
#                                    fixtures\ beside its own folder)

get_directory_property(kit_fixtures DIRECTORY ${CMAKE_SOURCE_DIR}/tests/fixtures
  BUILDSYSTEM_TARGETS)
set(kit_programs nevik-contract-tests nevik-test-responder)
set(kit_zip ${CMAKE_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}-win64-conformance.zip)
set(kit_files "")
foreach(target IN LISTS kit_programs)
  list(APPEND kit_files "programs/$<TARGET_FILE_NAME:${target}>=$<TARGET_FILE:${target}>")
endforeach()
foreach(target IN LISTS kit_fixtures)
  list(APPEND kit_files "fixtures/$<TARGET_FILE_NAME:${target}>=$<TARGET_FILE:${target}>")
endforeach()
list(APPEND kit_files run-conformance.cmd=${CMAKE_SOURCE_DIR}/tools/conformance/run-conformance.cmd)

add_custom_command(OUTPUT ${kit_zip}
  COMMAND ${CMAKE_COMMAND} "-DNEVIK_KIT_FILES=${kit_files}" -DNEVIK_KIT_ZIP=${kit_zip}
    -DNEVIK_KIT_STAGE=${CMAKE_BINARY_DIR}/conformance-kit
    -P ${CMAKE_SOURCE_DIR}/cmake/make-conformance-kit.cmake
  DEPENDS ${kit_programs} ${kit_fixtures} ${CMAKE_SOURCE_DIR}/tools/conformance/run-conformance.cmd
    ${CMAKE_SOURCE_DIR}/cmake/make-conformance-kit.cmake
  COMMENT "Conformance kit ${kit_zip}"
  VERBATIM)
add_custom_target(conformance-kit DEPENDS ${kit_zip})
