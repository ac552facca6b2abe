#include "run_cli.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "cli.h"
#include "prompt.h"
#include "stop_signals.h"

namespace beanpod::cli {

int run_cli(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    // A run starts with no stop asked for (a test runs many in one process).
    reset_stop();
    // The process's own standard input is read byte by byte from its file,
    // so that a script's later lines stay for whoever reads them next.
    set_prompt_input(&in == &std::cin ? nullptr : &in);
    const bool err_is_terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;

    CLI::App app{"beanpod-cli: JD bean jobs from a terminal, on the window's settings and records",
                 "beanpod-cli"};
    app.require_subcommand(1);
    // Options before the subcommand may also come after it, where scripts
    // tend to put them (`beanpod-cli gifts list --packaged --json`); the
    // subcommands inherit this.
    app.fallthrough();
    app.set_version_flag("--version", BEANPOD_VERSION);
    GlobalOptions options;
    app.add_option("--config", options.config,
                   "Settings file (default: the window's; one per account)");
    app.add_flag("-v,--verbose", options.verbose, "Write the core's log to standard error");
    app.add_flag("--json", options.json, "One JSON object per line (rows, then a summary)");
    app.add_flag("--adaptive-pacing", options.adaptive_pacing,
                 "When JD says to slow down, wait with growing pauses and go on");
    app.add_option("--pacing-wait", options.pacing_first_wait,
                   "First wait of adaptive pacing in seconds")
        ->check(CLI::Range(1LL, 86400LL));
    app.add_option("--pacing-limit", options.pacing_longest_wait,
                   "Longest wait of adaptive pacing in seconds")
        ->check(CLI::Range(1LL, 86400LL));
    app.add_option("--max-follows", options.max_follows,
                   "Shop follows (gift draws) per account and day")
        ->check(CLI::Range(0LL, 2147483647LL));
    app.add_option("--max-applies", options.max_applies,
                   "Trial applications per account and day (default 300)")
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
        if (!left.empty() && left.front().rfind("-", 0) != 0) {
            err << "beanpod-cli: unknown subcommand '" << left.front() << "'\n"
                << "Run 'beanpod-cli --help' for the subcommands and options.\n";
            return kUsage;
        }
        err << "beanpod-cli: " << e.what() << "\n"
            << "Run 'beanpod-cli --help' for the subcommands and options.\n";
        return kUsage;
    }
    if (!chosen) {
        err << "beanpod-cli: a subcommand is missing; run 'beanpod-cli --help'\n";
        return kUsage;
    }
    Cli cli(options, Streams{out, err, err_is_terminal});
    // A settings file that is there but cannot be read would read as all
    // defaults, which every command would take for "not logged in".
    const std::string& settings_path = cli.context().settings.path();
    std::error_code missing;
    if (std::filesystem::exists(settings_path, missing) && !readable(cli, settings_path))
        return kFailure;
    int code = chosen(cli);
    // A login, a resume row or a scan start the file did not take is lost
    // for the next run: no success, whatever the run itself did.
    if (code == kDone && cli.notifier().settings_write_failed()) {
        cli.out().error("beanpod-cli: could not write the settings file " + settings_path + " (" +
                        utf8(beanpod::app::Settings::kWriteFailedNotice) + ")");
        code = kFailure;
    }
    out.flush();
    err.flush();
    return code;
}

}  // namespace beanpod::cli
