# How Quorvel is installed (cmake --install, make install) and packaged for Debian (make
# package): the terminal program, its manual page and its documentation. whoisd and the test
# programs stay in the build folder. Included by the root CMakeLists.txt on Linux.
include(GNUInstallDirs)
set(QUORVEL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel)

# The manual page with the version filled in, and the package's changelog, both compressed as
# Debian installs them (gzip -9n: no name or time stamp in the header, so the same text gives
# the same bytes).
set(QUORVEL_MANUAL_PAGE ${CMAKE_BINARY_DIR}/doc/quorvel.1)
configure_file(doc/quorvel.1 ${QUORVEL_MANUAL_PAGE} @ONLY)
configure_file(doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog.Debian COPYONLY)
add_custom_command(
  OUTPUT ${QUORVEL_MANUAL_PAGE}.gz ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz
  COMMAND gzip -9nkf ${QUORVEL_MANUAL_PAGE} ${CMAKE_BINARY_DIR}/doc/changelog.Debian
  DEPENDS ${QUORVEL_MANUAL_PAGE} ${CMAKE_BINARY_DIR}/doc/changelog.Debian
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(quorvel_docs ALL
  DEPENDS ${QUORVEL_MANUAL_PAGE}.gz ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz)

install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUORVEL_MANUAL_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz
        DESTINATION ${QUORVEL_DOC_DIR})

# ---- The Debian package: quorvel_VERSION-1_ARCH.deb -----------------------------------------
set(QUORVEL_MAINTAINER "The Quorvel project <quorvel@users.noreply.example>"
    CACHE STRING "The Debian package's Maintainer field: the project, with its address")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvel project")
set(CPACK_PACKAGE_CONTACT ${QUORVEL_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVEL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: worked out by dpkg-shlibdeps from the libraries the binary is linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "WHOIS client for the terminal
Quorvel looks names up in the WHOIS directory: a small client written for
32-bit Windows, here run full-screen in a terminal. Its lookup dialog takes a
name, asks whois.internic.net on TCP port 43 and lists the answer line by line.
It takes no arguments and keeps no settings.")
include(CPack)
