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
target_compile_options(nevik_options INTERFACE -Wall -Wextra -Wshadow -Wconversion
  -Wno-sign-conversion)
if(NEVIK_WARNINGS_AS_ERRORS)
  target_compile_options(nevik_options INTERFACE -Werror)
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
  target_compile_options(nevik_options INTERFACE -fno-rtti)
  target_compile_definitions(nevik_options INTERFACE UNICODE _UNICODE
    WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000000)
endif()

# Adds a static library made of every .cc file under DIR.
function(nevik_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cc)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC nevik_options)
endfunction()
