# Install layout and packages (README, section Install).
#
# Linux:   cmake --install <build dir> --prefix <prefix>
#            <prefix>/bin/korvex, talben, shp2bmp, pg2-slices, pg2-make-sample (the sample
#            generator)
#            <prefix>/share/man/man1/korvex.1, talben.1, shp2bmp.1, pg2-slices.1,
#            pg2-make-sample.1
#          cpack --preset linux   build/packages/pg2-map-tools-<version>-Linux.tar.gz, which
#            unpacks straight into a prefix (tar -xzf ... -C ~/.local), and ..._amd64.deb
# Windows: cpack --preset windows   build/packages/pg2-map-tools-<version>-win64.zip: one
#            folder pg2-map-tools-<version>-win64 holding korvex.exe, talben.exe,
#            shp2bmp.exe, pg2-slices.exe, make_sample.exe, TRY-ME.txt (CR LF) and README.md
include(GNUInstallDirs)

if(WIN32)
    # A Windows user runs the programs from the folder the zip unpacks into, so everything
    # lies in that one folder; Windows has no man.
    install(TARGETS korvex talben shp2bmp pg2-slices make_sample RUNTIME DESTINATION .)
    configure_file(${PROJECT_SOURCE_DIR}/docs/TRY-ME.txt.in ${PROJECT_BINARY_DIR}/TRY-ME.txt
                   @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/TRY-ME.txt ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
    install(TARGETS korvex talben shp2bmp pg2-slices RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The sample generator under a name no other package's program has.
    install(PROGRAMS $<TARGET_FILE:make_sample> DESTINATION ${CMAKE_INSTALL_BINDIR}
            RENAME pg2-make-sample)
    # The manual pages as man/CMakeLists.txt made them, with the project version.
    install(FILES
            ${PROJECT_BINARY_DIR}/man/korvex.1
            ${PROJECT_BINARY_DIR}/man/talben.1
            ${PROJECT_BINARY_DIR}/man/shp2bmp.1
            ${PROJECT_BINARY_DIR}/man/pg2-slices.1
            ${PROJECT_BINARY_DIR}/man/pg2-make-sample.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME pg2-map-tools)
set(CPACK_PACKAGE_VENDOR "PG2 map tools")
set(CPACK_PACKAGE_CONTACT "PG2 map tools developers <pg2-map-tools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Pacific General maps to Panzer General 2 maps and shapes (korvex, talben, shp2bmp, pg2-slices)")
set(CPACK_STRIP_FILES ON)
if(WIN32)
    set(CPACK_SYSTEM_NAME win64)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR "TGZ;DEB")
    # The .tar.gz holds bin/ and share/ at its top, so that it unpacks into a prefix.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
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
