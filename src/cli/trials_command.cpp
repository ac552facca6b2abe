// beanpod-cli trials: the trial tab's two runs. `collect` fills the trial
// list from JD's trial centre (and can save it); `apply` applies for the
// trials of a saved list at a pace, counting the day's applications in the
// account's store. Lines, JSON and the exit code come from the runs' typed
// rows and ends; nothing here reads a message to learn what happened.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "app/list_table.h"
#include "app/task_rule.h"
#include "json_record.h"
#include "number_range.h"
#include "stop_signals.h"
#include "task_driver.h"
#include "trials/trial_list.h"
#include "trials/trial_options.h"
#include "trials/trial_outcome.h"
#include "trials/trial_records.h"
#include "trials/trial_run.h"
#include "trials/trial_run_values.h"
#include "trials/trial_texts.h"
#include "trials/trial_vocabulary.h"

namespace beanpod::cli {
namespace {

namespace texts = trials::texts;
using trials::TrialList;

struct CollectArgs {
    std::vector<std::string> categories;  // UTF-8 names
    bool all = false;
    std::string type;  // UTF-8 name; empty: the settings' (免费试用 by default)
    std::string price;
    std::optional<std::string> save;
};

struct ApplyArgs {
    std::string from;
    std::vector<std::string> only;
    std::optional<long long> pause;
    bool random_pause = false;
};

// How each end of a trial run leaves the process: one table for both jobs.
int exit_code_for(app::EndKind kind) {
    switch (kind) {
        case app::EndKind::Finished:
        case app::EndKind::LimitReached:  // the day's share is done: a success
            return kDone;
        case app::EndKind::Stopped:
            return kInterrupted;
        case app::EndKind::NotLoggedIn:
        case app::EndKind::SessionExpired:
            return kNotLoggedIn;
        case app::EndKind::NoReply:
        case app::EndKind::NothingToDo:
        case app::EndKind::Failed:
            return kFailure;
    }
    return kFailure;
}

// "MIN-MAX": two whole numbers of yuan, MIN at least 1.
bool parse_range(std::string_view text, Text& low, Text& high) {
    return split_number_range(text, low, high) && text::leading_integer(low) >= 1;
}

// A number where the text is one, else the text: IDs and counts as values.
void put_value(script::JsonValue& object, std::string_view name, const Text& value) {
    const bool digits =
        !value.empty() && value.size() <= 15 && value.find_first_not_of("0123456789") == Text::npos;
    if (digits)
        put(object, name, text::leading_integer(value));
    else
        put(object, name, value);
}

// JD's words on one line.
Text one_line(Text text) {
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return text;
}

// The row as the window's visible columns show it.
std::string visible_row(const std::vector<Text>& cells) {
    return row_text(std::vector<Text>(cells.begin(), cells.begin() + TrialList::StateColumn + 1));
}

// A row event of either job as its JSON object, with the trial's cells when
// it has a row in the list.
template <class Outcome>
script::JsonValue row_json(Cli& cli, app::Job job, const app::RowEvent<Outcome>& event,
                           const std::vector<Text>& cells) {
    script::JsonValue object = new_record("row", job, cli.session().account_name());
    put(object, "row", event.row);
    put_value(object, "id", event.item_id);
    put(object, "outcome", trials::outcome_code(event.outcome));
    put(object, "beans", event.beans);
    put(object, "text", trials::outcome_text(event.outcome));
    if (!event.jd_text.empty()) put(object, "jd_text", one_line(event.jd_text));
    if (cells.size() == TrialList::columns().size()) {
        put(object, "name", cells[TrialList::NameColumn]);
        if (cells[TrialList::PriceColumn] != texts::kNoPrice)
            put_value(object, "price", cells[TrialList::PriceColumn]);
        put_value(object, "supply", cells[TrialList::SupplyColumn]);
        put(object, "trial_type", cells[TrialList::TypeColumn]);
        put_value(object, "sku", cells[TrialList::SkuColumn]);
        put_value(object, "vendor", cells[TrialList::VendorColumn]);
    }
    return object;
}

std::vector<Text> cells_of(const app::ListTable& table, long long row) {
    if (row < 1 || row > table.row_count()) return {};
    return table.row(static_cast<int>(row - 1));
}

// The end of a run: the summary (JSON) or the message and the count (text),
// and the exit code. `message` is GBK.
// `told`: the failure has been printed on standard error already.
int finish_run(Cli& cli, app::Job job, const app::RunEnd& end, const Text& message,
               const script::JsonValue& extra = script::JsonValue(), bool told = false) {
    int code = exit_code_for(end.kind);
    if (cli.out().closed()) code = kFailure;
    if (!told && (code == kFailure || code == kNotLoggedIn))
        cli.out().error("beanpod-cli: " + utf8(message));
    if (cli.out().json()) {
        script::JsonValue summary = new_record("summary", job, cli.session().account_name());
        put(summary, "end", app::end_code(end.kind));
        put(summary, "exit_code", code);
        put(summary, "message", message);
        summary.members().set("counts", counts_object(end.counts));
        if (end.resume_at > 0) put(summary, "resume_at", end.resume_at);
        if (extra.is_object())
            for (const auto& member : extra.members().members())
                summary.members().set(member.name, member.value);
        cli.out().json_line(summary);
    } else if (code == kDone || code == kInterrupted) {
        cli.out().line(utf8(message));
        cli.out().line(utf8(gbk("共处理")) + " " + std::to_string(end.counts.tried) +
                       (code == kInterrupted ? "; " + utf8(gbk("已中断")) : ""));
    }
    if (cli.out().closed()) code = kFailure;
    return code;
}

// A run that ended before it began (a refused login, a list that cannot be
// read), its reason printed already: its summary all the same.
int end_before_run(Cli& cli, app::Job job, app::EndKind kind, const Text& message) {
    app::RunEnd end;
    end.kind = kind;
    return finish_run(cli, job, end, message, script::JsonValue(), true);
}

// The rule's refusal, or the login's, as an end.
app::EndKind end_for_code(int code) {
    if (code == kNotLoggedIn) return app::EndKind::NotLoggedIn;
    if (code == kInterrupted) return app::EndKind::Stopped;
    return app::EndKind::NoReply;
}

Text message_for_code(int code) {
    if (code == kNotLoggedIn) return Text(app::task_texts::kLoginFirst);
    return Text(app::task_texts::kNetworkFailed);
}

trials::TrialRunContext run_context(Cli& cli, TrialList& list, trials::TrialRunValues& values,
                                    trials::TrialRecords* records) {
    app::AppContext& context = cli.context();
    trials::TrialRunContext run{
        context.settings,
        context.session,
        list,
        values,
        context.notifier,
        [&cli](long long seconds) {
            if (seconds > 0 && !cli.out().json())
                cli.out().error("beanpod-cli: 暂停 " + std::to_string(seconds) + " 秒");
            return cli.wait_seconds(seconds);
        },
        records};
    run.observer = context.run_observer;
    return run;
}

// Runs a plan through the task rule; the run's end, or nothing when the
// rule refused (its exit code in `refused`).
std::optional<app::RunEnd> drive_run(Cli& cli, app::TaskPlan plan, int& refused, bool with_login) {
    std::optional<app::RunEnd> end;
    plan.ended = [&end](const app::RunEnd& e) { end = e; };
    refused = drive_task(cli, std::move(plan), with_login);
    return end;
}

// Whether the file can be written, tried before a collection that may take
// long: opened for appending (nothing it holds is touched), and a file made
// only for the test is taken away again.
bool writable(Cli& cli, const std::string& path) {
    std::error_code error;
    const bool existed = std::filesystem::exists(path, error);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        cli.out().error("beanpod-cli: 无法写入 " + path + "：" + std::strerror(errno));
        return false;
    }
    ::close(fd);
    if (!existed) ::unlink(path.c_str());
    return true;
}

// Saved lists: one trial a line, its ten cells tab-separated, UTF-8.
bool save_list(Cli& cli, const app::ListTable& table, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int row = 0; out && row < table.row_count(); ++row) {
        // row_text keeps each trial on its line.
        out << row_text(table.row(row)) << '\n';
    }
    out.flush();
    if (out) return true;
    cli.out().error("beanpod-cli: 无法写入 " + path + "：" + std::strerror(errno));
    return false;
}

