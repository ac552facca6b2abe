/*
 * Serializes every write to the two streams under one mutex. Each line first erases the progress
 * line from standard error, writes, then redraws it, so the progress line always stays last on the
 * terminal. write_out flushes each line and marks standard output closed on its first failure;
 * line() then reports that once and requests a stop. json_line renders the GBK JSON as UTF-8 and
 * passes summary objects through the hook first. error() keeps the last message so a fallback
 * summary can use it.
 */
#include "output.h"

#include <cstdio>

#include "json_record.h"
#include "log/log.h"
#include "platform/paths.h"
#include "script/json_writer.h"
#include "stop_signals.h"
#include "text/charset.h"

namespace beanpod::cli {

namespace {

// Hours are not wrapped at 24: 3725 seconds gives "01:02:05", and 90000 seconds gives "25:00:00".
std::string clock_text(long long seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buffer;
}

}  // namespace

// Timestamps on standard error are used exactly when progress is not, because that stream is then
// a log or journal rather than a terminal.
Output::Output(std::ostream& out, std::ostream& err, bool progress_shown)
    : out_(out), err_(err), stamp_errors_(!progress_shown), progress_shown_(progress_shown) {}

// The caller holds mutex_. Once closed_ is set, nothing more is written to standard output.
bool Output::write_out(std::string_view bytes) {
    if (closed_) return false;
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.flush();
    if (!out_) {
        closed_ = true;
        return false;
    }
    return true;
}

void Output::write_err(std::string_view bytes) {
    err_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    err_.flush();
}

bool Output::line(std::string_view utf8) {
    bool ok = false;
    bool newly_closed = false;
    {
        std::lock_guard lock(mutex_);
        clear_progress_locked();
        const bool was_closed = closed_;
        ok = write_out(std::string(utf8) + "\n");
        // This is true only for the call whose write failed first. error() is called after the
        // lock is released because it takes mutex_ itself.
        newly_closed = !was_closed && closed_;
        draw_progress_locked();
    }
    if (newly_closed) {
        error("beanpod-cli: 标准输出已关闭，做完手头这一项后停止");
        request_stop();
    }
    return ok;
}

bool Output::json_line(const script::JsonValue& object) {
    const script::JsonValue* type = object.is_object() ? object.members().find("type") : nullptr;
    // The flag is set whether or not a hook is installed. The hook edits a copy, because `object`
    // is const.
    if (type && type->kind() == script::JsonValue::Kind::String && type->as_string() == "summary") {
        {
            std::lock_guard lock(mutex_);
            summary_written_ = true;
        }
        if (summary_hook_) {
            script::JsonValue summary = object;
            summary_hook_(summary);
            return line(text::gbk_to_utf8(script::to_json_text(summary)));
        }
    }
    return line(text::gbk_to_utf8(script::to_json_text(object)));
}

bool Output::summary_written() const {
    std::lock_guard lock(mutex_);
    return summary_written_;
}

std::string Output::last_error() const {
    std::lock_guard lock(mutex_);
    return last_error_;
}

// In JSON mode nothing is printed, but the result still says whether standard output is open.
bool Output::text(std::string_view utf8) { return json_ ? !closed() : line(utf8); }

bool Output::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void Output::error(std::string_view utf8) {
    static constexpr std::string_view kName = "beanpod-cli: ";
    std::string_view message = utf8;
    // The program name is dropped only for the log copy and last_error_; the line on standard
    // error keeps it.
    if (message.substr(0, kName.size()) == kName) message.remove_prefix(kName.size());
    if (copy_to_log_) log::write(log::Level::info, "cli", text::utf8_to_gbk(message));
    std::lock_guard lock(mutex_);
    // An empty message leaves the earlier error in place.
    if (!message.empty()) last_error_ = std::string(message);
    clear_progress_locked();
    // Read later from a log or a journal, a line wants its time.
    write_err((stamp_errors_ ? rfc3339_now() + " " : std::string()) + std::string(utf8) + "\n");
    draw_progress_locked();
}

void Output::note(std::string_view utf8) {
    if (quiet_) {
        if (copy_to_log_) log::write(log::Level::info, "cli", text::utf8_to_gbk(utf8));
        return;
    }
    // Clearing afterwards keeps a note from becoming a summary's message.
    error(utf8);
    std::lock_guard lock(mutex_);
    last_error_.clear();
}

void Output::start_progress(long long total) {
    std::lock_guard lock(mutex_);
    total_ = total;
    done_ = 0;
    started_ = std::chrono::steady_clock::now();
    // When progress is off, every draw does nothing and clear_progress_locked has nothing to
    // erase.
    progress_on_ = progress_shown_ && !quiet_;
    draw_progress_locked();
}

void Output::progress(long long done) {
    std::lock_guard lock(mutex_);
    done_ = done;
    clear_progress_locked();
    draw_progress_locked();
}

void Output::set_progress_label(std::string utf8) {
    std::lock_guard lock(mutex_);
    label_ = std::move(utf8);
    clear_progress_locked();
    draw_progress_locked();
}

void Output::end_progress() {
    std::lock_guard lock(mutex_);
    clear_progress_locked();
    // The label is cleared so that the next run's progress starts without it.
    progress_on_ = false;
    label_.clear();
}

void Output::clear_progress_locked() {
    if (!progress_drawn_) return;
    // "\r" returns to the start of the line and ESC[K erases to its end, so the progress line is
    // rewritten in place.
    write_err("\r\x1b[K");
    progress_drawn_ = false;
}

void Output::draw_progress_locked() {
    if (!progress_on_) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // For example, 50 done in 20 s gives 2.5/s. With a total of 200, rest is 150 and left is 60 s,
    // shown as "00:01:00".
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    char buffer[160];
    if (total_ > 0) {
        // Rows past the total (a list that grew) leave nothing to wait for.
        const long long rest = total_ > done_ ? total_ - done_ : 0;
        const long long left =
            rate > 0 ? static_cast<long long>(static_cast<double>(rest) / rate) : 0;
        std::snprintf(buffer, sizeof buffer, "%lld/%lld  %.1f/s  \xE5\x89\xA9\xE4\xBD\x99 %s",
                      done_, total_, rate,
                      rate > 0 ? clock_text(left).c_str() : "--:--:--");  // 剩余
    } else {
        // A total of 0 means unknown, so only the count and rate are shown.
        std::snprintf(buffer, sizeof buffer, "%lld  %.1f/s", done_, rate);
    }
    write_err(label_.empty() ? std::string(buffer) : label_ + "  " + buffer);
    // Tells the next clear that there is a line to erase.
    progress_drawn_ = true;
}

}  // namespace beanpod::cli
