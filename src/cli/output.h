#pragma once
// What beanpod-cli prints: rows and messages on standard output (UTF-8 text,
// or JSON Lines with --json), errors and progress on standard error. Progress
// is drawn only when standard error is a terminal; when it is not (a log, a
// journal) every line on it starts with an RFC 3339 time. The two streams
// are given (the process's own, or a test's strings), and every line is
// flushed as it is written, so a reader that went away is seen at the line
// it missed.

#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include "script/json_value.h"

namespace beanpod::cli {

class Output final {
public:
    // `progress_shown`: `err` is a terminal.
    Output(std::ostream& out, std::ostream& err, bool progress_shown);

    void set_json(bool json) { json_ = json; }
    bool json() const { return json_; }
    // -q: progress and notes left out; errors are still written.
    void set_quiet(bool quiet) { quiet_ = quiet; }
    // Standard error's lines also go to the core's log (--log-file).
    void set_copy_to_log(bool copy) { copy_to_log_ = copy; }

    // One line on standard output. False once standard output is gone (a
    // reader that stopped early, `| head -1`): the first time that happens
    // a stop is requested, so a run ends after its item in hand.
    bool line(std::string_view utf8);
    // One JSON object (its strings GBK, as the core's texts are) as a line.
    bool json_line(const script::JsonValue& object);
    // A line on standard output in text mode; nothing with --json.
    bool text(std::string_view utf8);
    bool closed() const;

    // A line on standard error.
    void error(std::string_view utf8);
    // A line on standard error that -q leaves out.
    void note(std::string_view utf8);

    // Called on each summary object before it is written: what only the
    // run's end knows (the exit code of a signal, a settings write that
    // failed) is put right there, for every job alike.
    void set_summary_hook(std::function<void(script::JsonValue&)> hook) {
        summary_hook_ = std::move(hook);
    }

    // Whether an object of type "summary" has been written.
    bool summary_written() const;
    // The last error line, without the program's name (empty when none):
    // the message of a summary the run did not write itself.
    std::string last_error() const;

    // Whether progress is shown: standard error is a terminal.
    bool shows_progress() const { return progress_shown_; }
    // Progress of a run: done of total (0: unknown), with rate and time left.
    void start_progress(long long total);
    void progress(long long done);
    // Words drawn before the counts (a search's "获取进度：2/5页"), until
    // the progress ends.
    void set_progress_label(std::string utf8);
    // Takes the progress line away, so that what ends the run is said on a
    // line of its own and no count is left claiming the run goes on.
    void end_progress();

private:
    bool write_out(std::string_view bytes);
    void write_err(std::string_view bytes);
    void clear_progress_locked();
    void draw_progress_locked();

    std::ostream& out_;
    std::ostream& err_;
    mutable std::mutex mutex_;
    bool json_ = false;
    bool quiet_ = false;
    bool copy_to_log_ = false;
    const bool stamp_errors_;
    bool summary_written_ = false;
    std::string last_error_;
    std::function<void(script::JsonValue&)> summary_hook_;
    bool closed_ = false;
    const bool progress_shown_;
    bool progress_on_ = false;
    bool progress_drawn_ = false;
    long long total_ = 0;
    long long done_ = 0;
    std::string label_;
    std::chrono::steady_clock::time_point started_{};
};

}  // namespace beanpod::cli
