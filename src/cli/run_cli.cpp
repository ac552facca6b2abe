#include "run_cli.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

#include "app/account_lock.h"
#include "beanpod_build_version.h"
#include "cli.h"
#include "log/log.h"
#include "platform/paths.h"
#include "prompt.h"
#include "stop_signals.h"

namespace beanpod::cli {
namespace {

constexpr std::string_view kHelpHint = "运行 'beanpod-cli --help' 查看子命令和选项。";

constexpr std::string_view kFooter =
    "退出码：0 完成（每日上限也算完成），1 失败（无回复、文件不可读、设置文件写入失败），\n"
    "2 用法错误，3 未登陆或登陆已过期，4 本账号已有一个运行（--wait 则等待），\n"
    "130 被 SIGINT 中断，143 被 SIGTERM 中断，129 被 SIGHUP 中断。\n"
    "中断时手头的店铺做完，记录和续接行保存后退出；第二个信号立即退出。\n"
    "--json 时标准输出只有 JSON 对象，一行一个，最后恰好一个 summary（见 docs/cli-json.md）。\n";

// What the chosen subcommand is: its words ("gifts list"), its job for the
// JSON envelope, and whether it works on the account (and so takes its lock).
struct Chosen {
    std::string words;
    app::Job job = app::Job::Login;
    bool locks = true;
};

Chosen chosen_of(const CLI::App& app) {
    Chosen chosen;
    const CLI::App* level = &app;
    for (;;) {
        const auto subcommands = level->get_subcommands();
        if (subcommands.empty()) break;
        level = subcommands.front();
        chosen.words += (chosen.words.empty() ? "" : " ") + level->get_name();
    }
    const std::string first = chosen.words.substr(0, chosen.words.find(' '));
    if (first == "gifts") chosen.job = app::Job::Gifts;
    if (first == "signin") chosen.job = app::Job::SignIn;
    if (first == "reports") chosen.job = app::Job::Reports;
    if (chosen.words == "trials collect") chosen.job = app::Job::TrialCollect;
    if (chosen.words == "trials apply") chosen.job = app::Job::TrialApply;
    // `status` and `history` only look, and `reports` needs no account: they
    // may run beside a long run of the same account.
    chosen.locks = first != "status" && first != "history" && first != "reports";
    return chosen;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The closest subcommand name to a mistyped word, at any level; "" when
// none is close.
std::string closest_subcommand(const CLI::App& app, std::string_view word) {
    std::string best;
    std::size_t best_distance = word.size() <= 4 ? 1 : 2;
    std::function<void(const CLI::App&)> visit = [&](const CLI::App& level) {
        for (const CLI::App* sub : level.get_subcommands({})) {
            const std::size_t distance = edit_distance(word, sub->get_name());
            if (distance <= best_distance && (best.empty() || distance < best_distance)) {
                best = sub->get_name();
                best_distance = distance;
            }
            visit(*sub);
        }
    };
    visit(app);
    return best;
}

// Type hints as a reader wants them: "N", "TEXT", a set of choices; not the
// validators' own wording ("INT:INT in [0 - 86400]").
void tidy_type_hints(CLI::App& app) {
    for (CLI::Option* option : app.get_options({})) {
        std::string type = option->get_type_name();
        type = type.substr(0, type.find(':'));
        for (int index = 0;; ++index) {
            CLI::Validator* validator = nullptr;
            try {
                validator = option->get_validator(index);
            } catch (const CLI::OptionNotFound&) {
                break;
            }
            const std::string said = validator->get_description();
            // The choices say more than "TEXT"; said once, as the type.
            if (!said.empty() && said.front() == '{') type = said;
            validator->description("");
        }
        if (type == "INT" || type == "UINT") type = "N";
        if (!type.empty()) option->type_name(type);
        // An empty list is no default worth showing ("=[]").
        if (option->get_default_str() == "[]") option->default_str("");
    }
    for (CLI::App* sub : app.get_subcommands({})) tidy_type_hints(*sub);
}

// Every subcommand's help ends with the options it shares with all others.
void add_global_options_to_help(CLI::App& app) {
    std::string text = "全局选项（子命令前后均可）：\n";
    for (const CLI::Option* option : app.get_options({})) {
        if (option->get_name() == "--help" || option->get_name() == "--version") continue;
        std::string line = "  " + option->get_name(false, true);
        if (!option->get_type_name().empty() && option->get_expected_max() > 0)
            line += " " + option->get_type_name();
        line.resize(std::max<std::size_t>(line.size() + 1, 30), ' ');
        line += option->get_description();
        if (!option->get_default_str().empty())
            line += "（默认 " + option->get_default_str() + "）";
        text += line + "\n";
    }
    text += "\n" + std::string(kFooter);
    std::function<void(CLI::App&)> visit = [&](CLI::App& level) {
        for (CLI::App* sub : level.get_subcommands({})) {
            sub->footer(text);
            visit(*sub);
        }
    };
    visit(app);
}

// A --config given by name must be there: a typo would otherwise read as a
// fresh account, "not logged in". `login` may make the file, not its folder.
std::string config_problem(const std::string& path, const std::string& words) {
    if (path.empty()) return {};
    std::error_code error;
    const std::filesystem::path file(path);
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (!std::filesystem::is_directory(folder, error))
        return "--config " + path + "：文件夹 " + folder.string() + " 不存在";
    const bool login = words.rfind("login", 0) == 0;
    if (!std::filesystem::exists(file, error)) {
        if (login) return {};
        return "--config " + path + "：文件不存在（先用 --config " + path + " login 登陆）";
    }
    if (std::filesystem::is_directory(file, error))
        return "--config " + path + "：是文件夹，不是设置文件";
    if (std::filesystem::is_regular_file(file, error) &&
        std::filesystem::file_size(file, error) == 0 && !error && !login)
        return "--config " + path + "：文件是空的";
    return {};
}

// The account's lock for the run; nullopt with the exit code to end with
// when another run holds it (or it cannot be made).
std::optional<app::AccountLock> lock_account(Cli& cli, int& code) {
    const std::string path = app::AccountLock::path_for(cli.settings().path());
    bool told = false;
    for (;;) {
        pid_t holder = 0;
        auto lock = app::AccountLock::try_acquire(path, holder);
        if (lock) return lock;
        if (holder < 0) {
            cli.out().error("beanpod-cli: 无法建立运行锁 " + path + "：" + std::strerror(errno));
            code = kFailure;
            return std::nullopt;
        }
        const std::string who = holder > 0 ? "进程 " + std::to_string(holder) : "另一个进程";
        if (!cli.options().wait) {
            cli.out().error("beanpod-cli: 本账号正在运行（" + who + "，锁 " + path +
                            "）；等它结束，或加 --wait 排队");
            code = kLocked;
            return std::nullopt;
        }
        if (!told) cli.out().note("beanpod-cli: 等待" + who + "结束（本账号正在运行）");
        told = true;
        if (wait_for_stop(std::chrono::milliseconds(200))) {
            code = kInterrupted;
            return std::nullopt;
        }
    }
}

app::EndKind end_of(int code, const Cli* cli) {
    if (cli && cli->noted_end()) return *cli->noted_end();
    switch (code) {
        case kDone:
            return app::EndKind::Finished;
        case kNotLoggedIn:
            return app::EndKind::NotLoggedIn;
        case kInterrupted:
            return app::EndKind::Stopped;
        default:
            return app::EndKind::Failed;
    }
}

}  // namespace

int run_cli(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    // A run starts with no stop asked for (a test runs many in one process).
    reset_stop();
    // The process's own standard input is read byte by byte from its file,
    // so that a script's later lines stay for whoever reads them next.
    set_prompt_input(&in == &std::cin ? nullptr : &in);
    const bool err_is_terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;

    CLI::App app{"beanpod-cli：在终端里做窗口的京豆任务，用同一个设置文件和同一份店铺记录",
                 "beanpod-cli"};
    app.require_subcommand(1);
    // Options before the subcommand may also come after it, where scripts
    // tend to put them (`beanpod-cli gifts list --packaged --json`); the
    // subcommands inherit this.
    app.fallthrough();
    app.option_defaults()->always_capture_default();
    app.set_version_flag("--version", std::string("beanpod-cli ") + BEANPOD_FULL_VERSION,
                         "显示名称和完整版本号");
    app.set_help_flag("-h,--help", "显示帮助");
    app.footer(std::string(kFooter));
    GlobalOptions options;
    app.add_option("--config", options.config,
                   "设置文件（默认：窗口的 ~/.config/beanpod/config.ini；一个账号一个文件）");
    app.add_flag("-v,--verbose", options.verbose,
                 "核心日志：-v 写 info，-vv 写 debug（到 --log-file，否则到标准错误）");
    app.add_flag("-q,--quiet", options.quiet, "不显示进度和提示，只显示错误");
    app.add_option("--log-file", options.log_file,
                   "日志追加到此文件（0600）；设置 [日志] level 决定级别，缺省 info");
    app.add_flag("--json", options.json, "标准输出只写 JSON：每行一个对象，最后一个 summary");
    app.add_flag("--wait", options.wait, "本账号已有运行时等它结束，而不是以退出码 4 退出");
    app.add_flag("--adaptive-pacing", options.adaptive_pacing,
                 "京东要求放慢时，逐次加倍等待后继续");
    app.add_option("--pacing-wait", options.pacing_first_wait, "自适应放慢的第一次等待（秒）")
        ->check(CLI::Range(1LL, 86400LL));
    app.add_option("--pacing-limit", options.pacing_longest_wait, "自适应放慢的最长等待（秒）")
        ->check(CLI::Range(1LL, 86400LL));
    app.add_option("--max-follows", options.max_follows, "每个账号每天关注店铺（领取礼包）上限")
        ->check(CLI::Range(0LL, 2147483647LL));
    app.add_option("--max-applies", options.max_applies, "每个账号每天试用申请上限")
        ->check(CLI::Range(0LL, 2147483647LL));

    Runner chosen;
    add_status_command(app, chosen);
    add_logout_command(app, chosen);
    add_login_commands(app, chosen);
    add_gifts_commands(app, chosen);
    add_signin_command(app, chosen);
    add_reports_command(app, chosen);
    add_trials_commands(app, chosen);
    add_history_command(app, chosen);
    tidy_type_hints(app);
    add_global_options_to_help(app);

    // For what is said before a run's own output exists.
    Output early(out, err, err_is_terminal);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        // A word where a subcommand belongs is reported by name, not as a
        // missing subcommand.
        const auto left = app.remaining(true);
        std::string message;
        if (!left.empty() && left.front().rfind("-", 0) != 0) {
            message = "未知的子命令 '" + left.front() + "'";
            const std::string near = closest_subcommand(app, left.front());
            if (!near.empty()) message += "；是不是 '" + near + "'？";
        } else {
            message = e.what();
        }
        early.set_json(options.json);
        early.error("beanpod-cli: " + message + "\n" + std::string(kHelpHint));
        if (options.json)
            write_fallback_summary(early, chosen_of(app).job, Text(), app::EndKind::Failed, kUsage,
                                   message);
        return kUsage;
    }
    const Chosen what = chosen_of(app);
    early.set_json(options.json);
    if (!chosen) {
        early.error("beanpod-cli: 缺少子命令；" + std::string(kHelpHint));
        return kUsage;
    }
    if (const std::string problem = config_problem(options.config, what.words); !problem.empty()) {
        early.error("beanpod-cli: " + problem);
        if (options.json)
            write_fallback_summary(early, what.job, Text(), app::EndKind::Failed, kUsage, problem);
        return kUsage;
    }

