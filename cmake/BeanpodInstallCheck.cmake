# ctest -P script: installs the build tree into a scratch prefix and checks
# that the menu entry finds what it names there: its program in bin/ and its
# icon at every size of the hicolor theme, and the metainfo names the entry.
#   -DBUILD_DIR=... -DPREFIX=... -DAPP_ID=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
    message(FATAL_ERROR "cmake --install failed")
endif()

set(entry "${PREFIX}/share/applications/${APP_ID}.desktop")
file(STRINGS "${entry}" exec_line REGEX "^Exec=")
file(STRINGS "${entry}" icon_line REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" program "${exec_line}")
string(REGEX REPLACE "^Icon=" "" icon "${icon_line}")
set(wanted "${PREFIX}/bin/${program}" "${PREFIX}/bin/beanpod-cli"
    "${PREFIX}/share/icons/hicolor/scalable/apps/${icon}.svg"
    "${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml")
foreach(size 16 22 24 32 48 64 128 256)
    list(APPEND wanted "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${icon}.png")
endforeach()
foreach(path IN LISTS wanted)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(READ "${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml" metainfo)
string(FIND "${metainfo}" "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the metainfo does not launch ${APP_ID}.desktop")
endif()
file(REMOVE_RECURSE "${PREFIX}")
