# What `cmake --install` puts under the prefix (scripts/package.sh makes the Debian package of it).
include(GNUInstallDirs)

install(TARGETS klio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET klio-parser)
  install(TARGETS klio-parser RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${_pkg}/man/klio.1 ${_pkg}/man/klio-parser.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_pkg}/completion/klio DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${_pkg}/org.klio.KlioParser.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/org.klio.KlioParser.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_pkg}/icons/klio-parser.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(_size 16 32 48 64 128 256)
  install(FILES ${_pkg}/icons/klio-parser-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME klio-parser.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/klio-parser)
