# The Linux package (cpack -G DEB): the program, its desktop entry, icons in the
# hicolor theme, AppStream metainfo and the manual page. Run by scripts/package-linux.
include(GNUInstallDirs)
set(VORLA_RESOURCES ${PROJECT_SOURCE_DIR}/resources)

install(TARGETS VorlaTodo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VORLA_RESOURCES}/app.vorlatodo.VorlaTodo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VORLA_RESOURCES}/app.vorlatodo.VorlaTodo.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${VORLA_RESOURCES}/icons/vorlatodo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME vorlatodo.png)
endforeach()
install(FILES ${VORLA_RESOURCES}/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME vorlatodo.svg)

add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/VorlaTodo.1.gz
  COMMAND gzip -9n -c ${VORLA_RESOURCES}/VorlaTodo.1 > ${CMAKE_BINARY_DIR}/VorlaTodo.1.gz
  DEPENDS ${VORLA_RESOURCES}/VorlaTodo.1 VERBATIM)
add_custom_target(vorla_manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/VorlaTodo.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/VorlaTodo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlatodo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_VENDOR "The VorlaTodo developers")
set(CPACK_PACKAGE_CONTACT "The VorlaTodo developers <dev@vorla.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Your Vorla to-do list in the notification area")
set(CPACK_PACKAGE_DESCRIPTION
    "A small desktop client for the Vorla to-do service: it signs in, keeps several accounts,
shows the open items as cards, adds items from plain words and lives in the notification area.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # vorlatodo_1.0.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vorla.app)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the font the theme puts
# in place of Segoe UI, a keyring for the accounts key (else a key file), and
# Qt's Wayland windows (X11 comes with Qt's GUI library).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-open-sans, gnome-keyring, qt6-wayland")
set(CPACK_STRIP_FILES ON)
include(CPack)
