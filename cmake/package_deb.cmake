# Installing on Linux, and the Debian package (cpack).
#
# cmake --install puts tobrin and its X11 selection owner in bin/ (tobrin
# looks for the owner beside itself) and the README and a sample tobrin.ini
# in the documentation folder.

include(GNUInstallDirs)

install(TARGETS tobrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tobrin-clipboard-owner)
  install(TARGETS tobrin-clipboard-owner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES README.md packaging/tobrin.ini DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(cmake/man.cmake)
tobrin_man_page(tobrin 1)
tobrin_man_page(tobrin.ini 5)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tobrin)
set(CPACK_PACKAGE_VENDOR "tobrin")
set(CPACK_PACKAGE_CONTACT "tobrin developers <tobrin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "rewrites the clipboard's text for pasting into HTML or XML source")
set(CPACK_PACKAGE_DESCRIPTION "tobrin escapes the markup characters of the text on the \
clipboard, breaks up comment delimiters, replaces line breaks and tabs, puts the result back \
and reports in a message box. Bind it to a hotkey. Works with X11 and Wayland.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TOBRIN_HOME_PAGE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries it links (libX11, libstdc++, libc) as dpkg-shlibdeps finds
# them; the programs it runs are recommended: zenity (or kdialog, used on
# KDE) for its boxes and wl-clipboard for the Wayland clipboard. Without
# either box program, boxes become
# notifications (libnotify-bin) or lines on standard error.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog, wl-clipboard")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libnotify-bin")
include(CPack)
