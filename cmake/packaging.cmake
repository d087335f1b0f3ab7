# Debian package of the installed files (the programs, their manual pages, the systemd units) with the
# copyright file and the changelog Debian packages carry:
#   cpack -G DEB --config <build>/CPackConfig.cmake
set(CPACK_PACKAGE_NAME "marrowgate-nodecomp")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Marrowgate for Linux developers")
set(CPACK_PACKAGE_CONTACT "Marrowgate for Linux developers <maintainers@marrowgate.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Marrowgate nodelist compiler and folder conversion for FTN sysops")
# The long description in lines of at most 80 characters, as Debian's tools show it.
set(CPACK_PACKAGE_DESCRIPTION "NODECOMP compiles an FTN nodelist and the private lists into the node and
user indexes of the Marrowgate mail system; nlupdate keeps the lists of every
network current from nodediffs and archives and then runs it (systemd units
included); mgsys writes its settings file, mgdump shows the compiled indexes,
mglookup answers what they say about an address, a sysop or a phone number,
and trayshift converts the older folder file.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The shared libraries the programs need (C and C++ run-time) become the package's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs without their debugging symbols, as distributions ship them.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_GENERATOR "DEB")

# The systemd units of contrib/, in the system's unit directory: installed, not enabled (their user and
# directories are set with `systemctl edit`, see the README).
install(FILES contrib/nodecomp.service contrib/nodecomp.timer contrib/nlupdate.service contrib/nlupdate.timer
              contrib/nlupdate.path
        DESTINATION lib/systemd/system)
# The package's copyright file and its changelog (compressed, as Debian ships it).
set(MG_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME}")
install(FILES cmake/debian/copyright DESTINATION "${MG_DOC_DIR}")
# nodecomp is linked static on purpose (see tools/); lintian is told so.
if(MG_STATIC_NODECOMP)
  install(FILES cmake/debian/lintian-overrides DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
          RENAME "${CPACK_PACKAGE_NAME}")
endif()
if(MG_GZIP)
  add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/changelog.gz"
                     COMMAND "${MG_GZIP}" -9 -n -c "${PROJECT_SOURCE_DIR}/cmake/debian/changelog" >
                             "${PROJECT_BINARY_DIR}/changelog.gz"
                     DEPENDS "${PROJECT_SOURCE_DIR}/cmake/debian/changelog" VERBATIM)
  add_custom_target(package_changelog ALL DEPENDS "${PROJECT_BINARY_DIR}/changelog.gz")
  install(FILES "${PROJECT_BINARY_DIR}/changelog.gz" DESTINATION "${MG_DOC_DIR}")
endif()
include(CPack)