trials::TrialRunSettings values_of(const trials::CollectOptions& options) {
    trials::TrialRunSettings v;
    v.all_categories = options.all_categories;
    v.categories = options.categories;
    v.trial_type = options.trial_type;
    v.show_prices = options.show_prices;
    v.lowest_price_text = options.lowest_price;
    v.highest_price_text = options.highest_price;
    return v;
}

int run_collect(Cli& cli, const CollectArgs& args) {
    constexpr app::Job kJob = app::Job::TrialCollect;
    trials::CollectOptions options = trials::CollectOptions::from(cli.settings());
    options.all_categories = args.all || args.categories.empty();
    for (const std::string& name : args.categories)
        if (const auto index = trials::category_index(gbk(name)))
            options.categories[static_cast<std::size_t>(*index)] = true;
    if (!args.type.empty())
        if (const auto type = trials::trial_type_named(gbk(args.type)))
            options.trial_type = type->number;
    if (!args.price.empty()) {
        options.show_prices = true;
        parse_range(args.price, options.lowest_price, options.highest_price);
    }
    if (args.save && !writable(cli, *args.save))
        return end_before_run(cli, kJob, app::EndKind::Failed, gbk("无法写入 " + *args.save));

    trials::TrialRunValues values(values_of(options));
    app::ListTable table(TrialList::columns());
    TrialList list(table);
    long long listed = 0;
    trials::TrialRunContext run = run_context(cli, list, values, nullptr);
    run.collect_rows = [&](const app::RowEvent<trials::CollectOutcome>& event) {
        const std::vector<Text> cells = cells_of(table, event.row);
        if (cli.out().json())
            cli.out().json_line(row_json(cli, kJob, event, cells));
        else if (event.outcome == trials::CollectOutcome::Listed)
            cli.out().line(visible_row(cells));
        if (event.outcome == trials::CollectOutcome::Listed) cli.out().progress(++listed);
    };
    cli.out().start_progress(0);
    int refused = kDone;
    std::optional<app::RunEnd> end =
        drive_run(cli, trials::trial_collection_plan(run), refused, false);
    cli.out().end_progress();
    if (!end) return end_before_run(cli, kJob, end_for_code(refused), message_for_code(refused));

    const bool kept = end->kind == app::EndKind::Finished || end->kind == app::EndKind::Stopped;
    if (args.save && kept && !save_list(cli, table, *args.save)) {
        end->kind = app::EndKind::Failed;
        return finish_run(cli, kJob, *end, gbk("无法写入 " + *args.save), {}, true);
    }
    return finish_run(cli, kJob, *end, trials::collection_end_text(*end));
}

