/*
 * Runs one gift job from the command line. drive_gift_run first checks the follow quota. It then
 * builds a GiftRunContext whose callbacks print rows, announce pauses and wait through Cli, and
 * passes the task plan to drive_task. finish_gift_run turns the outcome into a printed end message
 * and counts line, or into a JSON summary, and returns the exit code. RowPrinter lives on
 * drive_gift_run's stack and is reached only through the rows callback: it tallies outcomes,
 * counts follows in the daily quota and asks the task to stop at the limit. Unanswered shops, a
 * false kept flag or a closed output all turn a success into kFailure.
 */
#include "gift_run_driver.h"

#include <map>
#include <optional>

#include "app/daily_quota.h"
#include "gift_end_report.h"
#include "gifts/gift_texts.h"
#include "json_record.h"
#include "number_range.h"
#include "script/time_text.h"
#include "stop_signals.h"
#include "task_driver.h"

namespace beanpod::cli {
namespace {

// Its tallies are copied into the outcome only after drive_task has returned.
struct RowPrinter {
    RowPrinter(Cli& cli, GiftRunJob& job, app::DailyQuota& follows, bool exhaustive)
        : cli(cli), job(job), follows(follows), exhaustive(exhaustive) {}

    Cli& cli;
    GiftRunJob& job;
    app::DailyQuota& follows;
    bool exhaustive = false;
    // Rows seen, which feed the progress display; this is separate from the run's own counts.
    long long processed = 0;
    // std::map keeps outcomes in enum order, which fixes the order of counts_line's entries.
    std::map<gifts::GiftOutcome, long long> outcomes;
    bool limit_reached = false;
    // Starts at the day's count from before the run, then mirrors the quota after each follow.
    long long follows_today = 0;

    // On the task thread, in row order.
    void on_row(const gifts::GiftRowEvent& row) {
        ++processed;
        ++outcomes[row.outcome];
        if (cli.out().json()) {
            cli.out().json_line(gift_row_record(row, cli.session().account_name()));
        } else {
            // The list's cells, as the window shows the row.
            const bool found = !row.jd_text.empty();
            const gifts::GiftCells cells = gifts::gift_cells(row.outcome, found, row.jd_text);
            // A scan's row has its time; a list row keeps the list's own cell.
            cli.out().line(row_text({std::to_string(row.row), row.item_id, cells.prize, cells.state,
                                     exhaustive ? script::format_time_text(1, 0) : Text()}));
        }
        cli.out().progress(processed);
        // A scan can run for days: its rows, printed, are of no more use.
        if (exhaustive && row.row > 1) job.table.release_rows_before(static_cast<int>(row.row - 1));
        if (gifts::outcome_follows_shop(row.outcome)) {
            follows_today = follows.add_one();
            // limit_reached makes the stop request happen once, though follows that come before
            // the task stops are still counted.
            if (follows_today >= follows.limit() && !limit_reached) {
                limit_reached = true;
                // This stop goes through the task's own request, not a signal, so stop_requested()
                // stays false and the end can later be relabelled LimitReached.
                cli.context().tasks.request_stop();
            }
        }
    }
};

std::string limit_message(int limit) {
    return utf8(gbk("今日关注店铺数已达上限")) + " (" + std::to_string(limit) + ", --max-follows)" +
           utf8(gbk("，明天再继续"));
}

// Printed counts per outcome, in the outcomes' own words.
std::string counts_line(const std::map<gifts::GiftOutcome, long long>& outcomes, long long total,
                        bool interrupted) {
    // Example: two outcomes give "name 3, name 1" in parentheses after the total; with no outcomes
    // only the total is printed, and an interrupted run adds a stop note.
    std::string counts;
    for (const auto& [outcome, count] : outcomes)
        counts += (counts.empty() ? "" : ", ") + utf8(gifts::outcome_text(outcome)) + " " +
                  std::to_string(count);
    return utf8(gbk("共处理")) + " " + std::to_string(total) +
           (counts.empty() ? "" : " (" + counts + ")") +
           (interrupted ? "; " + utf8(gbk("已中断")) : "");
}

}  // namespace

CLI::Validator pause_validator() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            // Only the A-B form is checked; the parsed bounds are discarded.
            Text low, high;
            return split_number_range(value, low, high) ? std::string()
                                                        : "应为整数秒 A-B，例如 2-5";
        },
        "A-B");
}

