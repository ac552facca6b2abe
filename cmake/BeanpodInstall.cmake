# What `cmake --install` puts in place and how CPack packs it for Debian.
#
# Two components, each one .deb:
#   window  beanpod, its desktop entry, icons and AppStream metainfo
#   cli     beanpod-cli and whatever else is installed without a component
#
# Included before src/ so that the command line's install rules, which name
# no component, land in "cli"; the window's rules are added once every target
# exists, at the end of the top directory.
include(GNUInstallDirs)

set(BEANPOD_APP_ID "io.github.beanpod.Beanpod")
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME cli)

function(beanpod_install_window)
    if(NOT TARGET beanpod)
        return()
    endif()
    set(desktop "${PROJECT_SOURCE_DIR}/data/desktop")
    install(TARGETS beanpod RUNTIME COMPONENT window)
    install(FILES "${desktop}/${BEANPOD_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT window)
    install(FILES "${desktop}/${BEANPOD_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT window)
    install(FILES "${desktop}/${BEANPOD_APP_ID}.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT window)
    foreach(size 16 22 24 32 48 64 128 256)
        install(FILES "${desktop}/icons/beanpod-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME "${BEANPOD_APP_ID}.png" COMPONENT window)
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL beanpod_install_window)

# The validators of the desktop entry and the metainfo, when they are there
# (Debian packages desktop-file-utils and appstream); otherwise the tests
# are reported as skipped.
if(BEANPOD_BUILD_TESTS)
    set(desktop "${PROJECT_SOURCE_DIR}/data/desktop")
    add_test(NAME desktop_entry_validates COMMAND sh -c
        "command -v desktop-file-validate >/dev/null || exit 77; desktop-file-validate \"$0\" && ! desktop-file-validate \"$0\" | grep ." 
        "${desktop}/${BEANPOD_APP_ID}.desktop")
    add_test(NAME appstream_metainfo_validates COMMAND sh -c
        "command -v appstreamcli >/dev/null || exit 77; appstreamcli validate --no-net \"$0\""
        "${desktop}/${BEANPOD_APP_ID}.metainfo.xml")
    set_tests_properties(desktop_entry_validates appstream_metainfo_validates PROPERTIES
        SKIP_RETURN_CODE 77 TIMEOUT 60)
    if(BEANPOD_BUILD_GUI)
        add_test(NAME install_puts_entry_icons_and_programs COMMAND "${CMAKE_COMMAND}"
            -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/test-sandbox/install
            -DAPP_ID=${BEANPOD_APP_ID} -P ${PROJECT_SOURCE_DIR}/cmake/BeanpodInstallCheck.cmake)
        set_tests_properties(install_puts_entry_icons_and_programs PROPERTIES TIMEOUT 120)
    endif()
endif()

# Debian packages: `cpack -G DEB` in a build tree. Library dependencies come
# from dpkg-shlibdeps; what the program loads at run time without linking it
# is named here.
set(CPACK_PACKAGE_NAME beanpod)
set(CPACK_PACKAGE_VENDOR "The beanpod developers")
set(CPACK_PACKAGE_CONTACT "The beanpod developers <maintainers@beanpod.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "assistant for a shopper's JD account: beans, sign-ins, trials")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(BEANPOD_BUILD_GUI)
    list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME beanpod-cli)
# CPack puts the summary above each description and indents its lines.
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "The command line: beanpod-cli collects JD beans from shops' gift packages,\nsigns in at shops, applies for trials and searches trial reports from a\nterminal, for timers and scripts. It shares its settings and records with\nthe beanpod window.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME beanpod)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION x11)
# The caption font falls back to WenQuanYi Micro Hei; WebP thumbnails and
# Qt's own Chinese texts come from plug-in and translation packages.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "fonts-wqy-microhei")
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, qt6-translations-l10n, beanpod-cli, xdg-utils")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "The window: beanpod logs in to one JD account (QR code or password with\ncaptcha) and runs long unattended tasks: it collects JD beans from shops'\nfollower gift packages, signs in at shop sign-in pages, collects and\napplies for trials and searches trial reports.")
set(CPACK_COMPONENT_WINDOW_DISPLAY_NAME "beanpod window")
set(CPACK_COMPONENT_CLI_DISPLAY_NAME "beanpod command line")
include(CPack)
