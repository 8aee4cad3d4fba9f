# cmake -DDIR=... -DSTAMP=... -P check-includes.cmake
# A quoted include is looked up beside the including file first, before any
# include root: "../util/x.h" or "image/x.h" found there would reach a folder
# the library does not link. Every include is spelled from its folder's
# name, so none may be found beside the file that includes it.

file(GLOB files ${DIR}/*.h ${DIR}/*.cc ${DIR}/*.inc)
set(faults)
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    if(included MATCHES "(^|/)\\.\\.?(/|$)" OR EXISTS ${DIR}/${included})
      list(APPEND faults "${file}: #include \"${included}\" is found beside the including file, past the include roots: spell it from its folder, as in \"admin/launch.h\"")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
file(TOUCH ${STAMP})