Text limit_message(int limit) {
    return gbk("今日试用申请数已达上限") + " (" + std::to_string(limit) + ", --max-applies)" +
           gbk("，明天再继续");
}

// A list saved by `trials collect --save`, its rows waiting again.
bool read_saved_list(Cli& cli, const std::string& path, app::ListTable& table) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        cli.out().error("beanpod-cli: 无法读取 " + path + "：" + std::strerror(errno));
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<Text> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(gbk(cell));
        if (cells.size() != TrialList::columns().size()) {
            cli.out().error("beanpod-cli: " + path +
                            "：不是 'trials collect --save' 保存的试用列表");
            return false;
        }
        cells[TrialList::NumberColumn] = std::to_string(table.row_count() + 1);
        cells[TrialList::StateColumn] = Text(texts::kWaiting);
        table.append_row(std::move(cells));
    }
    return true;
}

// Without a saved list: the trial centre's trials (every category, the
// settings' type), collected now as `trials collect` does, their rows not
// printed. The collection's end when it did not finish.
std::optional<app::RunEnd> collect_for_apply(Cli& cli, TrialList& list, int& refused) {
    trials::CollectOptions options = trials::CollectOptions::from(cli.settings());
    options.all_categories = true;
    options.show_prices = false;
    trials::TrialRunValues values(values_of(options));
    trials::TrialRunContext run = run_context(cli, list, values, nullptr);
    std::optional<app::RunEnd> end =
        drive_run(cli, trials::trial_collection_plan(run), refused, true);
    if (end && end->kind == app::EndKind::Finished) return std::nullopt;
    if (!end) return app::RunEnd{end_for_code(refused), {}, 0};
    return end;
}

