# The Debian package (scripts/package.sh): the bundles and programs this build folder has already
# built, laid out where Linux hosts and the shell look for them. Its Depends are what
# dpkg-shlibdeps finds the binaries linked against, so the list follows the code.
if(NOT (ORBEL_BUILD_PLUGIN AND CMAKE_SYSTEM_NAME STREQUAL "Linux"))
    return()
endif()

# Packaging installs the plug-ins as built; it never waits for the test suites to build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(ORBEL_PROGRAM_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(ORBEL_DATA_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Each bundle with its panel host beside the plug-in's binary, where the plug-in looks for it.
foreach(format_and_folder IN ITEMS VST3:lib/vst3 LV2:lib/lv2)
    string(REPLACE ":" ";" format_and_folder ${format_and_folder})
    list(GET format_and_folder 0 format)
    list(GET format_and_folder 1 folder)
    install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Orbel_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION ${folder}
            FILE_PERMISSIONS ${ORBEL_DATA_PERMISSIONS}
            PATTERN orbel-webview PERMISSIONS ${ORBEL_PROGRAM_PERMISSIONS})
endforeach()

# The Standalone finds its panel host beside the file its argv[0] names (JUCE reads the
# executable's path from the loader, which knows only argv[0], and resolves a symbolic link
# relative to the working folder): started as `Orbel` from the PATH, a binary or a symbolic link
# in /usr/bin would look for the helper in the working folder. So the binary and its helper live
# in /usr/lib/orbel, and /usr/bin/Orbel starts it by its full path.
install(PROGRAMS $<TARGET_FILE:Orbel_Standalone> $<TARGET_FILE:orbel_webview> DESTINATION lib/orbel)
install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/standalone-launcher.sh DESTINATION bin RENAME Orbel)
install(PROGRAMS $<TARGET_FILE:orbel> DESTINATION bin)
# The factory programmes as VST3 presets, where VST3 hosts look for them on Linux.
install(DIRECTORY ${ORBEL_PRESETS_DIR}/vst3/ DESTINATION "share/vst3/presets/${ORBEL_VST3_PRESETS_SUBDIR}"
        FILE_PERMISSIONS ${ORBEL_DATA_PERMISSIONS})

# Debian ships binaries without symbol tables; the build's own stay as they are.
install(CODE [[
    file(GLOB_RECURSE orbel_installed LIST_DIRECTORIES false "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*")
    foreach(file IN LISTS orbel_installed)
        file(READ "${file}" magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
            execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded "${file}"
                            RESULT_VARIABLE stripped)
            if(NOT stripped EQUAL 0)
                message(FATAL_ERROR "could not strip ${file}")
            endif()
        endif()
    endforeach()
]])

# What Debian asks of every package's documentation folder.
set(ORBEL_PACKAGE_DOC_DIR ${CMAKE_BINARY_DIR}/package-doc)
# The day of the configure run: a new changelog once a day, not on every configure.
string(TIMESTAMP ORBEL_PACKAGE_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package-changelog.in ${ORBEL_PACKAGE_DOC_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${ORBEL_PACKAGE_DOC_DIR}/changelog.gz
    COMMAND gzip -9nkf ${ORBEL_PACKAGE_DOC_DIR}/changelog
    DEPENDS ${ORBEL_PACKAGE_DOC_DIR}/changelog
    VERBATIM)
add_custom_target(orbel_package_doc ALL DEPENDS ${ORBEL_PACKAGE_DOC_DIR}/changelog.gz)
install(FILES ${ORBEL_PACKAGE_DOC_DIR}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/package-copyright
        DESTINATION share/doc/orbel PERMISSIONS ${ORBEL_DATA_PERMISSIONS})
install(CODE [[
    file(RENAME "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/doc/orbel/package-copyright"
                "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/doc/orbel/copyright")
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tovarel)
set(CPACK_PACKAGE_CONTACT "Tovarel <support@tovarel.audio>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tovarel Orbel spatial effects plug-in (VST3, LV2, Standalone)")
# CPack puts the summary first and turns the blank line into Debian's paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"A stereo audio effect with two effect machines, each running reverb, early
reflections, delays, pitch shift, stereo field and EQ, dynamics or band-split
delays, with a test-signal generator, a capture sampler and peak meters.

This package holds the VST3 and LV2 plug-ins, the Standalone program (Orbel)
and the orbel command-line renderer.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tovarel.audio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
