# The Windows program's extras and the release: resources (version
# information, manifest, icon), the stripped release build, the ZIP with its
# scoop manifest, and the MSI. Included by the top-level CMakeLists.txt when
# building for Windows.
#
#   cmake --build build-win                    # tobrin.exe and the MSI
#   cmake --build build-win --target package   # the ZIP and tobrin.json

enable_language(RC)

# tobrin.exe's icon is drawn with these: without them the program would go
# out without one, so the Windows build requires them.
find_program(TOBRIN_RSVG_CONVERT rsvg-convert)
find_program(TOBRIN_ICOTOOL icotool)
if(NOT TOBRIN_RSVG_CONVERT OR NOT TOBRIN_ICOTOOL)
  message(FATAL_ERROR "The Windows build draws tobrin.exe's icon with rsvg-convert and icotool: "
                      "install the Debian packages librsvg2-bin and icoutils")
endif()

# The copyright line of LICENSE, for the version information: one holder and
# year for both.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE TOBRIN_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT TOBRIN_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line starting with \"Copyright \"")
endif()
file(CONFIGURE OUTPUT ${TOBRIN_GENERATED_DIR}/copyright.h CONTENT
     "// The copyright line of LICENSE, made by cmake/windows.cmake.\n#pragma once\n\
#define TOBRIN_LEGAL_COPYRIGHT \"@TOBRIN_COPYRIGHT@ (MIT licence)\"\n" @ONLY)

# tobrin.ico: the drawing at 16, 24, 32, 48 and 256 pixels, the largest
# kept as PNG (as Windows Vista and later read it).
set(TOBRIN_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/icons/tobrin.svg)
set(TOBRIN_ICO ${TOBRIN_GENERATED_DIR}/tobrin.ico)
set(_pngs)
set(_raw)
foreach(size 16 24 32 48 256)
  set(png ${TOBRIN_GENERATED_DIR}/icon/tobrin-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOBRIN_GENERATED_DIR}/icon
    COMMAND ${TOBRIN_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${TOBRIN_ICON_SVG}
    DEPENDS ${TOBRIN_ICON_SVG} VERBATIM)
  if(size EQUAL 256)
    list(APPEND _raw -r ${png})
  else()
    list(APPEND _pngs ${png})
  endif()
  list(APPEND _icon_deps ${png})
endforeach()
add_custom_command(OUTPUT ${TOBRIN_ICO}
  COMMAND ${TOBRIN_ICOTOOL} -c -o ${TOBRIN_ICO} ${_pngs} ${_raw}
  DEPENDS ${_icon_deps} VERBATIM)
add_custom_target(tobrin_icon DEPENDS ${TOBRIN_ICO})
add_dependencies(tobrin tobrin_icon)

# Version information, the application manifest and the icon. windres finds
# the manifest, the icon and the headers through the include path. The
# manifest carries the version, so it is made beside version.h.
configure_file(src/main/tobrin.manifest.in ${TOBRIN_GENERATED_DIR}/tobrin.manifest @ONLY)
target_sources(tobrin PRIVATE src/main/tobrin.rc)
set_source_files_properties(src/main/tobrin.rc PROPERTIES
  OBJECT_DEPENDS "${TOBRIN_GENERATED_DIR}/tobrin.manifest;${TOBRIN_GENERATED_DIR}/version.h;\
${TOBRIN_GENERATED_DIR}/copyright.h;${TOBRIN_ICO}")
target_include_directories(tobrin PRIVATE $<$<COMPILE_LANGUAGE:RC>:${TOBRIN_GENERATED_DIR}>)

# The release documents, in Windows' plain text: README.txt, the section of
# docs/windows.md for Windows users, LICENSE.txt and the sample settings
# tobrin.ini.
set(TOBRIN_RELEASE_DIR ${PROJECT_BINARY_DIR}/release)
set(TOBRIN_RELEASE_DOCUMENTS ${TOBRIN_RELEASE_DIR}/README.txt ${TOBRIN_RELEASE_DIR}/LICENSE.txt
    ${TOBRIN_RELEASE_DIR}/tobrin.ini)
add_custom_command(OUTPUT ${TOBRIN_RELEASE_DOCUMENTS}
  COMMAND ${CMAKE_COMMAND} -DPAGE=${PROJECT_SOURCE_DIR}/docs/windows.md
          -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DSETTINGS=${PROJECT_SOURCE_DIR}/packaging/tobrin.ini
          -DOUT=${TOBRIN_RELEASE_DIR} -DVERSION=${PROJECT_VERSION} -DHOME_PAGE=${TOBRIN_HOME_PAGE}
          -P ${PROJECT_SOURCE_DIR}/packaging/windows/documents.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/windows.md ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/packaging/tobrin.ini
          ${PROJECT_SOURCE_DIR}/packaging/windows/documents.cmake
  VERBATIM)
