# The Linux package's files, installed under CMAKE_INSTALL_PREFIX (/usr for the
# package): the program, its desktop entry, icons in the hicolor theme, AppStream
# metainfo, the manual page and the Debian documents. scripts/package-linux
# stages them with `cmake --install` and makes the .deb with dpkg-deb.
include(GNUInstallDirs)
set(VORLA_RESOURCES ${PROJECT_SOURCE_DIR}/resources)
# The day this version was released: the metainfo's release, the manual page's
# date and the Debian changelog's entry.
set(VORLA_RELEASE_DATE 2026-12-15)
set(VORLA_DEBIAN_REVISION 1)
set(VORLA_DEB_VERSION ${VORLA_VERSION_SHORT}-${VORLA_DEBIAN_REVISION})
set(VORLA_DOC ${CMAKE_INSTALL_DATADIR}/doc/vorlatodo)
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ ${VORLA_RELEASE_DATE})
set(_months January February March April May June July August September October November
    December)
math(EXPR _month "${CMAKE_MATCH_2} - 1")
list(GET _months ${_month} _month_name)
set(VORLA_RELEASE_MONTH "${_month_name} ${CMAKE_MATCH_1}")
# RFC 5322 date for the changelog (the weekday comes from the calendar via date(1)).
execute_process(COMMAND env LC_ALL=C date -u -R -d "${VORLA_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE VORLA_RELEASE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)

# A screenshot's size from its PNG header, as the metainfo's width/height attributes.
function(vorla_png_size file out)
  if(NOT EXISTS ${file})
    message(WARNING "${file} is missing: run scripts/screenshots --package")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  file(READ ${file} header OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING ${header} 0 8 w)
  string(SUBSTRING ${header} 8 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  set(${out} "width=\"${w}\" height=\"${h}\"" PARENT_SCOPE)
endfunction()
set(VORLA_SHOTS ${VORLA_RESOURCES}/screenshots)
vorla_png_size(${VORLA_SHOTS}/main.png VORLA_SHOT_MAIN_SIZE)
vorla_png_size(${VORLA_SHOTS}/chat.png VORLA_SHOT_CHAT_SIZE)
vorla_png_size(${VORLA_SHOTS}/sign-in.png VORLA_SHOT_SIGNIN_SIZE)

set(VORLA_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
configure_file(${VORLA_RESOURCES}/app.vorlatodo.VorlaTodo.metainfo.xml.in
               ${VORLA_PACKAGE_DIR}/app.vorlatodo.VorlaTodo.metainfo.xml @ONLY)
configure_file(${VORLA_RESOURCES}/vorlatodo.1.in ${VORLA_PACKAGE_DIR}/vorlatodo.1 @ONLY)
configure_file(${VORLA_RESOURCES}/changelog.Debian.in ${VORLA_PACKAGE_DIR}/changelog.Debian
               @ONLY)
foreach(doc vorlatodo.1 changelog.Debian)
  add_custom_command(OUTPUT ${VORLA_PACKAGE_DIR}/${doc}.gz
    COMMAND gzip -9n -c ${VORLA_PACKAGE_DIR}/${doc} > ${VORLA_PACKAGE_DIR}/${doc}.gz
    DEPENDS ${VORLA_PACKAGE_DIR}/${doc} VERBATIM)
endforeach()
add_custom_target(vorla_package_docs ALL
  DEPENDS ${VORLA_PACKAGE_DIR}/vorlatodo.1.gz ${VORLA_PACKAGE_DIR}/changelog.Debian.gz)

install(TARGETS VorlaTodo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The earlier command, for autostart entries and habits that still name it.
install(CODE "file(CREATE_LINK vorlatodo \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/VorlaTodo SYMBOLIC)")
install(FILES ${VORLA_RESOURCES}/app.vorlatodo.VorlaTodo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VORLA_PACKAGE_DIR}/app.vorlatodo.VorlaTodo.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${VORLA_RESOURCES}/icons/vorlatodo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME vorlatodo.png)
endforeach()
install(FILES ${VORLA_RESOURCES}/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME vorlatodo.svg)
install(FILES ${VORLA_PACKAGE_DIR}/vorlatodo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(CODE "file(CREATE_LINK vorlatodo.1.gz \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/VorlaTodo.1.gz SYMBOLIC)")
install(FILES ${VORLA_RESOURCES}/copyright ${VORLA_PACKAGE_DIR}/changelog.Debian.gz
        DESTINATION ${VORLA_DOC})
install(FILES ${VORLA_RESOURCES}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vorlatodo)
install(FILES ${VORLA_SHOTS}/main.png ${VORLA_SHOTS}/chat.png ${VORLA_SHOTS}/sign-in.png
        DESTINATION ${VORLA_DOC}/screenshots)

# What scripts/package-linux needs to know, in one file it can source.
file(WRITE ${VORLA_PACKAGE_DIR}/package.env
  "VORLA_DEB_VERSION=${VORLA_DEB_VERSION}\nVORLA_RELEASE_DATE=${VORLA_RELEASE_DATE}\n")
