# The page's Korean font: a subset of a CJK face for exactly the Hangul the page holds, so the
# panel shows Korean on machines without a Korean font. Sets ORBEL_PAGE_FONT, the WOFF2 file
# cut from ORBEL_WEB_TEXT_FILES. It is cut while CMake runs, which every build does after a page
# edit: JUCE's binary data wants its files present then, and embeds them again only then.
set(ORBEL_PAGE_FONT_FAMILY "Noto Sans CJK KR" CACHE STRING "Face of ORBEL_CJK_FONT the page's Korean font is cut from")
find_file(ORBEL_CJK_FONT NotoSansCJK-Regular.ttc
    PATHS /usr/share/fonts/opentype/noto
    DOC "CJK font collection holding ORBEL_PAGE_FONT_FAMILY (Debian: fonts-noto-cjk)")
if(NOT ORBEL_CJK_FONT)
    message(FATAL_ERROR "No NotoSansCJK-Regular.ttc for the page's Korean font: install fonts-noto-cjk or set ORBEL_CJK_FONT")
endif()

# The first python3 that has fontTools with Brotli, the one on the PATH or the system's.
find_program(ORBEL_PATH_PYTHON3 python3)
unset(ORBEL_FONT_PYTHON)
foreach(candidate IN ITEMS ${ORBEL_PATH_PYTHON3} /usr/bin/python3)
    execute_process(COMMAND ${candidate} -c "import fontTools.subset, brotli"
                    RESULT_VARIABLE fonttools_missing OUTPUT_QUIET ERROR_QUIET)
    if(fonttools_missing EQUAL 0)
        set(ORBEL_FONT_PYTHON ${candidate})
        break()
    endif()
endforeach()
if(NOT ORBEL_FONT_PYTHON)
    message(FATAL_ERROR "No python3 with fontTools and Brotli for the page's Korean font: install python3-fonttools and python3-brotli")
endif()

set(ORBEL_PAGE_FONT ${CMAKE_CURRENT_BINARY_DIR}/page-font/orbel-hangul.woff2)
set(page_font_inputs ${PROJECT_SOURCE_DIR}/cmake/subset-page-font.py ${ORBEL_CJK_FONT} ${ORBEL_WEB_TEXT_FILES})
set(page_font_outdated FALSE)
foreach(input IN LISTS page_font_inputs)
    if(${input} IS_NEWER_THAN ${ORBEL_PAGE_FONT})
        set(page_font_outdated TRUE)
    endif()
endforeach()
if(page_font_outdated)
    message(STATUS "Cutting the page's Korean font from ${ORBEL_PAGE_FONT_FAMILY}")
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/page-font)
    execute_process(
        COMMAND ${ORBEL_FONT_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/subset-page-font.py
                ${ORBEL_CJK_FONT} ${ORBEL_PAGE_FONT_FAMILY} ${ORBEL_PAGE_FONT} ${ORBEL_WEB_TEXT_FILES}
        RESULT_VARIABLE page_font_failed)
    if(page_font_failed)
        file(REMOVE ${ORBEL_PAGE_FONT})
        message(FATAL_ERROR "Cutting the page's Korean font failed")
    endif()
endif()
# The page's own files re-run CMake already; what the font is cut from does too.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/subset-page-font.py ${ORBEL_CJK_FONT})