add_custom_target(release_documents ALL DEPENDS ${TOBRIN_RELEASE_DOCUMENTS})

# tobrin_windows_program(TARGET): a program of the release, installed into
# the root of the ZIP and into the MSI's folder. A release program carries no
# symbols: a quarter of the size.
function(tobrin_windows_program target)
  target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
  install(TARGETS ${target} RUNTIME DESTINATION .)
  set_property(GLOBAL APPEND PROPERTY TOBRIN_WINDOWS_PROGRAMS ${target})
endfunction()

tobrin_windows_program(tobrin)
install(FILES ${TOBRIN_RELEASE_DOCUMENTS} DESTINATION .)

# The release archive, tobrin-VERSION-win64.zip, and beside it the scoop
# manifest tobrin.json that installs it from TOBRIN_DOWNLOAD_URL.
set(TOBRIN_DOWNLOAD_URL "${TOBRIN_HOME_PAGE}download/" CACHE STRING
    "Address of the folder the release files are downloaded from (for the scoop manifest)")
tobrin_check_url(TOBRIN_DOWNLOAD_URL)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tobrin)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Escapes the clipboard's text for HTML and XML source")
set(CPACK_TOBRIN_DOWNLOAD_URL "${TOBRIN_DOWNLOAD_URL}")
set(CPACK_TOBRIN_HOME_PAGE "${TOBRIN_HOME_PAGE}")
set(CPACK_TOBRIN_SCOOP_TEMPLATE ${PROJECT_SOURCE_DIR}/packaging/scoop/tobrin.json.in)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/scoop/manifest.cmake)
include(CPack)

# The MSI, tobrin-VERSION-win64.msi: a per-user install of the release's
# files into %LOCALAPPDATA%\Programs\tobrin with three Start-menu shortcuts,
# keys Ctrl+Alt+H, Ctrl+Alt+Shift+H and Ctrl+Alt+Shift+U. Built with wixl and msibuild (Debian's wixl and
# msitools); without them the build says so and makes no MSI.
find_program(TOBRIN_WIXL wixl)
find_program(TOBRIN_MSIBUILD msibuild)
# TOBRIN_MSI_NEXT is the same files under the next patch number, for the
# upgrade test.
if(TOBRIN_WIXL AND TOBRIN_MSIBUILD)
  set(TOBRIN_MSI ${PROJECT_BINARY_DIR}/tobrin-${PROJECT_VERSION}-win64.msi)
  set(TOBRIN_MSI_NEXT ${PROJECT_BINARY_DIR}/msi/tobrin-next-win64.msi)
  math(EXPR _next_patch "${PROJECT_VERSION_PATCH} + 1")
  set(TOBRIN_MSI_NEXT_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${_next_patch})
else()
  message(STATUS "wixl or msibuild not found (wixl, msitools): building no MSI")
  set(TOBRIN_MSI "")
  set(TOBRIN_MSI_NEXT "")
  set(TOBRIN_MSI_NEXT_VERSION "")
endif()

# tobrin_msi(MSI VERSION TARGET): builds the MSI of the files gathered by
# msi_files, with VERSION as the product's version, by the target TARGET
# (built with everything else). Each version is a product of its own (its
# product code is made from the version); all share one upgrade code, so
# that a newer one replaces an older one.
function(tobrin_msi msi version target)
  string(UUID product_code NAMESPACE 4a3f6c1e-2b7d-5e90-8c14-7d2e9b0a6f53
         NAME "tobrin ${version}" TYPE SHA1 UPPER)
  set(wxs ${PROJECT_SOURCE_DIR}/packaging/windows/tobrin.wxs)
  # Hot keys: the modifiers in the high byte, HOTKEYF_CONTROL | HOTKEYF_ALT
  # (0x06), with HOTKEYF_SHIFT 0x07; the virtual key in the low one: 1608 is
  # 0x0648, Ctrl+Alt+H; 1864 0x0748, Ctrl+Alt+Shift+H; 1877 0x0755,
  # Ctrl+Alt+Shift+U. Component attributes 144:
  # msidbComponentAttributesPermanent (16) and
  # msidbComponentAttributesNeverOverwrite (128); wixl writes neither column.
  add_custom_command(OUTPUT ${msi}
    COMMAND ${TOBRIN_WIXL} -a x64 -D Version=${version} -D ProductCode=${product_code}
            -D HomePage=${TOBRIN_HOME_PAGE} -o ${msi}.tmp ${wxs} ${TOBRIN_MSI_DIR}/files.wxs
    COMMAND ${TOBRIN_MSIBUILD} ${msi}.tmp
            -q "UPDATE Shortcut SET Hotkey = 1608 WHERE Shortcut = 'tobrin'"
            -q "UPDATE Shortcut SET Hotkey = 1864 WHERE Shortcut = 'tobrin_non_ascii'"
            -q "UPDATE Shortcut SET Hotkey = 1877 WHERE Shortcut = 'tobrin_unrepresentable'"
            -q "UPDATE Component SET Attributes = 144 WHERE Component = 'settings'"
    COMMAND ${CMAKE_COMMAND} -E rename ${msi}.tmp ${msi}
    # wixl takes the files' names relative to its working folder only.
    WORKING_DIRECTORY ${TOBRIN_MSI_DIR}/files
    DEPENDS ${wxs} ${TOBRIN_MSI_DIR}/files.stamp
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${msi})
  add_dependencies(${target} msi_files)
