#include "gift_run_driver.h"

#include <map>

#include "app/task_rule.h"
#include "daily_limit.h"
#include "gifts/gift_texts.h"
#include "stop_signals.h"
#include "task_driver.h"

namespace beanpod::cli {
namespace {

using gifts::GiftList;

bool is_draw(std::string_view state) {
    return state == gifts::texts::kDrawSucceeded || state == gifts::texts::kDrawFailed;
}

struct RowPrinter {
    RowPrinter(Cli& cli, GiftRunJob& job, DailyCounter& follows, bool exhaustive)
        : cli(cli), job(job), follows(follows), exhaustive(exhaustive) {}

    Cli& cli;
    GiftRunJob& job;
    DailyCounter& follows;
    bool exhaustive = false;
    long long processed = 0;
    std::map<Text, long long> states;
    bool limit_reached = false;
    // A shop JD never answered for: nothing is known of it, and the run
    // cannot end as done.
    bool network_failed = false;
    int follows_today = 0;

    void emit(int row) {
        const std::vector<Text> cells = job.table.row(row);
        const Text& state = cells[GiftList::StateColumn];
        ++processed;
        ++states[state];
        if (cells[GiftList::PrizeColumn] == gifts::texts::kNetworkFailed) network_failed = true;
        if (cli.out().json()) {
            auto object = script::JsonValue::object();
            object.members().set("type", script::JsonValue::string("row"));
            object.members().set("id", script::JsonValue::string(cells[GiftList::IdColumn]));
            object.members().set("shop_id", script::JsonValue::string(cells[GiftList::ShopColumn]));
            object.members().set("prize", script::JsonValue::string(cells[GiftList::PrizeColumn]));
            object.members().set("state", script::JsonValue::string(state));
            object.members().set("time", script::JsonValue::string(cells[GiftList::TimeColumn]));
            cli.out().json_line(object);
        } else {
            cli.out().line(row_text(cells));
        }
        cli.out().progress(processed);
        if (is_draw(state)) {
            // Drawing a follower package follows the shop, whatever JD answered.
            follows_today = follows.add_one();
            if (follows_today >= cli.options().max_follows && !limit_reached) {
                limit_reached = true;
                cli.context().tasks.request_stop();
            }
        }
    }

    void on_change(app::ListTable::Change change, int first, int column) {
        if (change != app::ListTable::Change::CellChanged) return;
        if (exhaustive) {
            // A scan's row is appended whole; its number is written last.
            // Printed, the rows before it are of no more use: a scan can
            // run for days, and its rows would otherwise fill the memory.
            if (column == GiftList::IdColumn) {
                emit(first);
                job.table.release_rows_before(first);
            }
            return;
        }
        if (column != GiftList::StateColumn) return;
        if (job.table.cell(first, GiftList::StateColumn) == gifts::texts::kDrawing) return;
        emit(first);
    }
};

std::string limit_message(int limit) {
    return utf8(gbk("今日关注店铺数已达上限")) + " (" + std::to_string(limit) + ", --max-follows)" +
           utf8(gbk("，明天再继续"));
}

}  // namespace

bool parse_pause(std::string_view text, Text& low, Text& high) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == text.size()) return false;
    const std::string_view a = text.substr(0, dash), b = text.substr(dash + 1);
    for (const std::string_view part : {a, b}) {
        if (part.size() > 6) return false;
        for (const char c : part)
            if (c < '0' || c > '9') return false;
    }
    if (std::stoll(std::string(a)) > std::stoll(std::string(b))) return false;
    low = Text(a);
    high = Text(b);
    return true;
}

CLI::Validator pause_validator() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            Text low, high;
            return parse_pause(value, low, high)
                       ? std::string()
                       : "expected whole seconds A-B with A <= B, such as 2-5";
        },
        "A-B");
}

