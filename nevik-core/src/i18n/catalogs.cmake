# Embeds the nine message catalogs into nevik-i18n. A CMake script turns each
# JSON file into a byte array at build time, so the cross build needs no tool
# built for the host. The order is the catalog index order.

set(NEVIK_CATALOG_TAGS zh-Hans zh-Hant en es de ja ko fr ru)
set(nevik_catalog_files)
foreach(tag ${NEVIK_CATALOG_TAGS})
  list(APPEND nevik_catalog_files ${CMAKE_CURRENT_LIST_DIR}/catalogs/${tag}.json)
endforeach()

# Commas: a list's semicolons would not survive the custom command line.
string(REPLACE ";" "," nevik_catalog_tag_list "${NEVIK_CATALOG_TAGS}")
set(nevik_catalogs_source ${CMAKE_CURRENT_BINARY_DIR}/generated/i18n/embedded_catalogs.cc)
add_custom_command(
  OUTPUT ${nevik_catalogs_source}
  COMMAND ${CMAKE_COMMAND}
    -DCATALOG_DIR=${CMAKE_CURRENT_LIST_DIR}/catalogs
    -DCATALOG_TAGS=${nevik_catalog_tag_list}
    -DOUTPUT=${nevik_catalogs_source}
    -P ${CMAKE_CURRENT_LIST_DIR}/embed_catalogs.cmake
  DEPENDS ${nevik_catalog_files} ${CMAKE_CURRENT_LIST_DIR}/embed_catalogs.cmake
  COMMENT "Embedding the message catalogs"
  VERBATIM)
target_sources(nevik-i18n PRIVATE ${nevik_catalogs_source})
