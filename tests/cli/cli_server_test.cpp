// beanpod-cli as a server runs it: one summary for every way a run ends,
// one run per account, signals as service managers send them, a --config
// that points nowhere, logs a user can read later, and the help.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "cli_in_process.h"
#include "cli_output.h"
#include "hang_up_listener.h"
#include "jdsim.h"
#include "login_service.h"
#include "platform/paths.h"
#include "point_settings_at.h"
#include "scratch_dir.h"
#include "settings/settings.h"
#include "shop_gift_service.h"
#include "text/charset.h"

namespace beanpod::cli::testing {
namespace {

using beanpod::testing::ScratchDir;

class CliServerTest : public ::testing::Test {
protected:
    CliServerTest() {
        login.set_account(demo_account());
        jdsim::point_settings_at(sim, settings);
        for (int i = 1; i <= 6; ++i) {
            const std::string id = std::to_string(1000000 + i);
            gifts.add_shop(id, {{jdsim::SimGift{"4", "0", "5"}}, std::to_string(5000000 + i), "t"});
        }
    }

    void log_in() { settings.write("cookies", session_cookie_text(login)); }

    std::string links_file(int count) {
        const auto path = scratch.path() / "links.txt";
        std::ofstream out(path);
        for (int i = 1; i <= count; ++i)
            out << "店铺 https://" << sim.https_host() << "/index-" << 1000000 + i << ".html\n";
        return path.string();
    }

    std::string resume_row() {
        return settings.read_value(text::utf8_to_gbk("命令行"), "gift_resume_row");
    }

    ScratchDir scratch;
    jdsim::JdSim sim;
    jdsim::LoginService login{sim};
    jdsim::ShopGiftService gifts{sim};
    settings::Settings settings{scratch.config_file().string()};
};

// The one summary of a --json run: the last line, and the only one.
script::JsonDoc summary_of(const CliResult& result) {
    const auto lines = lines_of(result.out);
    EXPECT_FALSE(lines.empty()) << result.err;
    if (lines.empty()) return parse_line("{}");
    int summaries = 0;
    for (const auto& line : lines) summaries += field(parse_line(line), "type") == "summary";
    EXPECT_EQ(summaries, 1) << result.out;
    return parse_line(lines.back());
}

// Runs that end before any row of their own still write exactly one
// summary, with the end, the exit code and a message.
TEST_F(CliServerTest, EveryEndWritesOneSummaryWithItsCodeAndAMessage) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::vector<std::string> args;
        int code;
        std::string end;
        std::string message;
    };
    jdsim::HangUpListener dropping;
    const std::string nowhere = (scratch.path() / "no" / "such" / "config.ini").string();
    const std::vector<Case> cases = {
        {"not logged in", [] {}, {"status"}, 3, "not_logged_in", "请先登陆"},
        {"logged in", [&] { log_in(); }, {"status"}, 0, "finished", ""},
        {"expired", [&] { login.expire_sessions(); }, {"status"}, 3, "session_expired", "过期"},
        {"no reply",
         [&] {
             log_in();
             settings.set_endpoint(settings::Role::JD_PASSPORT, dropping.host());
             settings.set_endpoint(settings::Role::JD_HOME, dropping.host());
         },
         {"gifts", "list", "--import", links_file(2)},
         1,
         "no_reply",
         "网络连接失败"},
        {"config nowhere", [] {}, {"--config", nowhere, "status"}, 2, "failed", nowhere},
        {"usage after parse", [] {}, {"stauts"}, 2, "failed", "stauts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        const CliResult out = run_cli(args, kInstant);
        EXPECT_EQ(out.code, c.code) << out.err;
        const auto summary = summary_of(out);
        EXPECT_EQ(field(summary, "end"), c.end);
        EXPECT_EQ(field(summary, "exit_code"), std::to_string(c.code));
        EXPECT_EQ(field(summary, "schema"), "1");
        EXPECT_FALSE(field(summary, "message").empty());
        EXPECT_NE(field(summary, "message").find(c.message), std::string::npos)
            << field(summary, "message");
        // Standard output holds JSON only: what went wrong is on standard error.
        for (const auto& line : lines_of(out.out)) EXPECT_EQ(line.front(), '{') << line;
        if (c.code != 0) {
            EXPECT_FALSE(out.err.empty());
        }
    }
    EXPECT_EQ(gifts.draws().size(), 0u);
}

// A stop by any of the three signals finishes the shop in hand, keeps the
// resume row and exits with 128 + the signal, as shells and systemd expect.
TEST_F(CliServerTest, SignalsStopTheRunKeepTheResumeRowAndExitWithTheirCode) {
    log_in();
    const std::string links = links_file(6);
    for (const auto& [signal, code] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
        SCOPED_TRACE(signal);
        // Forgets the shops and the resume row of the run before.
        ASSERT_EQ(run_cli({"gifts", "records", "clear"}).code, 0);
        EXPECT_EQ(resume_row(), "1");
        // Real pauses, so the signal arrives inside the run.
        CliProcess run({"--json", "gifts", "list", "--import", links, "--pause", "30-30"});
        ASSERT_TRUE(run.wait_for_output("1000001")) << run.so_far().err << run.so_far().out;
        run.signal(signal);
        const CliResult out = run.finish();
        EXPECT_EQ(out.code, code) << out.err;
        EXPECT_EQ(field(summary_of(out), "exit_code"), std::to_string(code));
        EXPECT_EQ(resume_row(), "2");
    }
}

// Two runs of one account at once would go through the same list in step.
TEST_F(CliServerTest, ASecondRunOfTheAccountIsRefusedOrWaits) {
    log_in();
    const std::string links = links_file(3);
    CliProcess first({"gifts", "list", "--import", links, "--pause", "30-30"});
    ASSERT_TRUE(first.wait_for_output("1000001")) << first.so_far().err << first.so_far().out;

    const CliResult refused = run_cli({"--json", "gifts", "scan", "--from", "1000004"}, kInstant);
    EXPECT_EQ(refused.code, 4) << refused.err;
    EXPECT_NE(refused.err.find(std::to_string(first.pid())), std::string::npos) << refused.err;
    EXPECT_EQ(field(summary_of(refused), "exit_code"), "4");
    // status only looks, and may run beside it.
    EXPECT_EQ(run_cli({"status"}).code, 0);

    // --wait queues behind the first run and goes on once it has ended.
    const pid_t first_pid = first.pid();
    CliProcess waiting({"--wait", "gifts", "scan", "--from", "1000004", "--count", "1"}, kInstant);
    ASSERT_TRUE(waiting.wait_for_error("等待进程 " + std::to_string(first_pid)))
        << waiting.so_far().err;
    first.signal(SIGINT);
    EXPECT_EQ(first.finish().code, 130);
    const CliResult waited = waiting.finish();
    EXPECT_EQ(waited.code, 0) << waited.err;
    EXPECT_NE(waited.out.find("1000004"), std::string::npos) << waited.out;
}

// A --config that points nowhere is a usage error naming the path, not
// "not logged in".
TEST_F(CliServerTest, AConfigThatPointsNowhereIsAUsageErrorNamingIt) {
    const auto folder = scratch.path() / "accounts";
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "empty.ini");
    for (const std::string& path :
         {(scratch.path() / "missing" / "a.ini").string(), (folder / "absent.ini").string(),
          (folder / "empty.ini").string(), folder.string()}) {
        SCOPED_TRACE(path);
        const CliResult out = run_cli({"--config", path, "status"});
        EXPECT_EQ(out.code, 2);
        EXPECT_NE(out.err.find(path), std::string::npos) << out.err;
        EXPECT_TRUE(out.out.empty());
    }
    // A second account's file, made and pointed at the stand-in server.
    const std::string second = (folder / "second.ini").string();
    settings::Settings second_settings{second};
    jdsim::point_settings_at(sim, second_settings);
    second_settings.write("cookies", session_cookie_text(login));
    const CliResult status = run_cli({"--config", second, "status"});
    EXPECT_EQ(status.code, 0) << status.err;
    EXPECT_NE(status.out.find("设置文件：" + second), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("数据文件夹：" + platform::data_directory()), std::string::npos);
}

