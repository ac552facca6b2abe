#pragma once
// The core's diagnostic log: off by default. The window points it at a file
// under the data folder when the user switches it on; beanpod-cli --verbose
// points it at standard error. Callers pass texts that hold no secret: never a
// password, a cookie value or a whole request or reply.

#include <string>
#include <string_view>

namespace beanpod::log {

enum class Level { debug = 0, info = 1, warning = 2, error = 3, off = 4 };

// Messages below `level` are dropped; Level::off (the default) drops all.
void set_level(Level level);
Level level();
// Writes to standard error (beanpod-cli) instead of a file.
void to_stderr();
// Appends to the file at `path` (created with mode 0600); false when it cannot
// be opened, and the log stays where it was.
bool to_file(const std::string& path);

// The level a setting names: "debug", "info", "warning" or "error" (letter
// case ignored); anything else, an empty text included, is Level::off.
Level level_from_text(std::string_view text);

bool enabled(Level level);
// One line: time, level, area and message. Thread-safe.
void write(Level level, std::string_view area, std::string_view message);

inline void debug(std::string_view area, std::string_view message) {
    write(Level::debug, area, message);
}
inline void info(std::string_view area, std::string_view message) {
    write(Level::info, area, message);
}
inline void warning(std::string_view area, std::string_view message) {
    write(Level::warning, area, message);
}
inline void error(std::string_view area, std::string_view message) {
    write(Level::error, area, message);
}

}  // namespace beanpod::log
