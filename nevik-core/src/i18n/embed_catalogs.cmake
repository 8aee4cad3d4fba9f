# cmake -DCATALOG_DIR=... -DCATALOG_TAGS=a,b,... -DOUTPUT=... -P embed_catalogs.cmake
# Writes a C++ source that defines embedded_catalog_documents() with each
# catalog's bytes, unchanged, in the order of CATALOG_TAGS.

string(REPLACE "," ";" tags "${CATALOG_TAGS}")
set(arrays "")
set(views "")
set(index 0)
foreach(tag ${tags})
  set(file ${CATALOG_DIR}/${tag}.json)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "message catalog missing: ${file}")
  endif()
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # 24 bytes (48 hexadecimal digits) a line.
  string(REGEX REPLACE "(................................................)" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "// ${tag}.json\nconstexpr unsigned char catalog_${index}[] = {\n${bytes}0};\n\n")
  string(APPEND views "      std::string_view(reinterpret_cast<const char*>(catalog_${index}), ${size}),\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT} "// Generated from nevik-core/src/i18n/catalogs/*.json at build time.\n\
#include \"i18n/catalog.h\"\n\
\n\
namespace nevik::i18n {\n\
namespace {\n\
\n\
${arrays}\
}  // namespace\n\
\n\
const CatalogDocuments& embedded_catalog_documents() {\n\
  static const CatalogDocuments documents{\n\
${views}\
  };\n\
  return documents;\n\
}\n\
\n\
}  // namespace nevik::i18n\n")
