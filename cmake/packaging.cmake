# Install layout and packages.
#   cmake --install <build dir> --prefix <prefix>
#     <prefix>/bin/korvex, talben, shp2bmp (.exe in the Windows build)
#     <prefix>/share/man/man1/korvex.1, talben.1, shp2bmp.1 (not in the Windows build)
#   cpack --preset linux     build/packages/pg2-map-tools-<version>-Linux.tar.gz and _amd64.deb
#   cpack --preset windows   build/packages/pg2-map-tools-<version>-win64.zip
include(GNUInstallDirs)

install(TARGETS korvex talben shp2bmp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
    # Windows has no man; the README goes beside the folder of executables instead.
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
    install(FILES
            ${PROJECT_SOURCE_DIR}/man/korvex.1
            ${PROJECT_SOURCE_DIR}/man/talben.1
            ${PROJECT_SOURCE_DIR}/man/shp2bmp.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME pg2-map-tools)
set(CPACK_PACKAGE_VENDOR "PG2 map tools")
set(CPACK_PACKAGE_CONTACT "PG2 map tools developers <pg2-map-tools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Pacific General maps to Panzer General 2 maps and shapes (korvex, talben, shp2bmp)")
set(CPACK_STRIP_FILES ON)
if(WIN32)
    set(CPACK_SYSTEM_NAME win64)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR "TGZ;DEB")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The native executables need only the C and C++ runtime libraries; dpkg-shlibdeps works out
# their versions where it is installed (package dpkg-dev).
find_program(PG2_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PG2_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
include(CPack)
