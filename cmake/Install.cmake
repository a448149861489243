# Installed like the games Debian already ships: the executable in games/,
# pictures and sounds in share/games/myupo/, a desktop entry, hicolor icons,
# AppStream metainfo, a manual page and the copyright, changelog and README
# in share/doc/myupo/; `cpack -G DEB` makes the package.

set(MYUPO_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(MYUPO_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(MYUPO_ICON_SIZES 16 32 64 128 256)
set(MYUPO_APP_ID io.github.myupo.Myupo)

# Folders the install makes are 0755 whatever the umask of whoever builds;
# files get 0644 and programs 0755 from the install rules themselves.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)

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

# The manual page, the changelog and the README compressed as Debian keeps
# them (gzip -9n: no name or time inside, so the same text gives the same
# bytes). The README's pictures and the performance notes stay in the source:
# the README reads well without them.
set(MYUPO_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
set(MYUPO_DOCS)
foreach(pair "packaging/myupo.6;myupo.6" "packaging/changelog;changelog" "README.md;README.md")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(
    OUTPUT ${MYUPO_DOC_DIR}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MYUPO_DOC_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${source} ${MYUPO_DOC_DIR}/${name}
    COMMAND gzip -9nf ${MYUPO_DOC_DIR}/${name}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    COMMENT "Compressing ${name}")
  list(APPEND MYUPO_DOCS ${MYUPO_DOC_DIR}/${name}.gz)
endforeach()
# myupo-launch shares the game's manual page, as a link beside it.
file(MAKE_DIRECTORY ${MYUPO_DOC_DIR})
file(CREATE_LINK myupo.6.gz ${MYUPO_DOC_DIR}/myupo-launch.6.gz SYMBOLIC)
add_custom_target(myupo_docs ALL DEPENDS ${MYUPO_DOCS})

install(TARGETS myupo RUNTIME DESTINATION games)
# The verifier, a helper of the game's (`myupo --verify` runs it), where a
# package keeps its own programs.
install(TARGETS myupo-verify RUNTIME DESTINATION lib/games/myupo)
install(PROGRAMS ${MYUPO_PACKAGING}/myupo-launch DESTINATION games)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/images ${CMAKE_SOURCE_DIR}/sounds DESTINATION share/games/myupo)
foreach(size ${MYUPO_ICON_SIZES})
  install(FILES ${MYUPO_ICON_DIR}/${size}x${size}/apps/myupo.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${MYUPO_PACKAGING}/${MYUPO_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${MYUPO_DOC_DIR}/myupo.6.gz ${MYUPO_DOC_DIR}/myupo-launch.6.gz DESTINATION share/man/man6)
install(FILES ${MYUPO_PACKAGING}/copyright ${MYUPO_DOC_DIR}/changelog.gz ${MYUPO_DOC_DIR}/README.md.gz
        DESTINATION share/doc/myupo)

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

# `cpack` and `cmake --install` need only the game, its icons and its
# compressed documents, not the tests and benchmarks that "all" would build
# first.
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
# The control files 0644 and the scripts 0755, as dpkg-deb would insist.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The SDL2, SDL2_image, SDL2_mixer, SDL2_ttf and fontconfig libraries come
# from dpkg-shlibdeps; the font is found at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened at run time, when a shared board is named.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, libcurl4")
include(CPack)
