# The Windows program's extras: resources, installation and the release
# archive. Included by the top-level CMakeLists.txt when building for Windows.

enable_language(RC)

# Version information and the application manifest (visual style, DPI
# awareness). windres finds the manifest through the include path.
# The manifest carries the version, so it is made beside version.h.
configure_file(src/app/tobrin.manifest.in ${TOBRIN_GENERATED_DIR}/tobrin.manifest @ONLY)
target_sources(tobrin PRIVATE src/app/tobrin.rc)
set_source_files_properties(src/app/tobrin.rc PROPERTIES
  OBJECT_DEPENDS "${TOBRIN_GENERATED_DIR}/tobrin.manifest;${TOBRIN_GENERATED_DIR}/version.h")
target_include_directories(tobrin PRIVATE $<$<COMPILE_LANGUAGE:RC>:${TOBRIN_GENERATED_DIR}>)

# The release archive, tobrin-VERSION-win64.zip: the program and a sample
# settings file, side by side (`cmake --build build-win --target package`).
install(TARGETS tobrin RUNTIME DESTINATION .)
install(FILES packaging/tobrin.ini DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tobrin)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Escapes the clipboard's text for HTML and XML source")
include(CPack)
