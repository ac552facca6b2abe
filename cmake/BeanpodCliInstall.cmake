# What `cmake --install` puts beside beanpod-cli: a man page made from its
# own --help and --version (help2man, when installed), and bash and zsh
# completion. Included from src/cli after the beanpod-cli target.
include(GNUInstallDirs)

find_program(HELP2MAN_EXECUTABLE help2man)
if(HELP2MAN_EXECUTABLE)
    set(beanpod_man "${CMAKE_CURRENT_BINARY_DIR}/beanpod-cli.1")
    # The page is read back from the program itself, so it never falls behind
    # the options; the environment keeps it in UTF-8 whatever the build's.
    add_custom_command(OUTPUT "${beanpod_man}"
        COMMAND ${CMAKE_COMMAND} -E env LANG=C.UTF-8 LC_ALL=C.UTF-8
            ${HELP2MAN_EXECUTABLE} --no-info --no-discard-stderr --locale=C.UTF-8
            "--name=JD bean jobs from a terminal" --section=1 --output=${beanpod_man}
            $<TARGET_FILE:beanpod-cli>
        DEPENDS beanpod-cli
        COMMENT "Writing the beanpod-cli man page"
        VERBATIM)
    add_custom_target(beanpod-cli-man ALL DEPENDS "${beanpod_man}")
    install(FILES "${beanpod_man}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
else()
    message(STATUS "help2man not found: beanpod-cli is installed without its man page")
endif()

install(FILES "${PROJECT_SOURCE_DIR}/data/completion/beanpod-cli.bash"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME beanpod-cli)
install(FILES "${PROJECT_SOURCE_DIR}/data/completion/_beanpod-cli"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/site-functions")
