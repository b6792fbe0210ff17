# The page's factory programmes as presets the host lists. The page's own modules export every
# programme as it pushes it (Node), `orbel presets` turns each into a saved state of the real
# processor, and the LV2 bundle carries them; the .vstpreset files are installed beside the
# VST3 (scripts/run.sh, the package). All generated, in the build tree.
find_program(ORBEL_NODE NAMES node nodejs REQUIRED)

set(ORBEL_PRESETS_DIR ${CMAKE_BINARY_DIR}/presets)
# Where Linux VST3 hosts look for a plug-in's presets, below a presets folder: the maker, then
# the plug-in's name as its VST3 class gives it.
set(ORBEL_VST3_PRESETS_SUBDIR "Tovarel/Tovarel Orbel")
# The tests and the package take the presets from here.
set(ORBEL_PRESETS_DIR ${ORBEL_PRESETS_DIR} PARENT_SCOPE)
set(ORBEL_VST3_PRESETS_SUBDIR ${ORBEL_VST3_PRESETS_SUBDIR} PARENT_SCOPE)
set(ORBEL_PROGRAMMES_JSON ${ORBEL_PRESETS_DIR}/programmes.json)
set(ORBEL_PRESETS_STAMP ${ORBEL_PRESETS_DIR}/presets.stamp)
set(ORBEL_LV2_PRESETS_DIR ${ORBEL_PRESETS_DIR}/lv2)
set(ORBEL_VST3_PRESETS_DIR ${ORBEL_PRESETS_DIR}/vst3)
# The bare saved states, for the tests.
set(ORBEL_PRESET_STATES_DIR ${ORBEL_PRESETS_DIR}/states)
set(ORBEL_PROGRAMME_EXPORT ${PROJECT_SOURCE_DIR}/tools/programmes/export-programmes.mjs)
set(ORBEL_LV2_PRESETS_INTO_BUNDLE ${PROJECT_SOURCE_DIR}/cmake/lv2-factory-presets.cmake)
# The bundle's path by its property: naming the target's file would make the presets depend on it.
set(ORBEL_LV2_BUNDLE_DIR $<GENEX_EVAL:$<TARGET_PROPERTY:Orbel_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>)

# Every page module may take part in a push, so each is a dependency.
set(ORBEL_PAGE_MODULES ${ORBEL_WEB_TEXT_FILES})
list(FILTER ORBEL_PAGE_MODULES INCLUDE REGEX "\\.js$")

add_custom_command(OUTPUT ${ORBEL_PROGRAMMES_JSON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORBEL_PRESETS_DIR}
    # The page's modules are ES modules in a package without a module type: Node says so once.
    COMMAND ${CMAKE_COMMAND} -E env NODE_NO_WARNINGS=1 ${ORBEL_NODE} ${ORBEL_PROGRAMME_EXPORT} ${ORBEL_PROGRAMMES_JSON}
    DEPENDS ${ORBEL_PROGRAMME_EXPORT} ${ORBEL_PAGE_MODULES}
    COMMENT "Exporting the page's factory programmes"
    VERBATIM)

add_custom_command(OUTPUT ${ORBEL_PRESETS_STAMP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORBEL_LV2_PRESETS_DIR} ${ORBEL_VST3_PRESETS_DIR} ${ORBEL_PRESET_STATES_DIR}
    COMMAND orbel presets ${ORBEL_PROGRAMMES_JSON} --lv2 ${ORBEL_LV2_PRESETS_DIR} --vst3 ${ORBEL_VST3_PRESETS_DIR}
            --states ${ORBEL_PRESET_STATES_DIR}
    # A bundle built before keeps up with new presets even when the plug-in itself is not relinked.
    COMMAND ${CMAKE_COMMAND} -DPRESETS=${ORBEL_LV2_PRESETS_DIR} -DBUNDLE=${ORBEL_LV2_BUNDLE_DIR} -P ${ORBEL_LV2_PRESETS_INTO_BUNDLE}
    COMMAND ${CMAKE_COMMAND} -E touch ${ORBEL_PRESETS_STAMP}
    DEPENDS ${ORBEL_PROGRAMMES_JSON} orbel ${ORBEL_LV2_PRESETS_INTO_BUNDLE}
    COMMENT "Making the factory programmes' host presets"
    VERBATIM)

add_custom_target(OrbelFactoryPresets DEPENDS ${ORBEL_PRESETS_STAMP})
foreach(format IN ITEMS LV2 VST3)
    if(TARGET Orbel_${format})
        add_dependencies(Orbel_${format} OrbelFactoryPresets)
    endif()
endforeach()

if(TARGET Orbel_LV2)
    # After JUCE's step that writes the bundle's manifest.ttl afresh on every link.
    add_custom_command(TARGET Orbel_LV2 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DPRESETS=${ORBEL_LV2_PRESETS_DIR} -DBUNDLE=$<TARGET_FILE_DIR:Orbel_LV2> -P ${ORBEL_LV2_PRESETS_INTO_BUNDLE}
        VERBATIM)
endif()
