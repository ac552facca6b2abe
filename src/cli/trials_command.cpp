// beanpod-cli trials: the trial tab's two runs. `collect` fills the trial
// list from JD's trial centre (and can save it); `apply` applies for the
// trials of a saved list at a pace, counting the day's applications.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/list_table.h"
#include "app/shop_store.h"
#include "app/task_rule.h"
#include "gift_run_driver.h"
#include "stop_signals.h"
#include "task_driver.h"
#include "trials/trial_list.h"
#include "trials/trial_log.h"
#include "trials/trial_run.h"
#include "trials/trial_run_values.h"
#include "trials/trial_texts.h"

namespace beanpod::cli {

// "MIN-MAX" in whole yuan, MIN at least 1 (the core's price filter).
bool parse_range(std::string_view text, Text& low, Text& high);

namespace {

namespace texts = trials::texts;
using trials::TrialList;

constexpr const char* kCategoryNames[trials::kCategoryCount] = {
    "家用电器", "手机数码", "电脑办公", "家居家装", "个护美妆", "服饰鞋包",
    "母婴玩具", "生鲜美食", "图书音像", "钟表奢品", "食品饮料", "更多惊喜"};

struct CollectOptions {
    std::vector<std::string> categories;
    bool all = false;
    std::string type = "免费试用";
    std::string price;
    std::string save;
};

struct ApplyOptions {
    std::string from;
    std::vector<std::string> only;
    long long pause = 5;
    bool random_pause = false;
};

int trial_type_number(const std::string& name) {
    if (name == "闪电试") return 3;
    if (name == "30天试用") return 5;
    return 1;
}

// The row as the window's visible columns show it.
std::string visible_row(const std::vector<Text>& cells) {
    return row_text(std::vector<Text>(cells.begin(), cells.begin() + TrialList::StateColumn + 1));
}

script::JsonValue row_json(const std::vector<Text>& cells) {
    auto object = script::JsonValue::object();
    object.members().set("type", script::JsonValue::string("row"));
    object.members().set("id", script::JsonValue::string(cells[TrialList::NumberColumn]));
    object.members().set("name", script::JsonValue::string(cells[TrialList::NameColumn]));
    object.members().set("price", script::JsonValue::string(cells[TrialList::PriceColumn]));
    object.members().set("supply", script::JsonValue::string(cells[TrialList::SupplyColumn]));
    object.members().set("trial_type", script::JsonValue::string(cells[TrialList::TypeColumn]));
    object.members().set("state", script::JsonValue::string(cells[TrialList::StateColumn]));
    object.members().set("activity_id",
                         script::JsonValue::string(cells[TrialList::ActivityColumn]));
    object.members().set("sku", script::JsonValue::string(cells[TrialList::SkuColumn]));
    object.members().set("vendor", script::JsonValue::string(cells[TrialList::VendorColumn]));
    return object;
}

void print_row(Cli& cli, const std::vector<Text>& cells) {
    if (cli.out().json())
        cli.out().json_line(row_json(cells));
    else
        cli.out().line(visible_row(cells));
}

// The end of a run: the core's message, the count, and the exit code.
int summarize(Cli& cli, const char* mode, long long processed, std::string_view finished_text,
              bool limit_reached, bool network_failed = false,
              script::JsonValue extra = script::JsonValue()) {
    int code = kDone;
    Text failure;
    for (const std::string_view text : {texts::kCentreUnreachable, texts::kListEmpty})
        if (cli.notifier().said(text)) failure = Text(text);
    if (!failure.empty()) {
        cli.out().error("beanpod-cli: " + utf8(failure));
        code = kFailure;
    } else if (cli.out().closed()) {
        code = kFailure;
    } else if (stop_requested() && !limit_reached) {
        code = kInterrupted;
    } else if (network_failed) {
        // A trial JD never answered for was not applied for.
        cli.out().error("beanpod-cli: " + utf8(app::task_texts::kNetworkFailed));
        code = kFailure;
    }
    const bool finished = code == kDone && cli.notifier().said(finished_text);
    if (cli.out().json()) {
        auto summary = script::JsonValue::object();
        summary.members().set("type", script::JsonValue::string("summary"));
        summary.members().set("mode", script::JsonValue::string(mode));
        summary.members().set("processed",
                              script::JsonValue::number(static_cast<double>(processed)));
        summary.members().set("interrupted", script::JsonValue::boolean(code == kInterrupted));
        summary.members().set("limit_reached", script::JsonValue::boolean(limit_reached));
        summary.members().set("network_failed", script::JsonValue::boolean(network_failed));
        if (extra.is_object())
            for (const auto& member : extra.members().members())
                summary.members().set(member.name, member.value);
        summary.members().set("message",
                              script::JsonValue::string(finished ? Text(finished_text) : Text()));
        summary.members().set("exit_code", script::JsonValue::number(code));
        cli.out().json_line(summary);
    } else if (code != kFailure) {
        if (finished) cli.out().line(utf8(finished_text));
        cli.out().line(utf8(gbk("共处理")) + " " + std::to_string(processed) +
                       (code == kInterrupted ? "; " + utf8(gbk("已中断")) : ""));
    }
    if (cli.out().closed()) code = kFailure;
    return code;
}

trials::TrialRunContext run_context(Cli& cli, TrialList& list, trials::TrialRunValues& values,
                                    trials::TrialLog* log) {
    app::AppContext& context = cli.context();
    return trials::TrialRunContext{
        context.settings,
        context.session,
        list,
        values,
        context.notifier,
        [&cli](long long seconds) {
            if (seconds > 0 && !cli.out().json())
                cli.out().error("beanpod-cli: pause " + std::to_string(seconds) + " s");
            return cli.wait_seconds(seconds);
        },
        log,
        {}};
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
    cli.out().error("beanpod-cli: cannot write " + path + ": " + std::strerror(errno));
    return false;
}

int run_collect(Cli& cli, const CollectOptions& options) {
    trials::TrialRunValues values;
    Text low, high;
    if (!options.price.empty() && !parse_range(options.price, low, high)) return kUsage;
    values.update([&](trials::TrialRunSettings& v) {
        v.all_categories = options.all || options.categories.empty();
        for (const std::string& name : options.categories)
            for (int i = 0; i < trials::kCategoryCount; ++i)
                if (name == kCategoryNames[i]) v.categories[static_cast<std::size_t>(i)] = true;
        v.trial_type = trial_type_number(options.type);
        v.show_prices = !options.price.empty();
        v.lowest_price_text = low;
        v.highest_price_text = high;
    });
    app::ListTable table(TrialList::columns());
    TrialList list(table);
    long long rows = 0;
    table.set_listener([&](app::ListTable::Change change, int row, int, int column) {
        // A trial's row is appended whole; its number is written last.
        if (change != app::ListTable::Change::CellChanged || column != TrialList::NumberColumn)
            return;
        ++rows;
        print_row(cli, table.row(row));
        cli.out().progress(rows);
    });
    trials::TrialRunContext run = run_context(cli, list, values, nullptr);
    cli.out().start_progress(0);
    const int refused = drive_task(cli, trials::trial_collection_plan(run));
    cli.out().end_progress();
    table.set_listener({});
    if (refused != kDone) return refused;
    int code = summarize(cli, "collect", rows, texts::kCollectFinished, false);
    if (!options.save.empty() && !save_list(cli, table, options.save) && code == kDone)
        code = kFailure;
    return code;
}

std::string limit_message(int limit) {
    return utf8(gbk("今日试用申请数已达上限")) + " (" + std::to_string(limit) + ", --max-applies)" +
           utf8(gbk("，明天再继续"));
}

// A list saved by `trials collect --save`, its rows waiting again.
bool read_saved_list(Cli& cli, const std::string& path, app::ListTable& table) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        cli.out().error("beanpod-cli: cannot read " + path + ": " + std::strerror(errno));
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
                            ": not a trial list saved by 'trials collect --save'");
            return false;
        }
        cells[TrialList::NumberColumn] = std::to_string(table.row_count() + 1);
        cells[TrialList::StateColumn] = Text(texts::kWaiting);
        table.append_row(std::move(cells));
    }
    return true;
}

