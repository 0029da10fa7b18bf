# Installation and the Debian package. The plug-in bundles go where Linux hosts look for
# them (lib/vst3, lib/lv2 under /usr or /usr/local), the application and the tools to
# bin, and a desktop entry, the icon (the badge) and the documents to share.
#
#   cmake --install build [--prefix DIR] [--strip]
#   cd build && cpack -G DEB          (or scripts/package)

find_program(GLUTWERK_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GLUTWERK_HELP2MAN help2man REQUIRED)
find_program(GLUTWERK_GZIP gzip REQUIRED)

# The icon theme asks every application for a 48 × 48 picture besides the scalable one.
set(GLUTWERK_BADGE ${PROJECT_SOURCE_DIR}/resources/tavrinbadge.svg)
set(GLUTWERK_ICON_48 ${CMAKE_BINARY_DIR}/icons/glutwerk-48.png)
add_custom_command(OUTPUT ${GLUTWERK_ICON_48}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
    COMMAND ${GLUTWERK_RSVG_CONVERT} --width 48 --height 48 --output ${GLUTWERK_ICON_48} ${GLUTWERK_BADGE}
    DEPENDS ${GLUTWERK_BADGE}
    COMMENT "Drawing the 48 × 48 icon from the badge")
add_custom_target(glutwerk_icon ALL DEPENDS ${GLUTWERK_ICON_48})

# The manual pages, made from the programs' --help and --version. The application is
# asked under its installed name, with a display name that no X server answers and a
# home of its own, so that it touches nothing of the user's.
set(GLUTWERK_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
set(GLUTWERK_MAN_PAGES)
function(glutwerk_add_man_page name program description)
    set(page ${GLUTWERK_DOC_DIR}/${name}.1.gz)
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${GLUTWERK_DOC_DIR}/home
        COMMAND ${CMAKE_COMMAND} -E create_symlink ${program} ${GLUTWERK_DOC_DIR}/${name}
        COMMAND ${CMAKE_COMMAND} -E env HOME=${GLUTWERK_DOC_DIR}/home DISPLAY=${GLUTWERK_DOC_DIR}/no-display:0
                ${GLUTWERK_HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${description}
                    --output=${GLUTWERK_DOC_DIR}/${name}.1 ${GLUTWERK_DOC_DIR}/${name}
        COMMAND ${GLUTWERK_GZIP} -9nf ${GLUTWERK_DOC_DIR}/${name}.1
        DEPENDS ${program}
        COMMENT "Writing the manual page of ${name}"
        VERBATIM)
    set(GLUTWERK_MAN_PAGES ${GLUTWERK_MAN_PAGES} ${page} PARENT_SCOPE)
endfunction()
glutwerk_add_man_page(glutwerk $<TARGET_FILE:Glutwerk_Standalone>
    "guitar effect that makes picked notes grow into sustained feedback")
glutwerk_add_man_page(glutwerk-render $<TARGET_FILE:glutwerk-render>
    "run Glutwerk over a WAV file")
glutwerk_add_man_page(glutwerk-snapshot $<TARGET_FILE:glutwerk-snapshot>
    "write a picture of the Glutwerk window")

# A native Debian package carries its changelog, compressed.
configure_file(${PROJECT_SOURCE_DIR}/resources/changelog.in ${GLUTWERK_DOC_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${GLUTWERK_DOC_DIR}/changelog.gz
    COMMAND ${GLUTWERK_GZIP} -9nkf ${GLUTWERK_DOC_DIR}/changelog
    DEPENDS ${GLUTWERK_DOC_DIR}/changelog
    VERBATIM)
# The manual links to the benchmarks' description, which is installed beside it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/manual.md)
file(READ ${PROJECT_SOURCE_DIR}/docs/manual.md GLUTWERK_MANUAL)
string(REPLACE "](../bench/" "](bench/" GLUTWERK_MANUAL "${GLUTWERK_MANUAL}")
file(WRITE ${GLUTWERK_DOC_DIR}/manual.md "${GLUTWERK_MANUAL}")

add_custom_target(glutwerk_docs ALL DEPENDS ${GLUTWERK_MAN_PAGES} ${GLUTWERK_DOC_DIR}/changelog.gz)

install(DIRECTORY $<GENEX_EVAL:$<TARGET_PROPERTY:Glutwerk_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>
        DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY $<TARGET_FILE_DIR:Glutwerk_LV2> DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
# Lower case on the command line, like the tools.
install(PROGRAMS $<TARGET_FILE:Glutwerk_Standalone> DESTINATION bin RENAME glutwerk)
install(TARGETS glutwerk-render glutwerk-snapshot RUNTIME DESTINATION bin)

install(FILES ${PROJECT_SOURCE_DIR}/resources/glutwerk.desktop DESTINATION share/applications)
install(FILES ${GLUTWERK_BADGE} DESTINATION share/icons/hicolor/scalable/apps RENAME glutwerk.svg)
install(FILES ${GLUTWERK_ICON_48} DESTINATION share/icons/hicolor/48x48/apps RENAME glutwerk.png)
install(FILES ${GLUTWERK_MAN_PAGES} DESTINATION share/man/man1)
install(FILES
            ${PROJECT_SOURCE_DIR}/resources/copyright
            ${GLUTWERK_DOC_DIR}/changelog.gz
            ${GLUTWERK_DOC_DIR}/manual.md
            ${PROJECT_SOURCE_DIR}/docs/editor.png
        DESTINATION share/doc/glutwerk)
install(FILES ${PROJECT_SOURCE_DIR}/bench/README.md DESTINATION share/doc/glutwerk/bench)

# install(TARGETS) strips the tools when asked; the application and the plug-ins'
# shared objects are installed as files, so they are stripped here.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        file(GLOB_RECURSE objects \"\${root}/lib/vst3/Glutwerk.vst3/*.so\" \"\${root}/lib/lv2/Glutwerk.lv2/*.so\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \${objects} \"\${root}/bin/glutwerk\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()")

set(CPACK_PACKAGE_NAME glutwerk)
set(CPACK_PACKAGE_VENDOR "Tavrin Soft")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tavrin Soft <glutwerk@tavrin-soft.example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The four programs share most of their code, which xz finds across files: 4.5 MB
# instead of 18 MB with gzip.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tavrin-soft.example.org")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "guitar effect: picked notes grow into sustained feedback
Glutwerk makes a picked note grow into sustained amplifier feedback. It
listens for each attack and the pitch of the string; after a set time a
resonating string model sounds on the note's fundamental or one of its
overtones, swells in, follows bends and vibrato, and ends when the string
is muted or struck again.
.
This package holds the VST3 and LV2 plug-ins, the standalone application
(ALSA or JACK, MIDI and key foot switches), and the command-line tools
glutwerk-render and glutwerk-snapshot.
.
Distributed under the GNU General Public License, version 3 (GPL-3.0).")
# The libraries the programs link, as dpkg-shlibdeps finds them, and those the
# framework opens at run time only: JACK, and the X11 libraries of the window (the
# screen saver's only to keep the screen awake, so recommended).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libjack-jackd2-0 | libjack0, libx11-6, libxext6, libxrandr2, libxcursor1, libxinerama1, libxrender1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxss1")

include(CPack)