// CLI11 rejects values outside 0 to 100000 inclusive before the command runs.
CLI::Option* add_max_no_reply_option(CLI::App& command, std::optional<int>& value) {
    return command
        .add_option("--max-no-reply", value,
                    "连续这么多个店铺没有回应时结束运行（0：不结束；默认：设置文件里的，否则 5）")
        ->check(CLI::Range(0, 100000));
}

bool gift_options_valid(Cli& cli, const gifts::GiftOptions& options, int list_rows,
                        std::string_view start_row_flag) {
    // Only the first problem is reported, because the loop returns false after it.
    for (const gifts::GiftProblem problem : options.validate(list_rows)) {
        const std::string said = utf8(gifts::problem_message(problem));
        switch (problem) {
            case gifts::GiftProblem::StartRowTooLarge:
                // The window's words point at its list on the left; a terminal has none.
                cli.out().error("beanpod-cli: " + std::string(start_row_flag) + " " +
                                utf8(options.start_row_text) + "：列表只有 " +
                                std::to_string(list_rows) + " 行");
                break;
            case gifts::GiftProblem::IntervalEndTooSmall:
                cli.out().error("beanpod-cli: --pause A-B：" + said);
                break;
        }
        return false;
    }
    return true;
}

GiftRunOutcome drive_gift_run(Cli& cli, GiftRunJob& job) {
    GiftRunOutcome outcome;
    app::AppContext& context = cli.context();
    const int limit = cli.options().max_follows;
    app::DailyQuota follows(context.store, std::string(app::kFollowsToday), limit);
    const long long already = follows.today();
    const bool exhaustive = job.values.mode() == gifts::GiftMode::Exhaustive;
    RowPrinter printer(cli, job, follows, exhaustive);
    printer.follows_today = already;

    outcome.follows_today = already;
    // Example: --max-follows 200 with 200 follows already made today ends here without running.
    // The resume point is the scan's start ID or the list's resume row.
    if (already >= limit) {
        cli.out().error("beanpod-cli: " + limit_message(limit));
        outcome.ran = true;
        outcome.limit_reached = true;
        outcome.end.kind = app::EndKind::LimitReached;
        outcome.end.resume_at = exhaustive
                                    ? text::leading_integer(job.values.exhaustive_start_text())
                                    : job.state.resume_row.load();
        return outcome;
    }
    gifts::GiftRunContext run{
        .settings = context.settings,
        .session = context.session,
        .store = context.store,
        .list = job.list,
        .controls = job.values,
        .state = job.state,
        .notifier = context.notifier,
        .pause =
            [&cli](long long seconds) {
                // A zero pause prints nothing but still calls wait_seconds, which also handles a
                // pending stop.
                if (seconds > 0)
                    cli.out().error("beanpod-cli: 暂停 " + std::to_string(seconds) + " 秒");
                cli.wait_seconds(seconds);
            },
        .stop = context.tasks.stop_token(),
        .rows = [&printer](const gifts::GiftRowEvent& row) { printer.on_row(row); },
        .observer = context.run_observer};
    app::TaskPlan plan = gifts::gift_task_plan(run);
    std::optional<app::RunEnd> ended;
    // The run's end arrives through this callback; if it never fires, ended stays empty and the
    // run is treated as failed below.
    plan.ended = [&ended](const app::RunEnd& end) { ended = end; };
    cli.out().start_progress(job.total);
    const int refused = drive_task(cli, std::move(plan));
    cli.out().end_progress();
    // The limit message is printed after the progress display has ended.
    if (printer.limit_reached) cli.out().error("beanpod-cli: " + limit_message(limit));

    // Refused, or no end reported: a login refusal becomes NotLoggedIn and anything else NoReply.
    // ran stays false, so finish_gift_run takes its message from the notifier.
    if (refused != kDone || !ended) {
        outcome.exit_code = refused != kDone ? refused : kFailure;
        outcome.end.kind =
            outcome.exit_code == kNotLoggedIn ? app::EndKind::NotLoggedIn : app::EndKind::NoReply;
        return outcome;
    }
    outcome.ran = true;
    outcome.end = *ended;
    outcome.outcomes = printer.outcomes;
    outcome.limit_reached = printer.limit_reached;
    outcome.follows_today = printer.follows_today;
    // The stop this driver asked for at the day's limit is not an interruption.
    if (outcome.end.kind == app::EndKind::Stopped && printer.limit_reached && !stop_requested())
        outcome.end.kind = app::EndKind::LimitReached;
    outcome.exit_code = gift_exit_code(outcome.end.kind);
    // Shops that got no reply are not done: a run that ends with some of
    // them left over is no success for a script, whatever the window says.
    if (outcome.exit_code == kDone && outcome.end.counts.no_reply > 0) outcome.exit_code = kFailure;
    return outcome;
}