GiftRunOutcome drive_gift_run(Cli& cli, GiftRunJob& job, script::JsonValue extra) {
    GiftRunOutcome outcome;
    app::AppContext& context = cli.context();
    const std::string store_path = context.session.store_open
                                       ? context.store.path_for(context.session.account_name())
                                       : std::string();
    const int limit = cli.options().max_follows;
    DailyCounter follows(store_path, "follows", limit);
    const int already = follows.today();
    const bool exhaustive = job.values.mode() == gifts::GiftMode::Exhaustive;
    RowPrinter printer(cli, job, follows, exhaustive);
    printer.follows_today = already;

    int refused = kDone;
    if (already >= limit) {
        printer.limit_reached = true;
        cli.out().error("beanpod-cli: " + limit_message(limit));
    } else {
        job.table.set_listener(
            [&printer](app::ListTable::Change change, int first, int, int column) {
                printer.on_change(change, first, column);
            });
        gifts::GiftRunContext run{
            context.settings,
            context.session,
            context.store,
            job.list,
            job.values,
            job.state,
            context.notifier,
            [&cli](long long seconds) {
                if (seconds > 0)
                    cli.out().error("beanpod-cli: pause " + std::to_string(seconds) + " s");
                if (!cli.wait_seconds(seconds)) return;
            }};
        set_stop_action([&context] { context.tasks.request_stop(); });
        cli.out().start_progress(job.total);
        // The window's task rule: the session checked with JD, then the run
        // on the task thread.
        const app::SessionHooks hooks = cli.flow().session_hooks();
        app::TaskRule rule(context, hooks, gifts::gift_task_plan(run), [](const Text&) {});
        if (!stop_requested()) rule.press_and_check();
        refused = cli.refusal_code();
        while (!context.tasks.wait(std::chrono::milliseconds(200))) {
        }
        cli.out().end_progress();
        set_stop_action({});
        job.table.set_listener({});
        if (printer.limit_reached) cli.out().error("beanpod-cli: " + limit_message(limit));
    }

    outcome.processed = printer.processed;
    outcome.limit_reached = printer.limit_reached;
    const bool empty_list = cli.notifier().said(gifts::texts::kListEmpty);
    if (refused != kDone) {
        outcome.exit_code = refused;
        return outcome;
    }
    if (cli.out().closed()) {
        outcome.exit_code = kFailure;
    } else if (empty_list) {
        cli.out().error("beanpod-cli: " + utf8(gifts::texts::kListEmpty));
        outcome.exit_code = kFailure;
    } else if (stop_requested() && !printer.limit_reached) {
        outcome.exit_code = kInterrupted;
    } else if (printer.network_failed) {
        cli.out().error("beanpod-cli: " + utf8(app::task_texts::kNetworkFailed));
        outcome.exit_code = kFailure;
    }

    const bool finished = cli.notifier().said(gifts::texts::kRunFinished);
    if (cli.out().json()) {
        auto summary = script::JsonValue::object();
        summary.members().set("type", script::JsonValue::string("summary"));
        summary.members().set("mode", script::JsonValue::string(exhaustive ? "scan" : "list"));
        summary.members().set("processed",
                              script::JsonValue::number(static_cast<double>(printer.processed)));
        auto counts = script::JsonValue::object();
        for (const auto& [state, count] : printer.states)
            counts.members().set(state, script::JsonValue::number(static_cast<double>(count)));
        summary.members().set("states", std::move(counts));
        summary.members().set("interrupted",
                              script::JsonValue::boolean(outcome.exit_code == kInterrupted));
        summary.members().set("limit_reached", script::JsonValue::boolean(printer.limit_reached));
        summary.members().set("network_failed", script::JsonValue::boolean(printer.network_failed));
        summary.members().set("follows_today", script::JsonValue::number(printer.follows_today));
        if (extra.is_object())
            for (const auto& member : extra.members().members())
                summary.members().set(member.name, member.value);
        summary.members().set("message", script::JsonValue::string(
                                             finished ? Text(gifts::texts::kRunFinished) : Text()));
        summary.members().set("exit_code", script::JsonValue::number(outcome.exit_code));
        cli.out().json_line(summary);
    } else {
        std::string counts;
        for (const auto& [state, count] : printer.states)
            counts += (counts.empty() ? "" : ", ") + utf8(state) + " " + std::to_string(count);
        if (finished) cli.out().line(utf8(gifts::texts::kRunFinished));
        cli.out().line(utf8(gbk("共处理")) + " " + std::to_string(printer.processed) +
                       (counts.empty() ? "" : " (" + counts + ")") +
                       (outcome.exit_code == kInterrupted ? "; " + utf8(gbk("已中断")) : ""));
    }
    // A reader gone before the summary: the run's result never reached it.
    if (cli.out().closed()) outcome.exit_code = kFailure;
    return outcome;
}

}  // namespace beanpod::cli
