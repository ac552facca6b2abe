// beanpod-cli status: the logged-in account, its nickname and its bean
// balance; exit code 3
// when no login is stored or JD no longer accepts it.

#include <ctime>

#include "app/ledger.h"
#include "cli.h"

namespace beanpod::cli {
namespace {

// Beans the ledger has for today and for this week (from Monday), when the
// account's store can be read.
struct LedgerFigures {
    long long today = 0;
    long long week = 0;
};

std::optional<LedgerFigures> ledger_figures(Cli& cli) {
    if (!app::open_account_store(cli.session(), cli.context().store)) return std::nullopt;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const int since_monday = (local.tm_wday + 6) % 7;
    const app::Ledger& ledger = cli.context().ledger;
    const std::string today = app::ShopStore::local_day(now);
    const std::string monday =
        app::ShopStore::local_day(app::Ledger::day_start(now, since_monday) + 12 * 3600);
    return LedgerFigures{ledger.beans_between(today, today), ledger.beans_between(monday, today)};
}

int run_status(Cli& cli) {
    const int restored = cli.restore_login(/*shop_records=*/false);
    // No reply from JD says nothing about the login: the network failure has
    // been told on standard error, and no "logged out" is printed for it.
    if (restored != kDone && restored != kNotLoggedIn) {
        if (cli.out().json()) {
            auto object = script::JsonValue::object();
            object.members().set("type", script::JsonValue::string("status"));
            object.members().set("network_failed", script::JsonValue::boolean(true));
            cli.out().json_line(object);
        }
        return restored;
    }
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
    const Text balance = cli.login_view().balance_caption();
    const bool balance_ok = balance != login::login_texts::kQueryFailed &&
                            balance != login::login_texts::kBalanceNetworkFailed;
    if (cli.out().json()) {
        auto object = script::JsonValue::object();
        object.members().set("type", script::JsonValue::string("status"));
        object.members().set("logged_in", script::JsonValue::boolean(true));
        object.members().set("account", script::JsonValue::string(cli.session().account_name()));
        object.members().set("nickname", script::JsonValue::string(cli.login_view().nick_name()));
        object.members().set("balance", script::JsonValue::string(balance_ok ? balance : Text()));
        object.members().set("balance_ok", script::JsonValue::boolean(balance_ok));
        if (const auto won = ledger_figures(cli)) {
            object.members().set("beans_today",
                                 script::JsonValue::number(static_cast<double>(won->today)));
            object.members().set("beans_week",
                                 script::JsonValue::number(static_cast<double>(won->week)));
        }
        cli.out().json_line(object);
    } else {
        cli.out().line(printable(cli.login_view().account_caption()));
        if (!cli.login_view().nick_name().empty())
            cli.out().line(utf8(gbk("昵称：")) + printable(cli.login_view().nick_name()));
        cli.out().line(utf8(gbk("当前京豆数量：")) + printable(balance));
        if (const auto won = ledger_figures(cli)) {
            cli.out().line("今日获得京豆：" + std::to_string(won->today));
            cli.out().line("本周获得京豆：" + std::to_string(won->week));
        }
    }
    if (cli.out().closed()) return kFailure;
    return balance_ok ? kDone : kFailure;
}

}  // namespace

void add_status_command(CLI::App& parent, Runner& chosen) {
    auto* command = parent.add_subcommand("status", "Show the logged-in account and its beans");
    command->callback([&chosen] { chosen = run_status; });
}

}  // namespace beanpod::cli
