# Install layout and packages (README, section Install).
#
# Linux:   cmake --install <build dir> --prefix <prefix> --strip
#            <prefix>/bin/korvex, talben, shp2bmp, pg2-slices, pg2-make-sample (the sample
#              generator)
#            <prefix>/share/man/man1/korvex.1.gz, talben.1.gz, shp2bmp.1.gz,
#              pg2-slices.1.gz, pg2-make-sample.1.gz
#            <prefix>/share/pg2-map-tools/: the palette files for paint programs
#              (fixtures/palette_files.h)
#            <prefix>/share/doc/pg2-map-tools/copyright (the MIT licence), changelog.gz
#          cpack --preset linux   build/packages/pg2-map-tools-<version>-Linux.tar.gz, which
#            unpacks straight into a prefix (tar -xzf ... -C ~/.local), and ..._amd64.deb
# Windows: cpack --preset windows   build/packages/pg2-map-tools-<version>-win64.zip: one
#            folder pg2-map-tools-<version>-win64 holding korvex.exe, talben.exe,
#            shp2bmp.exe, pg2-slices.exe, make_sample.exe, TRY-ME.txt, REFERENCE.txt (the
#            manual pages as text, man/CMakeLists.txt) and LICENSE.txt (CR LF), README.md
#            with its pictures in docs/, and the palette files
include(GNUInstallDirs)

if(WIN32)
    # A Windows user runs the programs from the folder the zip unpacks into, so everything
    # lies in that one folder; Windows has no man, and REFERENCE.txt holds the manual pages.
    install(TARGETS korvex talben shp2bmp pg2-slices make_sample RUNTIME DESTINATION .)
    configure_file(${PROJECT_SOURCE_DIR}/docs/TRY-ME.txt.in ${PROJECT_BINARY_DIR}/TRY-ME.txt
                   @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/TRY-ME.txt ${PROJECT_BINARY_DIR}/REFERENCE.txt
                  ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt
                   @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt ${PG2_PALETTE_FILES} DESTINATION .)
    # The README's pictures, so that its links work in the unzipped folder too.
    install(FILES ${PROJECT_SOURCE_DIR}/docs/sample-map.png
                  ${PROJECT_SOURCE_DIR}/docs/palette-swatches.png
                  ${PROJECT_SOURCE_DIR}/docs/sample-view.png
            DESTINATION docs)
else()
    install(TARGETS korvex talben shp2bmp pg2-slices RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The sample generator under a name no other package's program has.
    install(PROGRAMS $<TARGET_FILE:make_sample> DESTINATION ${CMAKE_INSTALL_BINDIR}
            RENAME pg2-make-sample)
    # A program installed as a file is not stripped by --strip or CPack, as targets are.
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\"
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pg2-make-sample\")
    endif()")

    # The manual pages (as man/CMakeLists.txt made them, with the project version) and the
    # changelog gzipped, as Debian keeps them.
    find_program(PG2_GZIP gzip REQUIRED)
    set(gzipped_man_pages)
    foreach(page korvex talben shp2bmp pg2-slices pg2-make-sample)
        set(gzipped ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
        add_custom_command(OUTPUT ${gzipped}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
            COMMAND ${PG2_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/man/${page}.1 > ${gzipped}
            DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1)
        list(APPEND gzipped_man_pages ${gzipped})
    endforeach()
    install(FILES ${gzipped_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/pg2-map-tools)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog
                   @ONLY)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
        COMMAND ${PG2_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/doc/changelog
                > ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog)
    add_custom_target(gzipped_docs ALL
        DEPENDS ${gzipped_man_pages} ${PROJECT_BINARY_DIR}/doc/changelog.gz)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir} RENAME copyright)
    install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${doc_dir})

    install(FILES ${PG2_PALETTE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/pg2-map-tools)
endif()

set(CPACK_PACKAGE_NAME pg2-map-tools)
set(CPACK_PACKAGE_VENDOR "PG2 map tools")
set(CPACK_PACKAGE_CONTACT "PG2 map tools developers <pg2-map-tools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Pacific General maps to Panzer General 2 maps and shapes")
set(CPACK_PACKAGE_DESCRIPTION
    "korvex paints a Pacific General text map with its terrain art and writes
the Panzer General 2 map file and twelve BMP pictures of the painted map.
talben turns such a picture, edited in a paint program, into a PG2 shape file
in the game's map palette; shp2bmp shows a shape file as a picture again;
pg2-slices joins the twelve pictures into one for painting, cuts it back
and shows the twelve converted shapes as one picture;
pg2-make-sample writes a sample map and sample terrain art to try them on.
.
The palette for paint programs (GIMP, Photoshop, Paint Shop Pro, Aseprite, and
a swatch picture for any other) is in /usr/share/pg2-map-tools.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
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
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The native executables need only the C and C++ runtime libraries; dpkg-shlibdeps works out
# their versions where it is installed (package dpkg-dev).
find_program(PG2_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PG2_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
include(CPack)
