#pragma once
// beanpod-cli: the jobs of the window from a terminal, on the same core, the
// same settings file and the same shop records. One file per subcommand; this
// header holds what they share.

#include <CLI/CLI.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "app/run_report.h"
#include "cli_login_view.h"
#include "cli_notifier.h"
#include "login/login_flow.h"
#include "output.h"

namespace beanpod::cli {

// The documented exit codes.
enum ExitCode : int {
    kDone = 0,
    kFailure = 1,
    kUsage = 2,
    kNotLoggedIn = 3,
    kLocked = 4,  // another run holds the account
    // Stopped by SIGINT; SIGTERM gives 143 and SIGHUP 129 (128 + the
    // signal's number): main turns kInterrupted into the signal's own code.
    kInterrupted = 130,
};

struct GlobalOptions {
    std::string config;  // empty: the window's settings file
    int verbose = 0;     // -v: the core's log at info, -vv: at debug
    bool quiet = false;
    std::string log_file;  // empty: standard error with -v, or none
    bool wait = false;     // for a run of the same account to end
    bool json = false;
    bool adaptive_pacing = false;
    long long pacing_first_wait = 5;
    long long pacing_longest_wait = 300;
    int max_follows = 500;
    int max_applies = 300;
};

// The streams one run reads and writes: the process's own, or a test's.
struct Streams {
    std::ostream& out;
    std::ostream& err;
    bool err_is_terminal = false;  // progress is drawn only on a terminal
};

// Everything one run of a subcommand works with. Made after the arguments
// are parsed, so a usage error never touches a file.
class Cli final {
public:
    Cli(const GlobalOptions& options, const Streams& streams);
    ~Cli();
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    const GlobalOptions& options() const { return options_; }
    // The job this run is of, for the envelope of its JSON objects.
    app::Job job() const { return job_; }
    void set_job(app::Job job) { job_ = job; }
    // How the run ended when it wrote no summary of its own (a login that
    // JD no longer takes, no reply): noted where it is known.
    void note_end(app::EndKind kind) { noted_end_ = kind; }
    std::optional<app::EndKind> noted_end() const { return noted_end_; }
    // The log file in use ("" when none).
    const std::string& log_path() const { return log_path_; }
    // Why the log file asked for could not be opened ("" when it could).
    const std::string& log_error() const { return log_error_; }
    app::AppContext& context() { return *context_; }
    settings::Settings& settings() { return context_->settings; }
    app::Session& session() { return context_->session; }
    Output& out() { return output_; }
    CliNotifier& notifier() { return notifier_; }

    // The core's login flow with this command line as its view, started:
    // the stored login put back when JD still takes it. Made by the first
    // call; `shop_records` false leaves the account's store closed then.
    login::LoginFlow& flow(bool shop_records = true);
    CliLoginView& login_view() { return login_view_; }

    // The stored login checked with JD, as the window does at start: kDone
    // with the account logged in and its shop records open; otherwise the
    // message has been printed and the exit code (3 not logged in or
    // expired, 1 no reply) is returned. A command that needs no shop records
    // passes false and finds the store closed.
    int restore_login(bool shop_records = true);
    // The exit code a task rule's refusal means (kDone when it said nothing).
    int refusal_code();

    // A stop was asked for (SIGINT, SIGTERM, or standard output gone).
    bool interrupted() const;
    // Waits `seconds` unless a stop comes first (instant under
    // BEANPOD_CLI_INSTANT_WAITS=1, which the tests set); false when stopped.
    bool wait_seconds(long long seconds);
    // The second between two polls of a QR code's state (a short moment
    // under BEANPOD_CLI_INSTANT_WAITS=1); false when stopped.
    bool poll_wait();

    // Writes a settings key and reads it back; false (with a message on
    // standard error) when the file did not take it.
    bool write_setting(std::string_view key, std::string_view value);
    bool write_setting_value(std::string_view section, std::string_view key,
                             std::string_view value);

private:
    void start_log();

    GlobalOptions options_;
    app::Job job_ = app::Job::Login;
    std::optional<app::EndKind> noted_end_;
    std::string log_path_;
    std::string log_error_;
    CliNotifier notifier_;
    Output output_;  // before the login view, which prints through it
    CliLoginView login_view_{output_};
    std::unique_ptr<app::AppContext> context_;
    std::unique_ptr<login::LoginFlow> flow_;
};

// Each subcommand file adds its subcommand to the parser; the callback it
// sets puts the subcommand's routine into `chosen`, which main runs once the
// whole command line has parsed.
using Runner = std::function<int(Cli&)>;

void add_status_command(CLI::App& parent, Runner& chosen);
void add_logout_command(CLI::App& parent, Runner& chosen);
void add_login_commands(CLI::App& parent, Runner& chosen);
void add_gifts_commands(CLI::App& parent, Runner& chosen);
void add_signin_command(CLI::App& parent, Runner& chosen);
void add_reports_command(CLI::App& parent, Runner& chosen);
void add_trials_commands(CLI::App& parent, Runner& chosen);
void add_history_command(CLI::App& parent, Runner& chosen);
// Parts of `gifts`, one file each.
void add_gifts_list_command(CLI::App& gifts, Runner& chosen);
void add_gifts_scan_command(CLI::App& gifts, Runner& chosen);
void add_gifts_records_command(CLI::App& gifts, Runner& chosen);

// The one summary object of a run that wrote none itself (--json): how it
// ended, its exit code and a message that is never empty.
void write_fallback_summary(Output& out, app::Job job, const Text& account, app::EndKind end,
                            int exit_code, std::string message);

// Whether the file can be read; when not, an error naming the file and the
// reason is printed, before anything else is done.
bool readable(Cli& cli, const std::string& path);

// UTF-8 literals of the command line to the core's GBK and back.
Text gbk(std::string_view utf8);
std::string utf8(std::string_view gbk_text);
// A text that came from JD or the maker's service, as UTF-8 for one line of
// the terminal: each run of line breaks and tabs becomes one space, and any
// other control byte "?", so that no escape sequence in a reply reaches the
// terminal.
std::string printable(std::string_view gbk_text);

}  // namespace beanpod::cli
