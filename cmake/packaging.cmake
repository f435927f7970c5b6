# `make package`: a Debian package of both programs with their man pages and
# the raster library with its header, CMake package and pkg-config file. Its
# dependencies are worked out by dpkg-shlibdeps from the programs themselves.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pageconv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Page file converter, its companion flipbook and the raster library")
set(CPACK_PACKAGE_DESCRIPTION
  "pageconv converts page files (160x120 one-bit pages, XOR-chained) into run-length coded frame files; flipbook shows, plays, makes and checks both kinds; libraster draws into 8-bit indexed pixel buffers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "pageconv developers <pageconv@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
