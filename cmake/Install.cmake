# Installing the program as a desktop program (GNU folders: the program, its menu entry, icon,
# AppStream metainfo and man page) and packing that install as a Debian package.
include(GNUInstallDirs)

set(TALMA_APP_ID test.talma.viewer)
set(_talma_dist ${PROJECT_SOURCE_DIR}/dist)
set(_talma_gen ${PROJECT_BINARY_DIR}/dist)

configure_file(${_talma_dist}/${TALMA_APP_ID}.metainfo.xml.in ${_talma_gen}/${TALMA_APP_ID}.metainfo.xml @ONLY)
configure_file(${_talma_dist}/talma-viewer.1.in ${_talma_gen}/talma-viewer.1 @ONLY)

# Debian ships man pages compressed.
find_program(TALMA_GZIP gzip)
if(TALMA_GZIP)
    add_custom_command(OUTPUT ${_talma_gen}/talma-viewer.1.gz
        COMMAND ${TALMA_GZIP} -9 -n -c ${_talma_gen}/talma-viewer.1 > ${_talma_gen}/talma-viewer.1.gz
        DEPENDS ${_talma_gen}/talma-viewer.1 VERBATIM)
    add_custom_target(talma_manpage ALL DEPENDS ${_talma_gen}/talma-viewer.1.gz)
    set(_talma_man ${_talma_gen}/talma-viewer.1.gz)
else()
    set(_talma_man ${_talma_gen}/talma-viewer.1)
endif()

install(TARGETS talma-viewer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_talma_dist}/${TALMA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_talma_dist}/${TALMA_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_talma_gen}/${TALMA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_talma_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package. The libraries the program links name their packages through dpkg-shlibdeps;
# what it only opens at run time is listed here: the database driver and the sound back-end are
# plugins, the dictionary and the report font are data files.
# Packing builds only what it installs (./run package builds the program), not the test suite.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talma-viewer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TALMA")
set(CPACK_PACKAGE_CONTACT "TALMA <support@talma.test>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reading workstation of a teleradiology service")
set(CPACK_PACKAGE_DESCRIPTION
    "Log in, pick a patient from the service's worklist, look at the study images and write, print, fax or e-mail the report.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-mysql, hunspell-en-us, fonts-liberation, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.talma.test/")
include(CPack)