int finish_gift_run(Cli& cli, const GiftRunJob& job, GiftRunOutcome& outcome, bool kept) {
    // A false kept flag only turns a success into a failure; a failing code stays as it is.
    if (!kept && outcome.exit_code == kDone) outcome.exit_code = kFailure;
    if (cli.out().closed()) outcome.exit_code = kFailure;
    const app::RunEnd& end = outcome.end;
    const Text message = gifts::end_message(end);
    const bool scan = job.values.mode() == gifts::GiftMode::Exhaustive;
    const Text account = cli.session().account_name();
    // A refusal before the run has said why on standard error already.
    Text refusal;
    if (!outcome.ran) {
        const std::vector<Text> said = cli.notifier().messages();
        // The core's last message is taken as the refusal reason, with a network failure assumed
        // when the core said nothing.
        refusal = said.empty() ? Text(app::task_texts::kNetworkFailed) : said.back();
    }
    // Example: a Finished run with 3 unanswered shops counts as network_failed and prints the
    // network notice. A run that never started counts only when its code is kFailure, not
    // kNotLoggedIn.
    const bool network_failed =
        !outcome.ran ? outcome.exit_code == kFailure : end.counts.no_reply > 0;
    if (outcome.ran && end.kind != app::EndKind::NoReply && network_failed)
        cli.out().error("beanpod-cli: " + utf8(app::task_texts::kNetworkFailed));
    if (cli.out().json()) {
        script::JsonValue summary =
            gift_summary_record(end, scan, account, outcome.exit_code, refusal);
        put(summary, "network_failed", network_failed);
        put(summary, "limit_reached", outcome.limit_reached);
        put(summary, "follows_today", outcome.follows_today);
        cli.out().json_line(summary);
    } else if (outcome.ran) {
        // Finished, stopped and limit ends go to standard output; every other end kind goes to
        // standard error.
        switch (end.kind) {
            case app::EndKind::Finished:
            case app::EndKind::Stopped:
            case app::EndKind::LimitReached:
                cli.out().line(utf8(message));
                break;
            case app::EndKind::NoReply:
            case app::EndKind::NothingToDo:
            case app::EndKind::Failed:
            case app::EndKind::NotLoggedIn:
            case app::EndKind::SessionExpired:
                cli.out().error("beanpod-cli: " + utf8(message));
                break;
        }
        // The total counts both tried and skipped shops; a nothing-to-do run prints no counts
        // line.
        if (end.kind != app::EndKind::NothingToDo)
            cli.out().line(counts_line(outcome.outcomes, end.counts.tried + end.counts.skipped,
                                       end.kind == app::EndKind::Stopped));
    }
    // A reader gone before the summary: the run's result never reached it.
    if (cli.out().closed()) outcome.exit_code = kFailure;
    return outcome.exit_code;
}

}  // namespace beanpod::cli
