# Installation layout and the Debian package: the tool in bin/ and its manual
# page in share/man/man1/ (added by man/). The version is the project version.
include(GNUInstallDirs)

install(TARGETS sinkmark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS sinkmark_gdal LIBRARY DESTINATION ${SINKMARK_GDAL_MODULE_FOLDER})

set(SINKMARK_PACKAGE_CONTACT "sinkmark maintainers <sinkmark@localhost>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")

set(CPACK_PACKAGE_NAME sinkmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "sinkmark reads an elevation grid, a stream map and a road map of a basin and\n"
  "chooses one sink cell for every road segment: at the segment's lowest stream\n"
  "crossing, otherwise at its lowest cell. It writes the road map again with\n"
  "each segment's sink record tagged SINK, and a feature class raster.")
set(CPACK_PACKAGE_CONTACT "${SINKMARK_PACKAGE_CONTACT}")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends (libc6, libstdc++6, libgcc-s1, libgdal32) comes from
# dpkg-shlibdeps (dpkg-dev), which reads the libraries that the built binary
# links against; CPack finds the binary with file(1).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
