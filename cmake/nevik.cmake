# Shared compile settings for every target of the project.

# nlohmann/json is header-only; the cross build must never see the host's
# /usr/include (glibc would shadow mingw), so the headers are copied into a
# folder that holds nothing else.
find_path(NEVIK_NLOHMANN_ROOT nlohmann/json.hpp
  PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(NEVIK_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
if(NOT EXISTS ${NEVIK_THIRD_PARTY_INCLUDE}/nlohmann/json.hpp)
  file(COPY ${NEVIK_NLOHMANN_ROOT}/nlohmann DESTINATION ${NEVIK_THIRD_PARTY_INCLUDE})
endif()

add_library(nevik_options INTERFACE)
# C++ only: the Windows programs also compile resource scripts, whose
# compiler takes none of these.
target_compile_options(nevik_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion>)
if(NEVIK_WARNINGS_AS_ERRORS)
  target_compile_options(nevik_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()
if(NEVIK_SANITIZE)
  target_compile_options(nevik_options INTERFACE -fsanitize=address,undefined
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(nevik_options INTERFACE -fsanitize=address,undefined)
endif()
if(NEVIK_FUZZ)
  # The libraries carry coverage too, so the fuzzers can steer into them.
  target_compile_options(nevik_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-omit-frame-pointer)
  target_link_options(nevik_options INTERFACE -fsanitize=address,undefined)
endif()
if(WIN32)
  # A static libstdc++ with C++23 defines type_info::operator== twice; nothing
  # here needs RTTI.
  target_compile_options(nevik_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
  # No build folder in the programs (__FILE__ and the like), so builds of one
  # commit in two places give the same bytes.
  target_compile_options(nevik_options INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>)
  target_compile_definitions(nevik_options INTERFACE UNICODE _UNICODE
    WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000000)
  # Every program: nothing of the toolchain loaded from the program's folder
  # (static runtime), ASLR with high-entropy addresses, no executable data,
  # and no link time stamp, so one commit always gives the same bytes.
  target_link_options(nevik_options INTERFACE -static
    -Wl,--dynamicbase,--high-entropy-va,--nxcompat,--no-insert-timestamp)
  # Shipped programs carry no symbols: the toolchain's static libraries bring
  # debug sections that Windows would map at every start.
  target_link_options(nevik_options INTERFACE $<$<CONFIG:Release>:-s>)
endif()

# Adds a static library made of every .cc file under DIR (os-sim, os-win32).
function(nevik_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cc)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC nevik_options)
endfunction()

if(WIN32)
  set(NEVIK_PROGRAM_RESOURCES ${CMAKE_SOURCE_DIR}/os-win32/resources)

  # A Windows program of the product: GUI subsystem with the Unicode entry
  # (wWinMain), its version resource and its application manifest. The
  # arguments after the name are its sources.
  function(nevik_windows_program name description)
    set(NEVIK_PROGRAM ${name})
    set(NEVIK_DESCRIPTION ${description})
    set(NEVIK_MANIFEST ${NEVIK_PROGRAM_RESOURCES}/program.manifest)
    configure_file(${NEVIK_PROGRAM_RESOURCES}/program.rc.in
      ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
    add_executable(${name} ${ARGN} ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
    set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc APPEND PROPERTY
      OBJECT_DEPENDS ${NEVIK_MANIFEST})
    target_link_options(${name} PRIVATE -mwindows -municode)
  endfunction()
endif()
