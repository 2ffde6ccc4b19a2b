# SPDX-License-Identifier: GPL-2.0-or-later
# What `cmake --install` puts in place, and the Debian package built from it with CPack.
include(GNUInstallDirs)

# ---- The release: the project's one version number, dated by the top entry of
# data/changelog. The manual page, the AppStream metadata and the package all take the version
# from here, and a changelog that has not caught up with a new version stops the configure.
set(zemvo_changelog "${PROJECT_SOURCE_DIR}/data/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${zemvo_changelog}")
file(STRINGS "${zemvo_changelog}" zemvo_entries REGEX "^zemvo \\(")
file(STRINGS "${zemvo_changelog}" zemvo_trailers REGEX "^ -- ")
if(NOT zemvo_entries OR NOT zemvo_trailers)
  message(FATAL_ERROR "data/changelog: no entry \"zemvo (VERSION) ...\" ending in \" -- NAME  DATE\"")
endif()
list(GET zemvo_entries 0 zemvo_top_entry)
list(GET zemvo_trailers 0 zemvo_top_trailer)
string(REGEX MATCH "^zemvo \\(([^)]+)\\)" zemvo_matched "${zemvo_top_entry}")
set(zemvo_changelog_version "${CMAKE_MATCH_1}")
if(NOT zemvo_changelog_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "data/changelog: its newest entry is for \"${zemvo_changelog_version}\", "
                      "the project is at ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} on top")
endif()
# " -- Name <address>  Sun, 20 Dec 2026 12:00:00 +0000" gives 2026-12-20.
string(REGEX MATCH ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) "
       zemvo_matched "${zemvo_top_trailer}")
set(zemvo_day "${CMAKE_MATCH_1}")
set(zemvo_month_name "${CMAKE_MATCH_2}")
set(zemvo_year "${CMAKE_MATCH_3}")
set(zemvo_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND zemvo_months "${zemvo_month_name}" zemvo_month)
if(NOT zemvo_matched OR zemvo_month LESS 0)
  message(FATAL_ERROR "data/changelog: no date in the newest entry's line \"${zemvo_top_trailer}\"")
endif()
math(EXPR zemvo_month "${zemvo_month} + 1")
if(zemvo_month LESS 10)
  set(zemvo_month "0${zemvo_month}")
endif()
string(LENGTH "${zemvo_day}" zemvo_day_digits)
if(zemvo_day_digits EQUAL 1)
  set(zemvo_day "0${zemvo_day}")
endif()
set(ZEMVO_RELEASE_DATE "${zemvo_year}-${zemvo_month}-${zemvo_day}")

# The manual page and the metadata with the version and date filled in; the page and the
# changelog compressed as Debian keeps them (gzip -9n: no name, no time stamp, so the same
# sources give the same bytes).
set(zemvo_data "${PROJECT_BINARY_DIR}/data")
configure_file(data/zemvo.6.in "${zemvo_data}/zemvo.6" @ONLY)
configure_file(data/io.github.zemvo.Zemvo.metainfo.xml.in
               "${zemvo_data}/io.github.zemvo.Zemvo.metainfo.xml" @ONLY)
