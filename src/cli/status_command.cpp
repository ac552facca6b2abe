// beanpod-cli status: the logged-in account and its bean balance; exit code 3
// when no login is stored or JD no longer accepts it.

#include "cli.h"
#include "login/bean_balance.h"

namespace beanpod::cli {
namespace {

int run_status(Cli& cli) {
    const int restored = cli.restore_login();
    if (restored != kDone) {
        if (cli.out().json()) {
            auto object = script::JsonValue::object();
            object.members().set("type", script::JsonValue::string("status"));
            object.members().set("logged_in", script::JsonValue::boolean(false));
            cli.out().json_line(object);
        } else {
            cli.out().line(utf8(gbk("未登陆")));
        }
        return restored;
    }
    const login::BeanBalance balance =
        login::query_bean_balance(cli.settings(), cli.session().session_cookies);
    const Text account = cli.session().account_name();
    const Text shown_balance = balance.ok ? balance.balance : gbk("查询失败");
    if (cli.out().json()) {
        auto object = script::JsonValue::object();
        object.members().set("type", script::JsonValue::string("status"));
        object.members().set("logged_in", script::JsonValue::boolean(true));
        object.members().set("account", script::JsonValue::string(account));
        object.members().set("balance", script::JsonValue::string(balance.balance));
        object.members().set("balance_ok", script::JsonValue::boolean(balance.ok));
        cli.out().json_line(object);
    } else {
        cli.out().line(utf8(gbk("用户名：")) + utf8(account));
        cli.out().line(utf8(gbk("当前京豆数量：")) + utf8(shown_balance));
    }
    if (cli.out().closed()) return kFailure;
    return balance.ok ? kDone : kFailure;
}

}  // namespace

void add_status_command(CLI::App& parent, Runner& chosen) {
    auto* command = parent.add_subcommand("status", "Show the logged-in account and its beans");
    command->callback([&chosen] { chosen = run_status; });
}

}  // namespace beanpod::cli
