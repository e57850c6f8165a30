# Installing Quorin like any desktop program (`cmake --install`, and the Debian package below):
#   <prefix>/lib/quorin/            the program folder: quorin, quorin-cli, the helper programs,
#                                   VERSION, data/, lang/, res/, plugins/ (every device library the
#                                   build makes) and manual/
#   <prefix>/bin/quorin, quorin-cli links into the program folder: the programs find their folder from
#                                   the executable the link leads to (--program-dir still wins)
#   <prefix>/share/...              man pages, bash completion, desktop entry, icons, AppStream data
include(GNUInstallDirs)
set(QUORIN_INSTALL_PROGRAM_DIR "${CMAKE_INSTALL_LIBDIR}/quorin" CACHE STRING
    "The program folder, relative to the installation prefix")
set(QUORIN_APP_ID com.velmora.Quorin)
set(PD ${QUORIN_INSTALL_PROGRAM_DIR})

set(QUORIN_INSTALLED_PROGRAMS quorin-cli OrvikUpdate OrvikDropBox OrvikFacebook)
if(TARGET quorin)
  list(APPEND QUORIN_INSTALLED_PROGRAMS quorin)
endif()
install(TARGETS ${QUORIN_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${PD})
install(FILES ${QUORIN_BIN_DIR}/VERSION DESTINATION ${PD})
# Every device library in bin/plugins (the simulated scanner and any other the build adds).
install(DIRECTORY ${QUORIN_BIN_DIR}/plugins/ DESTINATION ${PD}/plugins FILES_MATCHING PATTERN "*.so")
# They are copied as files, so strip them here when the install strips (cmake --install --strip, CPack).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB libraries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PD}/plugins/*.so\")
    foreach(library \${libraries})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${library}\")
    endforeach()
  endif()
")
install(DIRECTORY ${QUORIN_BIN_DIR}/data/ DESTINATION ${PD}/data
        PATTERN ".generated" EXCLUDE PATTERN "README.md" EXCLUDE)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/lang/Quorin DESTINATION ${PD}/lang)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/res/ DESTINATION ${PD}/res PATTERN "ART.txt" EXCLUDE)
install(FILES ${QUORIN_MANUAL_PDF} DESTINATION ${PD}/manual)

# The programs on the PATH: relative links, so a staged or relocated tree keeps working.
foreach(program quorin quorin-cli)
  if(program STREQUAL "quorin" AND NOT TARGET quorin)
    continue()
  endif()
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
         \"\${CMAKE_INSTALL_PREFIX}/${PD}/${program}\")
    message(STATUS \"Installing: \${bindir}/${program} -> \${target}\")
    file(CREATE_LINK \"\${target}\" \"\${bindir}/${program}\" SYMBOLIC)
  ")
endforeach()

install(FILES ${CMAKE_BINARY_DIR}/man/quorin.1.gz ${CMAKE_BINARY_DIR}/man/quorin-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(program quorin quorin-cli)
  install(FILES ${QUORIN_GENERATED_DIR}/quorin.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

# Desktop entry, icons (PNG at the usual sizes from the drawing of res/Quorin.ico, and the SVG) and
# AppStream data.
set(QUORIN_ICON_DIR ${QUORIN_GENERATED_DIR}/icons)
set(QUORIN_ICON_SIZES 16 24 32 48 64 128 256)
set(QUORIN_ICON_FILES)
foreach(size ${QUORIN_ICON_SIZES})
  list(APPEND QUORIN_ICON_FILES ${QUORIN_ICON_DIR}/${size}x${size}/apps/${QUORIN_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${QUORIN_ICON_FILES}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make_desktop_icons.py ${QUORIN_ICON_DIR} ${QUORIN_APP_ID}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_desktop_icons.py ${CMAKE_SOURCE_DIR}/scripts/make_art.py
    COMMENT "Drawing the desktop icons")
add_custom_target(quorin_icons ALL DEPENDS ${QUORIN_ICON_FILES})
foreach(size ${QUORIN_ICON_SIZES})
  install(FILES ${QUORIN_ICON_DIR}/${size}x${size}/apps/${QUORIN_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/res/quorin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QUORIN_APP_ID}.svg)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${QUORIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${QUORIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Debian's documentation folder: the copyright and the changelog (gzip without a time stamp).
set(QUORIN_CHANGELOG_GZ ${QUORIN_GENERATED_DIR}/changelog.gz)
add_custom_command(OUTPUT ${QUORIN_CHANGELOG_GZ}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/gzip_n.py ${CMAKE_SOURCE_DIR}/packaging/changelog
            ${QUORIN_CHANGELOG_GZ}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/gzip_n.py ${CMAKE_SOURCE_DIR}/packaging/changelog)
add_custom_target(quorin_changelog ALL DEPENDS ${QUORIN_CHANGELOG_GZ})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${QUORIN_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorin)

# ---- The Debian package: `cpack -G DEB` in the build folder (scripts/make_deb.sh does it all).
set(CPACK_PACKAGE_NAME quorin)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION ${QUORIN_VERSION_FULL})
set(CPACK_PACKAGE_CONTACT "Velmora <support@velmora.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control program for transmitted-light film and slide scanners")
set(CPACK_PACKAGE_DESCRIPTION "Quorin drives transmitted-light film and slide scanners: it calibrates the\n\
scanner, prescans, finds and analyses the pictures, removes dust with the\n\
infrared plane and writes colour-managed TIFF and JPEG files. quorin-cli runs\n\
the same work from scripts. Without a scanner it drives its own simulated one.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps cannot see libcurl: the programs open it on their first HTTP transfer.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://update.velmora.com/")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Installed by the package manager: the program tells about newer versions instead of replacing its
# own files (the marker is added to the package only, see cmake/QuorinDebMarker.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/QuorinDebMarker.cmake)
set(CPACK_QUORIN_PROGRAM_DIR ${PD})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/QuorinDebSize.cmake)
set(CPACK_GENERATOR DEB)
include(CPack)
