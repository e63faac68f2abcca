# The native build as a Debian package: `cpack -G DEB` in the build folder
# makes m42-picture_VERSION_ARCH.deb of everything `cmake --install` puts in
# place (the library, picture.h, picture.pc, the CMake package, the tools
# and their manual pages), the licence as the package's copyright file, its
# changelog and the lintian warnings it accepts (cmake/debian/, each with
# its reason). Its Depends come from dpkg-shlibdeps (dpkg-dev, with `file`);
# an ldconfig trigger runs ldconfig for libpicture.so. tests/package checks
# it with lintian.

# The licence in Debian's machine-readable copyright format, installed with
# the package's documentation.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE M42_LICENSE_TEXT)
string(REGEX REPLACE "^MIT License\n\nCopyright \\(c\\) [^\n]*\n\n" "" M42_LICENSE_BODY "${M42_LICENSE_TEXT}")
string(REGEX REPLACE "\n+$" "" M42_LICENSE_BODY "${M42_LICENSE_BODY}")
string(REGEX REPLACE "\n\n" "\n.\n" M42_LICENSE_BODY "${M42_LICENSE_BODY}")
string(REGEX REPLACE "\n" "\n " M42_LICENSE_BODY " ${M42_LICENSE_BODY}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: m42-picture\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 the M42 authors\n"
  "License: Expat\n"
  "Comment: the MIT licence, as in the source's LICENSE file\n"
  "\n"
  "License: Expat\n"
  "${M42_LICENSE_BODY}\n")
include(GNUInstallDirs)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/m42-picture)

set(M42_PACKAGE_MAINTAINER "the M42 authors <m42@example.org>" CACHE STRING
  "The Debian package's Maintainer: a name and a mail address")

# The changelog, compressed as Debian keeps it (gzip -9n: no name, no time).
find_program(GZIP gzip REQUIRED)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
execute_process(COMMAND ${GZIP} -9n -c ${PROJECT_BINARY_DIR}/changelog OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/m42-picture)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME m42-picture)

set(CPACK_PACKAGE_NAME m42-picture)
set(CPACK_PACKAGE_VENDOR "the M42 authors")
set(CPACK_PACKAGE_CONTACT "${M42_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "M42 picture library and tools (column-RLE pictures, LZ streams)")
# Lines of at most 80 characters, as Debian shows them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "libpicture draws column-RLE and raw 8-bit pictures into any 8-bit buffer,\n"
  "encodes them, and compresses and expands flag-byte LZ streams, behind a C\n"
  "interface (picture.h, picture.pc, find_package(Picture)).\n"
  "pictool converts PNG files to and from the picture formats, checks them and\n"
  "renders the library's effects as animated GIFs; lzratio compares the LZ\n"
  "compressor with zlib and lz4; backdrop draws the launcher's background\n"
  "picture.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
