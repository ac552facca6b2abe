// beanpod-cli logout: JD's side of the logout, then the stored login emptied,
// as the window's 退出 button does.

#include "cli.h"
#include "login/logout_request.h"

namespace beanpod::cli {
namespace {

int run_logout(Cli& cli) {
    const Text stored = cli.settings().read("cookies");
    if (!stored.empty()) {
        cli.session().session_cookies.set(stored);
        login::request_logout(cli.settings(), cli.session().session_cookies);
    }
    if (!cli.write_setting("cookies", "")) return kFailure;
    cli.context().store.close_store();
    if (cli.out().json()) {
        auto object = script::JsonValue::object();
        object.members().set("type", script::JsonValue::string("logout"));
        object.members().set("was_logged_in", script::JsonValue::boolean(!stored.empty()));
        cli.out().json_line(object);
    } else {
        cli.out().line(stored.empty() ? utf8(gbk("未登陆")) : utf8(gbk("已退出登陆")));
    }
    return kDone;
}

}  // namespace

void add_logout_command(CLI::App& parent, Runner& chosen) {
    auto* command = parent.add_subcommand("logout", "Log the account out and forget the login");
    command->callback([&chosen] { chosen = run_logout; });
}

}  // namespace beanpod::cli