// Without a saved list: the trial centre's free trials of every category,
// collected now as `trials collect` does, their rows not printed.
int collect_for_apply(Cli& cli, TrialList& list) {
    trials::TrialRunValues values;
    values.update([](trials::TrialRunSettings& v) {
        v.all_categories = true;
        v.trial_type = trial_type_number("免费试用");
        v.show_prices = false;
    });
    trials::TrialRunContext run = run_context(cli, list, values, nullptr);
    const int refused = drive_task(cli, trials::trial_collection_plan(run));
    if (refused != kDone) return refused;
    if (cli.notifier().said(texts::kCentreUnreachable)) {
        cli.out().error("beanpod-cli: " + utf8(texts::kCentreUnreachable));
        return kFailure;
    }
    if (stop_requested()) return kInterrupted;
    // The collection's messages are not the application's.
    cli.notifier().clear();
    return kDone;
}

int run_apply(Cli& cli, const ApplyOptions& options) {
    app::ListTable table(TrialList::columns());
    TrialList list(table);
    const bool from_file = !options.from.empty();
    if (from_file) {
        if (!read_saved_list(cli, options.from, table)) return kFailure;
    } else {
        const int restored = cli.restore_login();
        if (restored != kDone) return restored;
        const int collected = collect_for_apply(cli, list);
        if (collected != kDone) return collected;
    }
    const std::string source = from_file ? options.from : std::string("the trial centre");
    const std::set<std::string> only(options.only.begin(), options.only.end());
    std::set<std::string> found;  // IDs of `only` that the list holds
    for (int row = 0; row < table.row_count(); ++row) {
        bool wanted = only.empty();
        for (const std::size_t column : {TrialList::ActivityColumn, TrialList::SkuColumn}) {
            const std::string id = utf8(table.cell(row, static_cast<int>(column)));
            if (only.count(id)) {
                wanted = true;
                found.insert(id);
            }
        }
        table.set_checked(row, wanted);
    }
    // A mistyped ID would otherwise pass as a run with nothing to do.
    for (const std::string& id : only) {
        if (!found.count(id))
            cli.out().error("beanpod-cli: --only: no trial " + id + " in " + source);
    }
    if (!only.empty() && found.empty()) return kFailure;

    if (from_file) {
        const int restored = cli.restore_login();
        if (restored != kDone) return restored;
    }

    trials::TrialLog log(app::ShopStore::default_directory());
    const Text account = cli.session().account_name();
    const auto applied_today = [&] { return log.counts(account, trials::TrialLog::today()).all; };
    const int limit = cli.options().max_applies;
    bool limit_reached = applied_today() >= limit;
    if (limit_reached) {
        cli.out().error("beanpod-cli: " + limit_message(limit));
        return summarize(cli, "apply", 0, texts::kApplyFinished, true);
    }

    trials::TrialRunValues values;
    values.update([&](trials::TrialRunSettings& v) {
        v.random_interval = options.random_pause;
        v.delay_text = std::to_string(options.pause);
    });
    long long processed = 0;
    bool network_failed = false;
    table.set_listener([&](app::ListTable::Change change, int row, int, int column) {
        if (change != app::ListTable::Change::CellChanged || column != TrialList::StateColumn)
            return;
        const Text state = table.cell(row, TrialList::StateColumn);
        if (state == texts::kNetworkFailed) network_failed = true;
        // "等待N秒" is the pause before the row, not its outcome.
        if (state == texts::kWaiting || text::gbk_find(state, texts::kWait) == 0) return;
        if (state == texts::kSkipped) return;
        ++processed;
        print_row(cli, table.row(row));
        cli.out().progress(processed);
    });
    trials::TrialRunContext run = run_context(cli, list, values, &log);
    run.applications_changed = [&] {
        if (!limit_reached && applied_today() >= limit) {
            limit_reached = true;
            cli.context().tasks.request_stop();
        }
    };
    int wanted = 0;
    for (int row = 0; row < table.row_count(); ++row) wanted += table.checked(row) ? 1 : 0;
    cli.out().start_progress(wanted);
    const int refused = drive_task(cli, trials::trial_application_plan(run));
    cli.out().end_progress();
    table.set_listener({});
    if (refused != kDone) return refused;
    if (limit_reached) cli.out().error("beanpod-cli: " + limit_message(limit));
    auto extra = script::JsonValue::object();
    extra.members().set("applied_today", script::JsonValue::number(applied_today()));
    return summarize(cli, "apply", processed, texts::kApplyFinished, limit_reached, network_failed,
                     std::move(extra));
}

}  // namespace

