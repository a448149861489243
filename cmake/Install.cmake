# Installed like the games Debian already ships: the executable in games/,
# pictures and sounds in share/games/myupo/, a desktop entry, hicolor icons,
# AppStream metainfo and a manual page; `cpack -G DEB` makes the package.

set(MYUPO_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(MYUPO_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(MYUPO_ICON_SIZES 16 32 64 128 256)
set(MYUPO_APP_ID io.github.myupo.Myupo)

# Icons drawn from the pigeon's own frames at whole-number scales.
set(MYUPO_ICONS)
foreach(size ${MYUPO_ICON_SIZES})
  list(APPEND MYUPO_ICONS ${MYUPO_ICON_DIR}/${size}x${size}/apps/myupo.png)
endforeach()
add_custom_command(
  OUTPUT ${MYUPO_ICONS}
  COMMAND /usr/bin/python3 ${MYUPO_PACKAGING}/make_icons.py
          ${CMAKE_SOURCE_DIR}/images/game/pigeon.png ${MYUPO_PACKAGING}/icon16.txt ${MYUPO_ICON_DIR}
  DEPENDS ${MYUPO_PACKAGING}/make_icons.py ${MYUPO_PACKAGING}/icon16.txt ${CMAKE_SOURCE_DIR}/images/game/pigeon.png
  COMMENT "Drawing the application icons")
add_custom_target(myupo_icons ALL DEPENDS ${MYUPO_ICONS})

# The verifier beside the game: `myupo --verify` runs it from there.
install(TARGETS myupo myupo-verify RUNTIME DESTINATION games)
install(PROGRAMS ${MYUPO_PACKAGING}/myupo-launch DESTINATION games)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/images ${CMAKE_SOURCE_DIR}/sounds DESTINATION share/games/myupo)
foreach(size ${MYUPO_ICON_SIZES})
  install(FILES ${MYUPO_ICON_DIR}/${size}x${size}/apps/myupo.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${MYUPO_PACKAGING}/${MYUPO_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${MYUPO_PACKAGING}/myupo.6 DESTINATION share/man/man6)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/myupo)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs DESTINATION share/doc/myupo) # the README's pictures and links

# The desktop entry and the stand's unit name the launcher by its full path,
# which is known only at install time: `make install` puts it under
# /usr/local, the package under /usr. So they are written then, into the
# build tree, and installed from there.
set(MYUPO_CONFIGURED ${CMAKE_BINARY_DIR}/packaging)
install(CODE "
  set(GAMES_DIR \"\${CMAKE_INSTALL_PREFIX}/games\")
  configure_file(${MYUPO_PACKAGING}/${MYUPO_APP_ID}.desktop.in ${MYUPO_CONFIGURED}/${MYUPO_APP_ID}.desktop @ONLY)
  configure_file(${MYUPO_PACKAGING}/myupo-stand.service.in ${MYUPO_CONFIGURED}/myupo-stand.service @ONLY)
")
install(FILES ${MYUPO_CONFIGURED}/${MYUPO_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${MYUPO_CONFIGURED}/myupo-stand.service DESTINATION lib/systemd/user)

# `cpack` and `cmake --install` need only the game and its icons, not the
# tests and benchmarks that "all" would build first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME myupo)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "myupo developers <myupo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-key arcade game: a pigeon flies over the Japanese countryside")
set(CPACK_PACKAGE_DESCRIPTION "Tap Space to flap, let go to glide, hold to dive; a dive followed by a
glide turns height into speed. Crows cost a life, the ground costs all
three. The ten best distances are kept, and an exhibition mode gives each
visitor of a stand a fixed number of flights. The texts are in Japanese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The SDL2, SDL2_image, SDL2_mixer, SDL2_ttf and fontconfig libraries come
# from dpkg-shlibdeps; the font is found at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic")
include(CPack)
