// beanpod-cli logout: the window's 退出 button, through the core's login flow.

#include "cli.h"
#include "json_record.h"

namespace beanpod::cli {
namespace {

// Whether a cookie was stored is read before `flow.logout()` and the settings write below, so the
// reply can still tell "logged out" from "was not logged in".
int run_logout(Cli& cli) {
    const bool was_logged_in = !cli.settings().read("cookies").empty();
    login::LoginFlow& flow = cli.flow();
    flow.logout();
    // A failed settings write returns kFailure before any record or text line is printed.
    if (!cli.write_setting("cookies", "")) return kFailure;
    if (cli.out().json()) {
        auto object = new_record("logout", cli.job(), Text());
        put(object, "was_logged_in", was_logged_in);
        cli.out().json_line(object);
    } else {
        cli.out().line(was_logged_in ? utf8(gbk("已退出登陆")) : utf8(gbk("未登陆")));
    }
    return kDone;
}

}  // namespace

void add_logout_command(CLI::App& parent, Runner& chosen) {
    auto* command = parent.add_subcommand("logout", "退出登陆，并忘记保存的登陆");
    // Parsing only records the runner here; run_cli calls it later, after its checks and the
    // account lock.
    command->callback([&chosen] { chosen = run_logout; });
}

}  // namespace beanpod::cli