void add_trials_commands(CLI::App& parent, Runner& chosen) {
    auto* trials = parent.add_subcommand("trials", "JD's free trials: collect the list, apply");
    trials->require_subcommand(1);

    auto collect_options = std::make_shared<CollectOptions>();
    auto* collect = trials->add_subcommand("collect", "Collect the trial centre's trials");
    std::vector<std::string> names(std::begin(kCategoryNames), std::end(kCategoryNames));
    auto* category = collect
                         ->add_option(
                             "--category", collect_options->categories,
                             "A category (repeatable): " +
                                 [&] {
                                     std::string all;
                                     for (const auto& n : names)
                                         all += (all.empty() ? "" : ", ") + n;
                                     return all;
                                 }())
                         ->check(CLI::IsMember(names));
    auto* all = collect->add_flag("--all", collect_options->all, "Every category (the default)");
    category->excludes(all);
    all->excludes(category);
    collect->add_option("--type", collect_options->type, "Trial type: 免费试用, 闪电试 or 30天试用")
        ->check(CLI::IsMember({"免费试用", "闪电试", "30天试用"}));
    collect
        ->add_option("--price", collect_options->price,
                     "Only trials whose JD price is MIN to MAX yuan")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                Text low, high;
                return parse_range(value, low, high) ? std::string()
                                                     : "expected whole yuan MIN-MAX, MIN >= 1";
            },
            "MIN-MAX"));
    collect->add_option("--save", collect_options->save,
                        "Save the list for 'trials apply --from FILE'");
    collect->callback([&chosen, collect_options] {
        chosen = [collect_options](Cli& cli) { return run_collect(cli, *collect_options); };
    });

    auto apply_options = std::make_shared<ApplyOptions>();
    auto* apply =
        trials->add_subcommand("apply", "Apply for the trials of a saved list or the trial centre");
    apply->add_option("--from", apply_options->from,
                      "A list saved by 'trials collect --save' (default: the trial centre's free "
                      "trials of every category, collected now)");
    apply
        ->add_option("--only", apply_options->only,
                     "Only these trials (activity or product IDs, comma-separated)")
        ->delimiter(',');
    auto* pause = apply
                      ->add_option("--pause", apply_options->pause,
                                   "Seconds between two applications (default 5, at least 5)")
                      ->check(CLI::Range(0LL, 86400LL))
                      // The trial tab's floor: JD refuses applications made faster.
                      ->check(CLI::Validator(
                          [](std::string& value) -> std::string {
                              return text::leading_integer(value) >= 5
                                         ? std::string()
                                         : utf8(texts::kDelayTooSmall);
                          },
                          "S >= 5"));
    auto* random = apply->add_flag("--random-pause", apply_options->random_pause,
                                   "A random 5 to 10 seconds between two applications");
    pause->excludes(random);
    random->excludes(pause);
    apply->callback([&chosen, apply_options] {
        chosen = [apply_options](Cli& cli) { return run_apply(cli, *apply_options); };
    });
}

bool parse_range(std::string_view text, Text& low, Text& high) {
    if (!parse_pause(text, low, high)) return false;
    return text::leading_integer(low) >= 1;
}

}  // namespace beanpod::cli
