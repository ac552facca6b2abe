#include "output.h"

#include <cstdio>

#include "script/json_writer.h"
#include "stop_signals.h"
#include "web/encodings.h"

namespace beanpod::cli {

namespace {

std::string clock_text(long long seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buffer;
}

}  // namespace

Output::Output(std::ostream& out, std::ostream& err, bool progress_shown)
    : out_(out), err_(err), progress_shown_(progress_shown) {}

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
        newly_closed = !was_closed && closed_;
        draw_progress_locked();
    }
    if (newly_closed) {
        error("beanpod-cli: standard output was closed; stopping after the item in hand");
        request_stop();
    }
    return ok;
}

bool Output::json_line(const script::JsonValue& object) {
    return line(web::gbk_to_utf8(script::to_json_text(object)));
}

bool Output::text(std::string_view utf8) { return json_ ? !closed() : line(utf8); }

bool Output::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void Output::error(std::string_view utf8) {
    std::lock_guard lock(mutex_);
    clear_progress_locked();
    write_err(std::string(utf8) + "\n");
    draw_progress_locked();
}

void Output::start_progress(long long total) {
    std::lock_guard lock(mutex_);
    total_ = total;
    done_ = 0;
    started_ = std::chrono::steady_clock::now();
    progress_on_ = progress_shown_;
    draw_progress_locked();
}

void Output::progress(long long done) {
    std::lock_guard lock(mutex_);
    done_ = done;
    clear_progress_locked();
    draw_progress_locked();
}

void Output::end_progress() {
    std::lock_guard lock(mutex_);
    clear_progress_locked();
    progress_on_ = false;
}

void Output::clear_progress_locked() {
    if (!progress_drawn_) return;
    write_err("\r\x1b[K");
    progress_drawn_ = false;
}

void Output::draw_progress_locked() {
    if (!progress_on_) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    char buffer[160];
    if (total_ > 0) {
        const long long left =
            rate > 0 ? static_cast<long long>(static_cast<double>(total_ - done_) / rate) : 0;
        std::snprintf(buffer, sizeof buffer, "%lld/%lld  %.1f/s  %s", done_, total_, rate,
                      rate > 0 ? ("-" + clock_text(left)).c_str() : "--:--:--");
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld  %.1f/s", done_, rate);
    }
    write_err(buffer);
    progress_drawn_ = true;
}

}  // namespace beanpod::cli
