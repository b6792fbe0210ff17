# Puts the factory presets into a built LV2 bundle: their Turtle files beside the others, and
# their entries at the end of manifest.ttl, after what JUCE wrote there. Entries written by an
# earlier run are replaced, so the manifest lists each preset once. No bundle yet: nothing to do.
#   cmake -DPRESETS=<folder of presets-*.ttl> -DBUNDLE=<Orbel.lv2> -P lv2-factory-presets.cmake
set(manifest ${BUNDLE}/manifest.ttl)
if(NOT EXISTS ${manifest})
    return()
endif()

file(GLOB old_presets ${BUNDLE}/presets-*.ttl)
if(old_presets)
    file(REMOVE ${old_presets})
endif()
file(GLOB presets ${PRESETS}/presets-*.ttl)
list(REMOVE_ITEM presets ${PRESETS}/presets-manifest.ttl)
file(COPY ${presets} DESTINATION ${BUNDLE})

file(READ ${manifest} text)
file(READ ${PRESETS}/presets-manifest.ttl entries)
# The entries begin with this line (`orbel presets` writes it).
set(marker "# Factory programmes\n")
string(FIND "${text}" "${marker}" at)
if(at GREATER_EQUAL 0)
    string(SUBSTRING "${text}" 0 ${at} text)
else()
    string(APPEND text "\n")
endif()
file(WRITE ${manifest} "${text}${entries}")
