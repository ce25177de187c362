# The installed layout and the Debian package (`make deb`).
#
# The program and its self-update marker form a prefix of their own, /usr/lib/vantu (bin/vantu and
# share/io.vantu.desktop/installed): a self-update replaces that folder and nothing else. /usr/bin/vantu links to
# it; the desktop finds the entry, icons, link handler, polkit action, search provider and metadata in /usr/share.
# A desktop looks for entries, icons, actions and bus services under /usr/share: the default prefix is /usr.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "where `cmake --install` puts the application" FORCE)
endif()
include(GNUInstallDirs)

set(VANTU_ID io.vantu.desktop)
set(VANTU_APP_PREFIX lib/vantu)
set(VANTU_INSTALLED_EXE ${CMAKE_INSTALL_PREFIX}/${VANTU_APP_PREFIX}/bin/vantu)

if(TARGET vantu)
  install(TARGETS vantu vantu-launch RUNTIME DESTINATION ${VANTU_APP_PREFIX}/bin)
  # The modules of the services loaded when first used, where the program looks for them: <prefix>/lib.
  install(TARGETS vantu-text-recognition vantu-calendar vantu-audio LIBRARY DESTINATION ${VANTU_APP_PREFIX}/lib)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/package/installed "")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/installed DESTINATION ${VANTU_APP_PREFIX}/share/${VANTU_ID})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/package/bin)
  file(CREATE_LINK ../${VANTU_APP_PREFIX}/bin/vantu ${CMAKE_CURRENT_BINARY_DIR}/package/bin/vantu SYMBOLIC)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/bin/vantu DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The desktop entry names the program by its place on PATH.
file(READ ${PROJECT_SOURCE_DIR}/scripts/${VANTU_ID}.desktop.in _entry)
string(REPLACE "@EXEC@" "vantu" _entry "${_entry}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/package/${VANTU_ID}.desktop "${_entry}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/${VANTU_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

install(DIRECTORY ${VANTU_ICON_THEME}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES share/polkit-1/actions/${VANTU_ID}.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
install(FILES scripts/${VANTU_ID}.search-provider.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/search-providers)
configure_file(share/dbus-1/${VANTU_ID}.SearchProvider.service.in package/${VANTU_ID}.SearchProvider.service @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/${VANTU_ID}.SearchProvider.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services)
configure_file(share/metainfo/${VANTU_ID}.metainfo.xml package/${VANTU_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/${VANTU_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# What Debian asks of every package: the copyright file and a compressed changelog.
configure_file(share/doc/changelog package/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz
  COMMAND gzip -n -9 -c ${CMAKE_CURRENT_BINARY_DIR}/package/changelog > ${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/package/changelog)

configure_file(share/doc/vantu.1 package/vantu.1 @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/package/vantu.1.gz
  COMMAND gzip -n -9 -c ${CMAKE_CURRENT_BINARY_DIR}/package/vantu.1 > ${CMAKE_CURRENT_BINARY_DIR}/package/vantu.1.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/package/vantu.1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/vantu.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES share/doc/copyright ${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantu-desktop)
add_custom_target(vantu_package_docs ALL
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz ${CMAKE_CURRENT_BINARY_DIR}/package/vantu.1.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantu-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "the vantu team <team@vantu.io>")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "desktop companion for the vantu service of AI agents
vantu hosts the service's web console in its own windows and adds a
command palette and a quick launcher on global shortcuts, clipboard
history, screen captures with text recognition, call and work islands,
a metrics gadget, notifications and sign-in through the browser.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs the application starts: opening links (xdg-utils), the done sound (pulseaudio-utils), screen captures
# (maim) and the text of a region (tesseract's Korean and English data) are part of what it does on every desktop;
# the keyring, the notification server and the portals come with the desktop itself.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, pulseaudio-utils, maim, tesseract-ocr-kor, tesseract-ocr-eng")
# The keyring for the sign-in, the sound theme of the done sound, the portal for captures on Wayland, Korean
# glyphs, and polkit for the owner check: each degrades one feature when missing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring, sound-theme-freedesktop, xdg-desktop-portal, fonts-noto-cjk, polkitd")
# The desktop's file index for the palette's file search; the status-icon extension for GNOME's top bar.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tracker, gnome-shell-extension-appindicator")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
