# Debian package of the installed files (the programs and their manual pages):
#   cpack -G DEB --config <build>/CPackConfig.cmake
set(CPACK_PACKAGE_NAME "marrowgate-nodecomp")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Marrowgate for Linux developers")
set(CPACK_PACKAGE_CONTACT "Marrowgate for Linux developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Marrowgate nodelist compiler and folder conversion for FTN sysops")
set(CPACK_PACKAGE_DESCRIPTION "NODECOMP compiles an FTN nodelist and the private lists into the node \
and user indexes of the Marrowgate mail system; nlupdate applies nodediffs and then runs it; mgsys writes \
its settings file, mgdump shows the compiled indexes, mglookup answers what they say about an address, a \
sysop or a phone number, and trayshift converts the older folder file.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The shared libraries the programs need (C and C++ run-time) become the package's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs without their debugging symbols, as distributions ship them.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_GENERATOR "DEB")
include(CPack)
