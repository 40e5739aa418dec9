# `cpack -G DEB` (or `make package`): one Debian package of the installed
# tree under /usr, its library dependencies found by dpkg-shlibdeps.
if(WIN32)
  return()
endif()

set(CPACK_PACKAGE_NAME pcxflt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PCX image filter, its C library and the pcxconv converter")
set(CPACK_PACKAGE_DESCRIPTION
    "The PCX import and export filter with the host libraries it loads, libpcx\n"
    "(a C library that reads and writes PCX images through the filter, with its\n"
    "header, pkg-config file and CMake package) and pcxconv, which converts\n"
    "between PCX and PNG or netpbm images.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "pcxflt maintainers <pcxflt@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for libpcx, so packages built against it depend on this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# pkg-config --cflags --libs pcxflt is what a C user starts with.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkg-config")
include(CPack)
