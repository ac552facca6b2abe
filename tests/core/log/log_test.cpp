/*
 * Checks the logger by sending its output to a file in a scratch directory and reading the whole
 * file back. It covers the default off level, filtering by level, the replacement of control
 * bytes, and how a setting's text becomes a level. The level and the output target are
 * module-wide, so each test that changes them puts back the off level and stderr output.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scratch_dir.h"

namespace {

// Reads the whole file into one string; a missing or empty file gives "".
std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CoreLog, OffByDefaultThenLevelsFilter) {
    beanpod::testing::ScratchDir dir;
    const std::string path = (dir.path() / "beanpod.log").string();
    ASSERT_TRUE(beanpod::log::to_file(path));
    // Even an error is dropped while the level is still at its default, so the file stays empty.
    beanpod::log::error("web", "dropped while the log is off");
    EXPECT_EQ(read_all(path), "");

    beanpod::log::set_level(beanpod::log::Level::warning);
    beanpod::log::info("web", "below the level");
    beanpod::log::warning("app", "config.ini: write failed");
    const std::string text = read_all(path);
    EXPECT_EQ(text.find("below the level"), std::string::npos);
    // A written line ends in the level name, the source, a colon and the message, followed by one
    // newline.
    EXPECT_NE(text.find("warning app: config.ini: write failed\n"), std::string::npos);
    // Put back the defaults, so a later test still starts with the log off and on stderr.
    beanpod::log::set_level(beanpod::log::Level::off);
    beanpod::log::to_stderr();
}

// Messages carry texts cut from replies (a trial's activity ID): a line
// break in one cannot forge a log line of its own, nor an escape sequence
// reach the terminal of beanpod-cli --verbose.
TEST(CoreLog, ControlBytesInAMessageStayInsideItsLine) {
    beanpod::testing::ScratchDir dir;
    const std::string path = (dir.path() / "beanpod.log").string();
    ASSERT_TRUE(beanpod::log::to_file(path));
    beanpod::log::set_level(beanpod::log::Level::warning);
    beanpod::log::warning("trials",
                          "apply for 1\r\n2026-01-01 00:00:00 error web: forged\x1b[2J\tx");
    beanpod::log::set_level(beanpod::log::Level::off);
    beanpod::log::to_stderr();
    const std::string text = read_all(path);
    // Searching from " warning " skips the time prefix. CR, LF and ESC each become '?', the tab
    // stays, and the whole message is one line with a single trailing newline.
    EXPECT_EQ(text.substr(text.find(" warning ")),
              " warning trials: apply for 1??2026-01-01 00:00:00 error web: forged?[2J\tx\n");
}

TEST(CoreLog, LevelFromSetting) {
    using beanpod::log::Level;
    // Names match in any case; an empty or unknown name gives off, not an error.
    const std::pair<const char*, Level> cases[] = {
        {"debug", Level::debug}, {"INFO", Level::info}, {"Warning", Level::warning},
        {"error", Level::error}, {"", Level::off},      {"verbose", Level::off},
    };
    for (const auto& [text, level] : cases)
        EXPECT_EQ(beanpod::log::level_from_text(text), level) << text;
}

}  // namespace