int run_apply(Cli& cli, const ApplyArgs& args) {
    constexpr app::Job kJob = app::Job::TrialApply;
    trials::ApplyOptions options = trials::ApplyOptions::from(cli.settings());
    if (args.pause) options.delay_seconds = *args.pause;
    if (args.random_pause) options.random_interval = true;
    options.daily_limit = cli.options().max_applies;

    app::ListTable table(TrialList::columns());
    TrialList list(table);
    const bool from_file = !args.from.empty();
    if (from_file) {
        if (!read_saved_list(cli, args.from, table))
            return end_before_run(cli, kJob, app::EndKind::Failed, gbk("无法读取 " + args.from));
    } else {
        if (const int restored = cli.restore_login(); restored != kDone)
            return end_before_run(cli, kJob, end_for_code(restored), message_for_code(restored));
        int refused = kDone;
        if (const auto ended = collect_for_apply(cli, list, refused)) {
            if (refused != kDone)
                return end_before_run(cli, kJob, ended->kind, message_for_code(refused));
            const Text message = ended->kind == app::EndKind::NoReply
                                     ? trials::collection_end_text(*ended)
                                     : Text(texts::kApplyFinished);
            return finish_run(cli, kJob, app::RunEnd{ended->kind, {}, 0}, message);
        }
    }
    const std::string source = from_file ? "列表 " + args.from + " " : std::string("试用中心");

    // With --only the list holds just those trials, so a single one is
    // applied for at once: the pause comes between two applications.
    if (!args.only.empty()) {
        const std::set<std::string> only(args.only.begin(), args.only.end());
        std::set<std::string> found;
        for (int row = table.row_count() - 1; row >= 0; --row) {
            bool wanted = false;
            for (const int column : {TrialList::ActivityColumn, TrialList::SkuColumn}) {
                const std::string id = utf8(table.cell(row, column));
                if (only.count(id)) {
                    wanted = true;
                    found.insert(id);
                }
            }
            if (!wanted) table.remove_row(row);
        }
        // A mistyped ID would otherwise pass as a run with nothing to do.
        for (const std::string& id : only)
            if (!found.count(id))
                cli.out().error("beanpod-cli: --only：" + source + "里没有试用 " + id);
        if (found.empty())
            return end_before_run(cli, kJob, app::EndKind::NothingToDo,
                                  gbk("--only：" + source + "里没有这些试用"));
    }
    list.check_all(true);

    if (from_file) {
        if (const int restored = cli.restore_login(); restored != kDone)
            return end_before_run(cli, kJob, end_for_code(restored), message_for_code(restored));
    }

    trials::TrialRecords records(cli.context().store);
    trials::TrialRunValues values;
    values.update([&](trials::TrialRunSettings& v) {
        v.random_interval = options.random_interval;
        v.delay_text = std::to_string(options.delay_seconds);
    });
    long long done = 0;
    trials::TrialRunContext run = run_context(cli, list, values, &records);
    run.daily_limit = options.daily_limit;
    run.apply_rows = [&](const app::RowEvent<trials::ApplyOutcome>& event) {
        const std::vector<Text> cells = cells_of(table, event.row);
        if (cli.out().json()) {
            cli.out().json_line(row_json(cli, kJob, event, cells));
        } else if (event.outcome != trials::ApplyOutcome::Skipped &&
                   event.outcome != trials::ApplyOutcome::Stopped && !cells.empty()) {
            cli.out().line(visible_row(cells));
        }
        if (event.outcome != trials::ApplyOutcome::Stopped) cli.out().progress(++done);
    };
    cli.out().start_progress(table.row_count());
    int refused = kDone;
    const std::optional<app::RunEnd> end =
        drive_run(cli, trials::trial_application_plan(run), refused, true);
    cli.out().end_progress();
    if (!end) return end_before_run(cli, kJob, end_for_code(refused), message_for_code(refused));

    const Text account = cli.session().account_name();
    script::JsonValue extra = script::JsonValue::object();
    put(extra, "applied_today", records.counts(account, trials::TrialRecords::today()).all);
    put(extra, "max_applies", options.daily_limit);
    if (end->kind == app::EndKind::LimitReached) {
        // The day's limit is this command's own: its message says which option set it.
        const Text message = limit_message(options.daily_limit);
        cli.out().error("beanpod-cli: " + utf8(message));
        return finish_run(cli, kJob, *end, message, extra);
    }
    return finish_run(cli, kJob, *end, trials::application_end_text(*end), extra);
}

}  // namespace

