# cmake --install: the executable in bin, the sample application under
# share/menudesk (where the installed menudesk looks without --work), the desktop
# entry and the icon where desktop environments look. cpack -G DEB packs that tree.
include(GNUInstallDirs)

install(TARGETS menudesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The applications the build assembles in build/app: the sample, and the examples as
# they are added beside it.
install(DIRECTORY ${PROJECT_BINARY_DIR}/app/sample DESTINATION ${CMAKE_INSTALL_DATADIR}/menudesk)
install(DIRECTORY ${PROJECT_BINARY_DIR}/app/examples DESTINATION ${CMAKE_INSTALL_DATADIR}/menudesk)
install(FILES ${PROJECT_SOURCE_DIR}/data/menudesk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/menudesk.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# What Debian asks of every package in /usr/share/doc/menudesk: the copyright and
# the changelog, compressed as its policy says (-n: the same bytes on every build).
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/data/doc/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/data/doc/changelog VERBATIM)
add_custom_target(package_doc ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/data/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/menudesk)

set(CPACK_PACKAGE_NAME menudesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Table-driven menu and launcher for desktop database applications")
set(CPACK_PACKAGE_CONTACT "menudesk developers <menudesk@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
# The libraries the executable links come from dpkg-shlibdeps; the plugins Qt loads
# at run time (the SQLite and PostgreSQL drivers, the SVG icon engine) are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "adwaita-icon-theme, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
