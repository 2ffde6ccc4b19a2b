# SPDX-License-Identifier: GPL-2.0-or-later
# What `cmake --install` puts in place, and the Debian package built from it with CPack.
include(GNUInstallDirs)

# A game: /usr/games, as Debian keeps them.
install(TARGETS zemvo RUNTIME DESTINATION games)
install(FILES data/zemvo.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES data/zemvo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/io.github.zemvo.Zemvo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
  install(FILES data/icons/zemvo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME zemvo.png)
endforeach()
install(FILES data/icons/zemvo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES data/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME zemvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zemvo developers")
set(CPACK_PACKAGE_CONTACT "The Zemvo developers <zemvo@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode action game: shoot your way out of spreading mould")
set(CPACK_PACKAGE_DESCRIPTION "Zemvo is a single-screen action game on a 40 by 25 colour text
screen. Mould spreads across the field, hardens into blocks and turns into suns that drift
toward the player; hearts, clubs and smileys join in. Plays in a window or a terminal, and
runs headless to replay and verify recorded games.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/zemvo/zemvo")
set(CPACK_STRIP_FILES ON)
include(CPack)