endfunction()

# The MSI's files: the programs declared by tobrin_windows_program(), one
# component each in files.wxs, the documents likewise, the sample settings
# and the icon, gathered into one folder. Made once every directory has
# declared its programs: at the end of the top-level directory.
set(TOBRIN_MSI_DIR ${PROJECT_BINARY_DIR}/msi)
function(tobrin_msi_files)
  get_property(programs GLOBAL PROPERTY TOBRIN_WINDOWS_PROGRAMS)
  set(names)
  set(sources)
  foreach(program IN LISTS programs)
    list(APPEND names ${program}.exe)
    list(APPEND sources $<TARGET_FILE:${program}>)
  endforeach()
  list(APPEND names README.txt LICENSE.txt)
  list(APPEND sources ${TOBRIN_RELEASE_DIR}/README.txt ${TOBRIN_RELEASE_DIR}/LICENSE.txt)

  set(xml "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<!-- The files of the MSI's folder, made by cmake/windows.cmake. -->
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Fragment>
    <ComponentGroup Id=\"files\" Directory=\"INSTALLDIR\">
")
  foreach(name IN LISTS names)
    # One component GUID per file name, the same in every version.
    string(UUID guid NAMESPACE 4a3f6c1e-2b7d-5e90-8c14-7d2e9b0a6f53 NAME "component ${name}"
           TYPE SHA1 UPPER)
    string(APPEND xml "      <Component Id=\"${name}\" Guid=\"${guid}\">
        <File Id=\"${name}\" Name=\"${name}\" Source=\"${name}\" KeyPath=\"yes\"/>
      </Component>
")
  endforeach()
  string(APPEND xml "    </ComponentGroup>
  </Fragment>
</Wix>
")
  file(WRITE ${TOBRIN_MSI_DIR}/files.wxs "${xml}")

  # The files of the ZIP, for its check: the same programs and documents and
  # the sample settings.
  set(listing ${names} tobrin.ini)
  list(SORT listing)
  string(REPLACE ";" "\n" listing "${listing}")
  file(WRITE ${PROJECT_BINARY_DIR}/release-files.txt "${listing}\n")

  if(NOT TOBRIN_MSI)
    return()
  endif()
  add_custom_command(OUTPUT ${TOBRIN_MSI_DIR}/files.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${TOBRIN_MSI_DIR}/files
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOBRIN_MSI_DIR}/files
    COMMAND ${CMAKE_COMMAND} -E copy ${sources} ${TOBRIN_RELEASE_DIR}/tobrin.ini
            ${TOBRIN_ICO} ${TOBRIN_MSI_DIR}/files
    COMMAND ${CMAKE_COMMAND} -E touch ${TOBRIN_MSI_DIR}/files.stamp
    DEPENDS ${programs} ${sources} ${TOBRIN_RELEASE_DIR}/tobrin.ini ${TOBRIN_ICO}
            ${TOBRIN_MSI_DIR}/files.wxs
    VERBATIM)
  add_custom_target(msi_files DEPENDS ${TOBRIN_MSI_DIR}/files.stamp)
  # The icon and the documents are made by targets of their own.
  add_dependencies(msi_files tobrin_icon release_documents ${programs})

  tobrin_msi(${TOBRIN_MSI} ${PROJECT_VERSION} msi)
  if(TOBRIN_BUILD_TESTS)
    tobrin_msi(${TOBRIN_MSI_NEXT} ${TOBRIN_MSI_NEXT_VERSION} msi_next)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tobrin_msi_files)
