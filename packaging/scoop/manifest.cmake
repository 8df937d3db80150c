# Run by CPack once it has made the release ZIP (CPACK_POST_BUILD_SCRIPTS):
# writes the scoop manifest tobrin.json beside it, from tobrin.json.in, with
# the ZIP's address and SHA-256.

set(zip "")
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  if(file MATCHES "\\.zip$")
    set(zip "${file}")
  endif()
endforeach()
if(NOT zip)
  message(FATAL_ERROR "no ZIP among the packages made: ${CPACK_PACKAGE_FILES}")
endif()

# The ZIP is still in CPack's own folder; it is copied into the package
# folder afterwards, where the manifest goes.
set(folder "${CPACK_PACKAGE_DIRECTORY}")
get_filename_component(name "${zip}" NAME)
file(SHA256 "${zip}" HASH)
set(VERSION "${CPACK_PACKAGE_VERSION}")
set(HOME_PAGE "${CPACK_TOBRIN_HOME_PAGE}")
set(URL "${CPACK_TOBRIN_DOWNLOAD_URL}")
if(NOT URL MATCHES "/$")
  string(APPEND URL "/")
endif()
string(APPEND URL "${name}")
configure_file("${CPACK_TOBRIN_SCOOP_TEMPLATE}" "${folder}/tobrin.json" @ONLY)
message(STATUS "scoop manifest: ${folder}/tobrin.json")
