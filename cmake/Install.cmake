# cmake --install: the executable in bin, the sample application under
# share/menudesk (where the installed menudesk looks without --work), the desktop
# entry and the icon where desktop environments look. cpack -G DEB packs that tree.
include(GNUInstallDirs)

install(TARGETS menudesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The modules go in the program's own library folder, lib/menudesk beside bin/, where
# the executable looks for them (host/src/Modules.h); no other program links them.
install(TARGETS menudesk_pg menudesk_script menudesk_passwords LIBRARY DESTINATION lib/menudesk NAMELINK_SKIP)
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
# The libraries the executable and its modules link (libpq, Qt Qml and libsodium among them)
# come from dpkg-shlibdeps (SQLite among them: the host opens tables.db with it
# directly; the PostgreSQL module reads through libpq itself, no Qt SQL plugin). The
# desktop's icons are its own PNGs, in its resources: no icon theme, no SVG renderer.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
