// beanpod-cli history: the account's bean ledger, one line per day (beans
// won per job, runs, the balance at the day's end) and a total.

#include <cstdio>
#include <optional>

#include "app/ledger.h"
#include "cli.h"
#include "json_record.h"

namespace beanpod::cli {
namespace {

struct HistoryOptions {
    int days = 30;
    std::string job;  // empty: every job
};

std::string padded(std::string_view text, std::size_t width, bool right = true) {
    // The Chinese headings are three bytes and two columns a character.
    std::size_t columns = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            columns += static_cast<unsigned char>(c) >= 0x80 ? 2 : 1;
    const std::string fill(columns < width ? width - columns : 0, ' ');
    return right ? fill + std::string(text) : std::string(text) + fill;
}

int run_history(Cli& cli, const HistoryOptions& options) {
    // The one column asked for, or all of them. (An index, not an optional:
    // GCC takes an optional enum read after a ternary for uninitialised.)
    int only_index = -1;
    if (const auto column = app::column_from_code(options.job))
        only_index = static_cast<int>(*column);
    const int restored = cli.restore_login();
    if (restored != kDone) return restored;
    if (!cli.session().store_open) return kFailure;  // told by the store's notice

    const app::Ledger& ledger = cli.context().ledger;
    const std::vector<app::LedgerDay> days = ledger.days(options.days);
    std::vector<app::LedgerColumn> columns;
    for (const auto column :
         {app::LedgerColumn::Gifts, app::LedgerColumn::SignIn, app::LedgerColumn::Trials})
        if (only_index < 0 || only_index == static_cast<int>(column)) columns.push_back(column);
    const auto beans_of = [&](const app::LedgerDay& day) {
        return only_index >= 0 ? day.beans[only_index] : day.total_beans();
    };
    const auto runs_of = [&](const app::LedgerDay& day) {
        return only_index >= 0 ? day.runs[only_index] : day.total_runs();
    };
    const Text account = cli.session().account_name();
    // The record's job is the command's; the days' "beans" name the jobs shown.
    const std::string_view job = "history";

    // 日期 / 领取 / 签到 / 试用 / 运行 / 日终京豆 / 合计
    const char* const headings[] = {"领取", "签到", "试用"};
    if (!cli.out().json()) {
        std::string line = padded(std::string("日期"), 10, false);
        for (const auto column : columns) line += padded(headings[static_cast<int>(column)], 8);
        line += padded(std::string("运行"), 6) + padded(std::string("日终京豆"), 10);
        cli.out().line(line);
    }
    long long total_beans = 0;
    long long total_runs = 0;
    long long shown = 0;
    for (const app::LedgerDay& day : days) {
        const long long beans = beans_of(day);
        const long long runs = runs_of(day);
        total_beans += beans;
        total_runs += runs;
        // A day on which nothing ran and nothing was read says nothing.
        if (beans == 0 && runs == 0 && !day.read_today) continue;
        ++shown;
        if (cli.out().json()) {
            auto object = new_record("day", job, account);
            put(object, "date", std::string_view(day.day));
            auto per_job = script::JsonValue::object();
            for (const auto column : columns)
                put(per_job, app::column_code(column), day.beans[static_cast<int>(column)]);
            object.members().set("beans", std::move(per_job));
            put(object, "beans_total", beans);
            put(object, "runs", runs);
            if (day.balance)
                put(object, "balance", *day.balance);
            else
                object.members().set("balance", script::JsonValue());
            if (!cli.out().json_line(object)) return kFailure;
            continue;
        }
        std::string line = padded(day.day, 10, false);
        for (const auto column : columns)
            line += padded(std::to_string(day.beans[static_cast<int>(column)]), 8);
        line += padded(std::to_string(runs), 6) +
                padded(day.balance ? std::to_string(*day.balance) : "-", 10);
        if (!cli.out().line(line)) return kFailure;
    }
    // 合计：N 天中有记录 M 天，京豆 X，运行 Y 次
    const std::string message =
        std::string("合计：") + std::to_string(days.size()) + std::string(" 天中有记录 ") +
        std::to_string(shown) + std::string(" 天，京豆 ") + std::to_string(total_beans) +
        std::string("，运行 ") + std::to_string(total_runs) + std::string(" 次");
    if (cli.out().json()) {
        auto summary = new_record("summary", job, account);
        put(summary, "end", app::end_code(app::EndKind::Finished));
        put(summary, "exit_code", static_cast<int>(kDone));
        put(summary, "message", gbk(message));
        app::RunCounts counts;
        counts.beans = total_beans;
        summary.members().set("counts", counts_object(counts));
        put(summary, "days", static_cast<long long>(days.size()));
        put(summary, "days_with_records", shown);
        put(summary, "runs", total_runs);
        cli.out().json_line(summary);
    } else {
        cli.out().line(message);
    }
    return cli.out().closed() ? kFailure : kDone;
}

}  // namespace

void add_history_command(CLI::App& parent, Runner& chosen) {
    auto options = std::make_shared<HistoryOptions>();
    auto* command =
        parent.add_subcommand("history", "账本：每天各任务获得的京豆、运行次数和京豆余额");
    command->add_option("--days", options->days, "从今天往前看多少天")->check(CLI::Range(1, 3660));
    command->add_option("--job", options->job, "只看这个任务的京豆和运行")
        ->check(CLI::IsMember({"gifts", "signin", "trials"}));
    command->callback([&chosen, options] {
        chosen = [options](Cli& cli) { return run_history(cli, *options); };
    });
}

}  // namespace beanpod::cli
