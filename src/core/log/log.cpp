/*
 * Holds the process-wide log threshold and target and turns each message into one timestamped
 * line. The threshold sits in an atomic, so enabled() can be read from any thread without the
 * lock. The descriptor and its ownership flag change only under g_mutex, which write() also holds
 * for its whole output, so lines from different threads do not interleave. to_file() and
 * to_stderr() may be called at any time; each closes the previous descriptor only when to_file
 * opened it.
 */
#include "log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace beanpod::log {

namespace {

// Stored as the enum's int so it can be atomic; it starts at off, so nothing is written until
// set_level is called.
std::atomic<int> g_level{static_cast<int>(Level::off)};
std::mutex g_mutex;
int g_fd = STDERR_FILENO;  // guarded by g_mutex
// True only for a descriptor opened by to_file, so standard error is never closed here.
bool g_own_fd = false;

const char* level_name(Level level) {
    switch (level) {
        case Level::debug:
            return "debug";
        case Level::info:
            return "info";
        case Level::warning:
            return "warning";
        case Level::error:
            return "error";
        case Level::off:
            break;
    }
    return "";
}

}  // namespace

void set_level(Level level) { g_level.store(static_cast<int>(level)); }
Level level() { return static_cast<Level>(g_level.load()); }

void to_stderr() {
    std::lock_guard lock(g_mutex);
    if (g_own_fd) ::close(g_fd);
    g_fd = STDERR_FILENO;
    g_own_fd = false;
}

bool to_file(const std::string& path) {
    // Opened before the lock is taken: when the open fails, the current target and its descriptor
    // stay as they were.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::lock_guard lock(g_mutex);
    if (g_own_fd) ::close(g_fd);
    g_fd = fd;
    g_own_fd = true;
    return true;
}

Level level_from_text(std::string_view text) {
    // Only ASCII letters are lowered, so GBK bytes pass through unchanged; "Info" gives
    // Level::info.
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lowered == "debug") return Level::debug;
    if (lowered == "info") return Level::info;
    if (lowered == "warning") return Level::warning;
    if (lowered == "error") return Level::error;
    return Level::off;
}

bool enabled(Level level) {
    // With the threshold at info (1), warning (2) passes and debug (0) is dropped; Level::off
    // itself never passes, even at a debug threshold.
    return level != Level::off &&
           static_cast<int>(level) >= g_level.load(std::memory_order_relaxed);
}

void write(Level level, std::string_view area, std::string_view message) {
    if (!enabled(level)) return;
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line;
    line.reserve(message.size() + area.size() + 48);
    line.append(stamp).append(" ").append(level_name(level)).append(" ");
    line.append(area).append(": ");
    // A message may carry a text cut from a reply: its control bytes (a line
    // break that would forge a line, an escape sequence for the terminal of
    // beanpod-cli --verbose) are written as "?"; tabs stay.
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        // The comparison is done on the unsigned byte, so bytes from 0x80 up (GBK characters) are
        // kept; ESC (0x1B) becomes "?".
        line += (byte < 0x20 && c != '\t') || byte == 0x7F ? '?' : c;
    }
    line += '\n';
    std::lock_guard lock(g_mutex);
    std::size_t done = 0;
    // A short write resumes where it stopped; an error or a zero return gives up on the rest of
    // the line.
    while (done < line.size()) {
        const ssize_t n = ::write(g_fd, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace beanpod::log
