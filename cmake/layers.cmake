# One library per source folder, so that an include against the arrows does
# not compile. Each library's include root in the build tree shows its own
# folder alone, spelled as the sources spell it ("admin/launch.h"); a library
# sees the folders it links and no others.

set(NEVIK_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

function(nevik_folder_target out folder)
  string(REPLACE "/" "-" name "nevik-${folder}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# True when a folder below DIR holds sources, so it is a library of its own.
function(nevik_holds_libraries out dir)
  file(GLOB_RECURSE all LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*.h ${dir}/*.cc)
  set(${out} FALSE PARENT_SCOPE)
  foreach(file ${all})
    if(file MATCHES "/")
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# DEST shows SOURCE: one link to the whole folder when nothing below it is a
# library of its own, else a link for each entry, leaving those libraries out.
function(nevik_link_folder source dest)
  nevik_holds_libraries(nested ${source})
  if(NOT nested)
    get_filename_component(parent ${dest} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${source} ${dest} SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY ${dest})
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${source} ${source}/*)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${source}/${entry})
      file(GLOB own LIST_DIRECTORIES false ${source}/${entry}/*.h ${source}/${entry}/*.cc)
      if(NOT own)
        # Only folders of libraries below, each with its own root.
        nevik_link_folder(${source}/${entry} ${dest}/${entry})
      endif()
    else()
      file(CREATE_LINK ${source}/${entry} ${dest}/${entry} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# The include root of library NAME showing ROOT/FOLDER as FOLDER.
function(nevik_include_root out name root folder)
  set(include_root ${NEVIK_INCLUDE_ROOTS}/${name})
  # Links are removed, never followed.
  file(REMOVE_RECURSE ${include_root})
  nevik_link_folder(${root}/${folder} ${include_root}/${folder})
  set(${out} ${include_root} PARENT_SCOPE)
endfunction()

# At build time, before NAME compiles: no include in DIR may be found beside
# the including file, as the compiler looks there before any include root.
function(nevik_check_includes name dir)
  file(GLOB checked CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cc ${dir}/*.inc)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}-includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DSTAMP=${stamp}
      -P ${CMAKE_SOURCE_DIR}/cmake/check-includes.cmake
    DEPENDS ${checked} ${CMAKE_SOURCE_DIR}/cmake/check-includes.cmake
    COMMENT "Checking the includes of ${name}"
    VERBATIM)
  add_custom_target(${name}-includes DEPENDS ${stamp})
  add_dependencies(${name} ${name}-includes)
endfunction()

# nevik_folder_library(ROOT FOLDER [LINKS FOLDER...]): the library of the
# sources in ROOT/FOLDER itself (not below), named after the folder
# (taskmgr/entrypoints/start is nevik-taskmgr-entrypoints-start), linking the
# folders after LINKS and the bottom folders. A folder without sources is an
# INTERFACE library.
function(nevik_folder_library root folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LINKS")
  nevik_folder_target(name ${folder})
  set(dir ${root}/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cc)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  nevik_include_root(include_root ${name} ${root} ${folder})
  target_include_directories(${name} ${scope} ${include_root})
  get_property(bottom GLOBAL PROPERTY NEVIK_BOTTOM_LIBRARIES)
  list(REMOVE_ITEM bottom ${name})
  set(links)
  foreach(link ${arg_LINKS})
    nevik_folder_target(target ${link})
    if(NOT TARGET ${target})
      message(FATAL_ERROR "${folder} links ${link}, which has no library yet")
    endif()
    list(APPEND links ${target})
  endforeach()
  target_link_libraries(${name} ${scope} nevik_options ${bottom} ${links})
  nevik_check_includes(${name} ${dir})
  set_property(GLOBAL APPEND PROPERTY NEVIK_FOLDERS_${root} ${folder})
  set_property(GLOBAL APPEND PROPERTY NEVIK_LIBRARIES_${root} ${name})
endfunction()

# Folders at the very bottom: they link nothing, and every other folder
# library links them.
function(nevik_bottom_folders root)
  foreach(folder ${ARGN})
    nevik_folder_library(${root} ${folder})
    nevik_folder_target(name ${folder})
    set_property(GLOBAL APPEND PROPERTY NEVIK_BOTTOM_LIBRARIES ${name})
  endforeach()
endfunction()

# NAME links every folder library of ROOT, for what uses all of it (tests,
# fuzzers); and every folder of ROOT that holds sources must be a library,
# so that none is left out of the build or of the arrows.
function(nevik_folder_set name root)
  get_property(folders GLOBAL PROPERTY NEVIK_FOLDERS_${root})
  file(GLOB_RECURSE all LIST_DIRECTORIES false RELATIVE ${root}
    CONFIGURE_DEPENDS ${root}/*.h ${root}/*.cc)
  foreach(file ${all})
    get_filename_component(folder ${file} DIRECTORY)
    if(NOT folder IN_LIST folders)
      message(FATAL_ERROR "${root}/${file}: the folder ${folder} has no library")
    endif()
  endforeach()
  get_property(libraries GLOBAL PROPERTY NEVIK_LIBRARIES_${root})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${libraries})
endfunction()

# LIBRARY (os-sim, os-win32) shows its own source folder, SOURCE, under its
# name, as its sources spell it ("os-sim/sim_windows.h").
function(nevik_own_include_root library source)
  get_filename_component(parent ${source} DIRECTORY)
  nevik_include_root(include_root ${library} ${parent} ${library})
  target_include_directories(${library} PUBLIC ${include_root})
  nevik_check_includes(${library} ${source})
endfunction()
