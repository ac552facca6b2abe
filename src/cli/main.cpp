// beanpod-cli: every job of the window from a terminal, for servers, timers
// and scripts.

#include <cstdio>
#include <iostream>

#include "run_cli.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
    beanpod::cli::install_stop_signals();
    const int code = beanpod::cli::run_cli(argc, argv, std::cin, std::cout, std::cerr);
    std::fflush(nullptr);
    return code;
}