    Cli cli(options, Streams{out, err, err_is_terminal});
    cli.set_job(what.job);
    cli.out().set_summary_hook([&cli](script::JsonValue& summary) {
        auto& members = summary.members();
        const script::JsonValue* exit_code = members.find("exit_code");
        if (exit_code && exit_code->kind() == script::JsonValue::Kind::Number &&
            exit_code->as_number() == static_cast<double>(kInterrupted))
            members.set("exit_code", script::JsonValue::number(interrupted_exit_code()));
        if (cli.notifier().settings_write_failed()) {
            // The resume point was not kept: none is reported, and the run
            // did not succeed.
            members.erase("resume_at");
            members.set("end",
                        script::JsonValue::string(Text(app::end_code(app::EndKind::Failed))));
            members.set("exit_code", script::JsonValue::number(kFailure));
            members.set("message",
                        script::JsonValue::string(Text(settings::Settings::kWriteFailedNotice)));
        }
    });
    int code = kDone;
    std::optional<app::AccountLock> lock;
    const std::string& settings_path = cli.context().settings.path();
    std::error_code missing;
    if (!cli.log_error().empty()) {
        cli.out().error("beanpod-cli: " + cli.log_error());
        code = kFailure;
    } else if (what.locks && !(lock = lock_account(cli, code))) {
        // refused or stopped while waiting: code says which
    } else if (std::filesystem::exists(settings_path, missing) && !readable(cli, settings_path)) {
        // A settings file that is there but cannot be read would read as all
        // defaults, which every command would take for "not logged in".
        code = kFailure;
    } else {
        log::info("cli", what.words + ": started, pid " + std::to_string(::getpid()));
        code = chosen(cli);
    }
    // A login, a resume row or a scan start the file did not take is lost
    // for the next run: no success, whatever the run itself did.
    if (cli.notifier().settings_write_failed() && (code == kDone || code == kInterrupted)) {
        cli.out().error("beanpod-cli: 无法写入设置文件 " + settings_path + "（" +
                        utf8(beanpod::settings::Settings::kWriteFailedNotice) + "）");
        code = kFailure;
    }
    const app::EndKind end = end_of(code, &cli);
    if (code == kInterrupted) code = interrupted_exit_code();
    // A log read the next morning says which run ended how.
    log::info("cli", what.words + ": " + std::string(app::end_code(end)) + ", exit code " +
                         std::to_string(code));
    // Whatever ended the run, a --json reader gets exactly one summary.
    if (cli.out().json() && !cli.out().summary_written()) {
        const Text account = cli.session().logged_in ? cli.session().account_name() : Text();
        write_fallback_summary(cli.out(), what.job, account, end, code, cli.out().last_error());
    }
    out.flush();
    err.flush();
    return code;
}
}  // namespace beanpod::cli
