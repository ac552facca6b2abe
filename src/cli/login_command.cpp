// beanpod-cli login qr | login password --user NAME

#include "cli.h"

namespace beanpod::cli {

void add_login_commands(CLI::App& parent, Runner& chosen) {
    auto* login = parent.add_subcommand("login", "Log a JD account in");
    login->require_subcommand(1);
    (void)chosen;
}

}  // namespace beanpod::cli
