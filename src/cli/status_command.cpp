// beanpod-cli status: the logged-in account, its nickname and its bean
// balance, and the files this run uses (settings file, data folder, log);
// exit code 3 when no login is stored or JD no longer accepts it.

#include <ctime>

#include "app/ledger.h"
#include "cli.h"
#include "json_record.h"
#include "platform/paths.h"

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

// The files a run of this command line works with: a server user wants to
// know which settings file a timer's run read.
void print_files(Cli& cli) {
    if (cli.out().json()) return;
    cli.out().line("设置文件：" + cli.settings().path());
    cli.out().line("数据文件夹：" + platform::data_directory());
    cli.out().line("日志文件：" +
                   (cli.log_path().empty() ? std::string("（无）") : cli.log_path()));
}

void put_files(Cli& cli, script::JsonValue& object) {
    put(object, "settings_file", gbk(cli.settings().path()));
    put(object, "data_folder", gbk(platform::data_directory()));
    put(object, "log_file", gbk(cli.log_path()));
}

int account_status(Cli& cli) {
    const int restored = cli.restore_login(/*shop_records=*/false);
    // No reply from JD says nothing about the login: the network failure has
    // been told on standard error, and no "logged out" is printed for it.
    // The summary says "no_reply".
    if (restored != kDone && restored != kNotLoggedIn) return restored;
    if (restored != kDone) {
        if (cli.out().json()) {
            auto object = new_record("status", cli.job(), Text());
            put(object, "logged_in", false);
            put_files(cli, object);
            cli.out().json_line(object);
        } else {
            cli.out().line("未登陆");
        }
        return restored;
    }
    const Text balance = cli.login_view().balance_caption();
    const bool balance_ok = balance != login::login_texts::kQueryFailed &&
                            balance != login::login_texts::kBalanceNetworkFailed;
    if (cli.out().json()) {
        auto object = new_record("status", cli.job(), cli.session().account_name());
        put(object, "logged_in", true);
        put(object, "nickname", cli.login_view().nick_name());
        char* end = nullptr;
        const long long beans = std::strtoll(balance.c_str(), &end, 10);
        if (balance_ok && !balance.empty() && end && *end == '\0')
            put(object, "beans", beans);
        else
            object.members().set("beans", script::JsonValue());
        put(object, "balance_text", balance);
        if (const auto won = ledger_figures(cli)) {
            put(object, "beans_today", won->today);
            put(object, "beans_week", won->week);
        }
        put_files(cli, object);
        cli.out().json_line(object);
    } else {
        cli.out().line(printable(cli.login_view().account_caption()));
        if (!cli.login_view().nick_name().empty())
            cli.out().line("昵称：" + printable(cli.login_view().nick_name()));
        cli.out().line("当前京豆数量：" + printable(balance));
        if (const auto won = ledger_figures(cli)) {
            cli.out().line("今日获得京豆：" + std::to_string(won->today));
            cli.out().line("本周获得京豆：" + std::to_string(won->week));
        }
    }
    if (cli.out().closed()) return kFailure;
    return balance_ok ? kDone : kFailure;
}

int run_status(Cli& cli) {
    const int code = account_status(cli);
    print_files(cli);
    return code;
}

}  // namespace

void add_status_command(CLI::App& parent, Runner& chosen) {
    auto* command = parent.add_subcommand(
        "status", "显示登陆的账号、昵称和京豆数量，以及所用的设置文件、数据文件夹和日志文件");
    command->callback([&chosen] { chosen = run_status; });
}

}  // namespace beanpod::cli
