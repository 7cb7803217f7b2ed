# Installing the game like any desktop program: `cmake --install BUILD
# --prefix P` puts the program in P/bin, the career data in P/share/nitrorun,
# and the desktop entry, icons, metadata and manual page where desktops and
# man look for them. `make package` builds a .deb of the same files.
include(GNUInstallDirs)

# `make install`, `make package` (the top Makefile) build the program and the
# generated files first; left to itself, CPack would build every test and
# benchmark, one file at a time, before packaging.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# One application id for the desktop entry, the icons and the metadata.
set(NR_APP_ID "io.github.nitrorun.NitroRun")
set(NR_RELEASE_DATE "2026-12-25")
set(NR_RELEASE_DATE_RFC "Fri, 25 Dec 2026 12:00:00 +0000")
set(NR_HOMEPAGE "https://nitrorun.github.io/" CACHE STRING "The game's web page, named in the metadata")
set(NR_SCREENSHOT_URL "${NR_HOMEPAGE}screenshots" CACHE STRING
  "Where the metadata's screenshots (nitrorun-race.png, nitrorun-garage.png) are published")
set(NR_MAINTAINER "Nitro Run developers <developers@nitrorun.github.io>" CACHE STRING "The package's maintainer")

set(NR_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${NR_PACKAGING_OUT})
configure_file(${PROJECT_SOURCE_DIR}/packaging/nitrorun.desktop.in ${NR_PACKAGING_OUT}/${NR_APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/nitrorun.metainfo.xml.in
  ${NR_PACKAGING_OUT}/${NR_APP_ID}.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${NR_PACKAGING_OUT}/changelog @ONLY)

# The icon, drawn by our own code at every size; the manual page, written
# from the program's command table.
add_executable(nr_make_icon ${PROJECT_SOURCE_DIR}/packaging/make_icon.cpp)
target_link_libraries(nr_make_icon PRIVATE stb)
set(NR_ICON_FILES ${NR_PACKAGING_OUT}/${NR_APP_ID}.svg)
foreach(size 48 128 256)
  list(APPEND NR_ICON_FILES ${NR_PACKAGING_OUT}/${NR_APP_ID}-${size}.png)
endforeach()
add_custom_command(OUTPUT ${NR_ICON_FILES}
  COMMAND nr_make_icon ${NR_PACKAGING_OUT} ${NR_APP_ID}
  DEPENDS nr_make_icon
  COMMENT "Drawing the icon")
add_custom_command(OUTPUT ${NR_PACKAGING_OUT}/nitrorun.6
  COMMAND nitrorun-manpage ${NR_PACKAGING_OUT}/nitrorun.6 ${NR_RELEASE_DATE}
  DEPENDS nitrorun-manpage
  COMMENT "Writing the manual page")
add_custom_target(nr_install_files ALL DEPENDS ${NR_ICON_FILES} ${NR_PACKAGING_OUT}/nitrorun.6)

install(TARGETS nitrorun RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The career data; the test tracks stay with the tests.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/nitrorun
  PATTERN "test_*" EXCLUDE)
install(FILES ${NR_PACKAGING_OUT}/${NR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${NR_PACKAGING_OUT}/${NR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 48 128 256)
  install(FILES ${NR_PACKAGING_OUT}/${NR_APP_ID}-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${NR_APP_ID}.png)
endforeach()
install(FILES ${NR_PACKAGING_OUT}/${NR_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${NR_PACKAGING_OUT}/nitrorun.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- the .deb ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nitrorun)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Nitro Run developers")
set(CPACK_PACKAGE_CONTACT "${NR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arcade racing career against computer-driven opponents")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Nitro Run is a single-player arcade racing game: a career of numbered
race levels against computer-driven cars, with an intro camera and
countdown, a live position board, a health bar, NOS boost and a minimap.
Between races: level select, a garage to buy and paint cars, settings.
It also plays itself headless, with no display, for testing.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NR_HOMEPAGE}")
# The libraries it links, found by dpkg-shlibdeps; beside them what it loads
# at run time: SDL (opened with the window and the sound, so not linked), the
# GL drivers (through libepoxy) and the interface's font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libsdl2-2.0-0, libgl1, libegl1, libgl1-mesa-dri, libegl-mesa0, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Debian's own rules: the manual page and changelog compressed, in the staging folder.
set(NR_CHANGELOG ${NR_PACKAGING_OUT}/changelog)
configure_file(${PROJECT_SOURCE_DIR}/cmake/deb_staging.cmake.in ${NR_PACKAGING_OUT}/deb_staging.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${NR_PACKAGING_OUT}/deb_staging.cmake)
include(CPack)