find_program(ZEMVO_GZIP gzip REQUIRED)
configure_file(data/zemvo-server.8.in "${zemvo_data}/zemvo-server.8" @ONLY)
foreach(pair "${zemvo_data}/zemvo.6|${zemvo_data}/zemvo.6.gz"
             "${zemvo_data}/zemvo-server.8|${zemvo_data}/zemvo-server.8.gz"
             "${zemvo_changelog}|${zemvo_data}/changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 plain)
  list(GET pair 1 packed)
  execute_process(COMMAND "${ZEMVO_GZIP}" -9n -c "${plain}" OUTPUT_FILE "${packed}"
                  RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${plain}")
  endif()
endforeach()

# ---- Install. A game goes to games/ under the prefix (/usr/games in the package), as Debian
# keeps them.
set(ZEMVO_INSTALL_GAMESDIR games CACHE STRING
    "Where the zemvo binary is installed, under the prefix (Debian: games; elsewhere: bin)")
install(TARGETS zemvo RUNTIME DESTINATION "${ZEMVO_INSTALL_GAMESDIR}")
# The programs zemvo hands a run to (libexec's zemvo: window, terminal and the server client;
# zemvo-video: videos), where zemvo looks for them.
install(TARGETS zemvo_play_program zemvo_video_program
        RUNTIME DESTINATION "${CMAKE_INSTALL_LIBEXECDIR}/zemvo")
# A stripped install (the package's) also drops the compiler's notes, as Debian's own
# packages do.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZEMVO_INSTALL_GAMESDIR}/zemvo\")
    endif()")
endif()
install(FILES "${zemvo_data}/zemvo.6.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
install(FILES data/zemvo.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${zemvo_data}/io.github.zemvo.Zemvo.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(size 16 32 48 64 128 256)
  install(FILES data/icons/zemvo-${size}.png
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          RENAME zemvo.png)
endforeach()
install(FILES data/icons/zemvo.svg DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
# The README with its pages and pictures, at the places its links expect them.
install(FILES README.md data/copyright "${zemvo_data}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES docs/playing.md docs/replays-and-videos.md docs/browser.md docs/server.md
              docs/building-and-testing.md docs/architecture.md docs/recordings.md
        DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs")
install(FILES docs/pictures/title.png docs/pictures/play.png docs/pictures/game.gif
              docs/pictures/play-colour-blind.png docs/pictures/play-high-contrast.png
              docs/pictures/play-green.png docs/pictures/play-amber.png
              docs/pictures/title-crt.png
        DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs/pictures")
# The licence's full text. A Debian system has it already in /usr/share/common-licenses,
# which the copyright file names, so the package leaves this component out.
install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT licence)

# ---- The score server, a package of its own (component "server"): the program, its manual
# page, the systemd unit, its config file, the sample nginx site, and the browser build when
# one is named (ZEMVO_SERVER_WEB_SITE, the site folder of tools/web build).
set(ZEMVO_SERVER_WEB_SITE "" CACHE PATH "A browser build's site folder for zemvo-server to serve")
install(TARGETS zemvo-server RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT server)
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zemvo-server\")
    endif()" COMPONENT server)
endif()
install(FILES "${zemvo_data}/zemvo-server.8.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man8"
        COMPONENT server)
# Debian 12 keeps its packages' units under /lib.
install(FILES data/server/zemvo-server.service DESTINATION /lib/systemd/system COMPONENT server)
if(ZEMVO_SERVER_WEB_SITE)
  set(ZEMVO_SERVER_WEB_LINE "web = /usr/share/zemvo-server/web")
else()
  set(ZEMVO_SERVER_WEB_LINE "# web = /usr/share/zemvo-server/web")
endif()
configure_file(data/server/zemvo-server.conf.in "${zemvo_data}/server/zemvo-server.conf" @ONLY)
install(FILES "${zemvo_data}/server/zemvo-server.conf" DESTINATION /etc/zemvo-server
        COMPONENT server)
install(FILES data/server/nginx-zemvo-server.conf data/copyright "${zemvo_data}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/zemvo-server" COMPONENT server)
if(ZEMVO_SERVER_WEB_SITE)
  install(DIRECTORY "${ZEMVO_SERVER_WEB_SITE}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/zemvo-server/web"
          COMPONENT server)
endif()
# dpkg keeps an operator's changes to the config file across upgrades.
file(WRITE "${zemvo_data}/server/conffiles" "/etc/zemvo-server/zemvo-server.conf\n")

# ---- The Debian package.
set(CPACK_PACKAGE_NAME zemvo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Zemvo developers")
set(CPACK_PACKAGE_CONTACT "The Zemvo developers <zemvo@users.noreply.github.com>")
# Each package's description starts with its own summary line (CPack would put one shared
# summary before both, so none is set for all).
set(zemvo_summary "text-mode action game: shoot your way out of spreading mould")
# Lines of at most 80 characters, as the package tools show them.
set(CPACK_PACKAGE_DESCRIPTION "Zemvo is a single-screen action game on a 40 by 25 colour text
screen. Mould spreads across the field, hardens into blocks and turns into suns
that drift toward the player; hearts, clubs and smileys join in. One or two
players, three lives each, and the top ten keep their names.
.
Plays in a window or a terminal, and runs headless to replay and verify
recorded games.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The game in one package of every component but the licence and the server; the server in
# a package of its own.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL Unspecified server)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME zemvo)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME zemvo-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA "${zemvo_data}/server/conffiles")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "global high-score table for Zemvo that replays every game
zemvo-server takes whole recorded games of Zemvo over HTTP, replays each
headless with the game itself, and enters in its table only the scores the
replay reaches. SQLite for one machine, PostgreSQL for several; a systemd unit
with a dynamic user, a JSON API, a table page and Prometheus metrics.")
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${zemvo_summary}
${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the shared libraries the binary links (SDL2, zlib, libpng, the C++ runtime).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/zemvo/zemvo")
set(CPACK_STRIP_FILES ON)
include(CPack)

# ---- Tests of what is shipped.
if(ZEMVO_TESTS)
  # The README's pictures are those the current build draws.
  find_program(ZEMVO_PYTHON3 python3)
  if(ZEMVO_PYTHON3)
    add_test(NAME readme_pictures
             COMMAND "${ZEMVO_PYTHON3}" "${PROJECT_SOURCE_DIR}/tools/readme-pictures"
                     --zemvo $<TARGET_FILE:zemvo> --check)
  endif()
  # The door's libraries (a sanitizer build adds the sanitizers' runtimes).
  if(NOT ZEMVO_SANITIZE)
    add_test(NAME door_libraries
             COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/door_libraries.sh" $<TARGET_FILE:zemvo>)
  endif()
  # The package built, installed, looked at and removed. Not in the sanitizer build, whose
  # binary depends on the sanitizer runtimes and is no package to ship.
  if(NOT ZEMVO_SANITIZE)
    add_test(NAME debian_package
             COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/debian_package.sh"
                     "${PROJECT_BINARY_DIR}" "${PROJECT_VERSION}" "${ZEMVO_RELEASE_DATE}")
    # 77: not root, or no dpkg; the test says which.
    set_tests_properties(debian_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
    # The server's package: built, installed, its unit verified and its program run, removed.
    add_test(NAME server_package
             COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/server_package.sh"
                     "${PROJECT_BINARY_DIR}" "${PROJECT_VERSION}")
    set_tests_properties(server_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
                         RESOURCE_LOCK dpkg)
    set_tests_properties(debian_package PROPERTIES RESOURCE_LOCK dpkg)
  endif()
  # The systemd unit as shipped, with its program at the build's place.
  find_program(ZEMVO_SYSTEMD_ANALYZE systemd-analyze)
  if(ZEMVO_SYSTEMD_ANALYZE)
    add_test(NAME server_unit
             COMMAND "${PROJECT_SOURCE_DIR}/tests/packaging/server_unit.sh"
                     "${PROJECT_SOURCE_DIR}/data/server/zemvo-server.service"
                     $<TARGET_FILE:zemvo-server>)
  endif()
endif()
