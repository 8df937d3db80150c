# Installing on Linux, and the Debian package (cpack).
#
# cmake --install puts tobrin and its X11 selection owner in bin/ (tobrin
# looks for the owner beside itself); the README with its pages (docs/, as
# in the sources, so that the README's links lead to them), the licence and a
# sample tobrin.ini in the documentation folder (never into a user's folder);
# the manual pages; the desktop entry and the icon. The package holds the same,
# stripped, with Debian's copyright file and changelog beside them.
# scripts/package-deb.sh builds the package to ship: the Release build with
# Debian's hardening flags.

include(GNUInstallDirs)

install(TARGETS tobrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tobrin-clipboard-owner)
  install(TARGETS tobrin-clipboard-owner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES README.md LICENSE packaging/tobrin.ini DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/settings.md docs/linux.md docs/folder-desktop.md docs/filter.md docs/windows.md
              docs/performance.md docs/development.md docs/report-box.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES packaging/linux/tobrin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/icons/tobrin.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

include(cmake/man.cmake)
tobrin_man_page(tobrin 1)
tobrin_man_page(tobrin.ini 5)
tobrin_man_page(tobrin-filter 1)
if(TARGET tobrin-clipboard-owner)
  tobrin_man_page(tobrin-clipboard-owner 1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tobrin)
set(CPACK_PACKAGE_VENDOR "tobrin")
set(CPACK_PACKAGE_CONTACT "tobrin developers <tobrin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "rewrites the clipboard's text for pasting into HTML or XML source")
# The long description, after the summary: one line of the package's
# description for each line here (each within 80 columns); "." is a
# paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tobrin escapes the markup characters of the text on the clipboard, breaks
up comment delimiters, replaces line breaks and tabs, puts the result back
and reports in a message box. Bind it to a hotkey: copy, press the key,
paste.
.
It works on the X11 and the Wayland clipboard.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TOBRIN_HOME_PAGE}")
# The Debian revision of this upstream version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES ON)
# The libraries it links (libX11, libstdc++, libc) as dpkg-shlibdeps finds
# them; the programs it runs are recommended: zenity (or kdialog, used on
# KDE) for its boxes and wl-clipboard for the Wayland clipboard. Without
# either box program, boxes become
# notifications (libnotify-bin) or lines on standard error.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog, wl-clipboard")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libnotify-bin")

# The copyright file, the changelog and the lintian overrides go into the
# package only: they are added to what cpack installed, just before it packs
# it, and the binaries lose the sections Debian's strip removes too.
include(cmake/debian_files.cmake)
tobrin_debian_files("${CPACK_PACKAGE_CONTACT}" ${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_TOBRIN_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
set(CPACK_TOBRIN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TOBRIN_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_TOBRIN_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_TOBRIN_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_docs.cmake)
include(CPack)