// A server's log: stderr lines carry their time when read from a file, the
// log file gets the run's own lines and the core's at the settings' level.
TEST_F(CliServerTest, LogsCarryTimesAndGoWhereTheyAreAsked) {
    const std::string log_path = (scratch.path() / "logs" / "beanpod.log").string();
    std::filesystem::create_directory(scratch.path() / "logs");
    const CliResult out = run_cli({"--log-file", log_path, "status"});
    EXPECT_EQ(out.code, 3);
    const std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d beanpod-cli: )");
    EXPECT_TRUE(std::regex_search(out.err, stamped)) << out.err;
    EXPECT_NE(out.out.find("日志文件：" + log_path), std::string::npos) << out.out;
    std::string logged;
    ASSERT_EQ(platform::read_file(log_path, logged), platform::ReadResult::ok);
    EXPECT_NE(text::gbk_to_utf8(logged).find("请先登陆"), std::string::npos) << logged;
    struct stat info {};
    ASSERT_EQ(::stat(log_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // [日志] level alone: the window's log file in the data folder, at that level.
    const std::string window_log_path = platform::data_directory() + "/beanpod.log";
    for (const auto& [level, logged] : {std::pair{"debug", true}, {"error", false}}) {
        SCOPED_TRACE(level);
        std::filesystem::remove(window_log_path);
        settings.write_value(text::utf8_to_gbk("日志"), "level", level);
        ASSERT_EQ(run_cli({"status"}).code, 3);
        std::string window_log;
        ASSERT_EQ(platform::read_file(window_log_path, window_log), platform::ReadResult::ok);
        EXPECT_EQ(text::gbk_to_utf8(window_log).find("请先登陆") != std::string::npos, logged)
            << window_log;
    }

    log_in();
    // -q leaves notes out, never errors.
    const CliResult quiet = run_cli({"-q", "login", "password", "--user", "demo"}, {}, "x\n");
    EXPECT_EQ(quiet.err.find("已登陆"), std::string::npos) << quiet.err;
}

TEST_F(CliServerTest, HelpVersionAndMistypedSubcommands) {
    const CliResult help = run_cli({"gifts", "list", "--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* shown :
         {"--config", "--json", "--log-file", "--max-follows", "默认 500", "143"})
        EXPECT_NE(help.out.find(shown), std::string::npos) << shown << "\n" << help.out;
    for (const char* hidden : {"INT:", "INT in", "TEXT:"})
        EXPECT_EQ(help.out.find(hidden), std::string::npos) << hidden << "\n" << help.out;

    const CliResult version = run_cli({"--version"});
    EXPECT_EQ(version.code, 0);
    // The name and the whole version, not "1.3".
    EXPECT_TRUE(std::regex_search(version.out, std::regex(R"(^beanpod-cli \d+\.\d+\.\d+)")))
        << version.out;

    for (const auto& [typed, meant] :
         {std::pair{"stauts", "status"}, {"singin", "signin"}, {"gift", "gifts"}}) {
        const CliResult out = run_cli({typed});
        EXPECT_EQ(out.code, 2);
        EXPECT_NE(out.err.find(std::string("'") + meant + "'"), std::string::npos) << out.err;
    }
}

}  // namespace
}  // namespace beanpod::cli::testing