void add_trials_commands(CLI::App& parent, Runner& chosen) {
    auto* trials = parent.add_subcommand("trials", "京东免费试用：获取列表，申请");
    trials->require_subcommand(1);

    auto collect_args = std::make_shared<CollectArgs>();
    auto* collect = trials->add_subcommand("collect", "获取试用中心的试用商品");
    std::vector<std::string> category_names;
    for (const auto& category : trials::kCategories) category_names.push_back(utf8(category.name));
    std::vector<std::string> type_names;
    for (const auto& type : trials::kTrialTypes) type_names.push_back(utf8(type.name));
    auto* category =
        collect->add_option("--category", collect_args->categories, "分类（可重复给出）")
            ->check(CLI::IsMember(category_names));
    auto* all = collect->add_flag("--all", collect_args->all, "所有分类（默认）");
    category->excludes(all);
    all->excludes(category);
    collect->add_option("--type", collect_args->type, "试用类型（默认 " + type_names.front() + "）")
        ->check(CLI::IsMember(type_names));
    collect->add_option("--price", collect_args->price, "只要京东价在 MIN 到 MAX 元之间的试用")
        ->type_name("MIN-MAX")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                trials::CollectOptions range;
                if (!parse_range(value, range.lowest_price, range.highest_price))
                    return "应为整数元 MIN-MAX，MIN 至少为 1";
                // The window's own check of the range, in its words.
                return utf8(range.validate());
            },
            "MIN-MAX"));
    collect
        ->add_option("--save", collect_args->save,
                     "把列表保存到文件，供 'trials apply --from FILE' 使用")
        ->type_name("FILE")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                return value.empty() ? "需要一个文件名" : std::string();
            },
            "FILE"));
    collect->callback([&chosen, collect_args] {
        chosen = [collect_args](Cli& cli) { return run_collect(cli, *collect_args); };
    });

    auto apply_args = std::make_shared<ApplyArgs>();
    auto* apply = trials->add_subcommand("apply", "申请已保存列表里或试用中心的试用");
    apply
        ->add_option("--from", apply_args->from,
                     "'trials collect --save' 保存的列表（默认：现在获取试用中心所有分类的"
                     "免费试用）")
        ->type_name("FILE");
    apply->add_option("--only", apply_args->only, "只申请这些试用（活动 ID 或商品 ID，用逗号分隔）")
        ->type_name("ID")
        ->delimiter(',');
    auto* pause =
        apply
            ->add_option("--pause", apply_args->pause,
                         "两次申请之间的秒数（默认 " +
                             std::string(trials::kPauseSetting.default_value) + "，至少 " +
                             std::to_string(trials::ApplyOptions::kMinPause) + "）")
            ->check(CLI::Range(0LL, 86400LL))
            // The trial tab's floor: JD flags accounts that apply faster.
            ->check(CLI::Validator(
                [](std::string& value) -> std::string {
                    trials::ApplyOptions asked;
                    asked.delay_seconds = text::leading_integer(value);
                    return utf8(asked.validate());
                },
                "S >= 5"));
    auto* random = apply->add_flag("--random-pause", apply_args->random_pause,
                                   "两次申请之间随机等待 5 到 10 秒");
    pause->excludes(random);
    random->excludes(pause);
    apply->callback([&chosen, apply_args] {
        chosen = [apply_args](Cli& cli) { return run_apply(cli, *apply_args); };
    });
}

}  // namespace beanpod::cli
