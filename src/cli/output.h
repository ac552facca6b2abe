#pragma once
// What beanpod-cli prints: rows and messages on standard output (UTF-8 text,
// or JSON Lines with --json), errors and progress on standard error. Progress
// is drawn only when standard error is a terminal. The two streams are given
// (the process's own, or a test's strings), and every line is flushed as it
// is written, so a reader that went away is seen at the line it missed.

#include <chrono>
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

    // Whether progress is shown: standard error is a terminal.
    bool shows_progress() const { return progress_shown_; }
    // Progress of a run: done of total (0: unknown), with rate and time left.
    void start_progress(long long total);
    void progress(long long done);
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
    bool closed_ = false;
    const bool progress_shown_;
    bool progress_on_ = false;
    bool progress_drawn_ = false;
    long long total_ = 0;
    long long done_ = 0;
    std::chrono::steady_clock::time_point started_{};
};

}  // namespace beanpod::cli
