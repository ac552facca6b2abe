// beanpod-cli trials collect|apply as a user runs them, against jdsim: the
// lines, the --json records and the exit codes, each from the runs' typed
// ends; the day's applications counted across processes; the options'
// checks before any request.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "cli_in_process.h"
#include "cli_output.h"
#include "cli_process.h"
#include "hang_up_listener.h"
#include "jdsim.h"
#include "login_service.h"
#include "point_settings_at.h"
#include "raw_server.h"
#include "scratch_dir.h"
#include "script/json_doc.h"
#include "settings/settings.h"
#include "trial_service.h"

namespace beanpod::cli::testing {
namespace {

using beanpod::testing::ScratchDir;

// Fixture giving each test its own scratch directory, simulator, login and trial services, and a
// settings file inside that directory. Members are built in declaration order, so scratch and sim
// exist before login, trials and settings, which are built from them.
class CliTrialsTest : public ::testing::Test {
protected:
    // Runs before each test body. The settings point at the simulator here, but cases that
    // redirect an endpoint must call point_settings_at again themselves, as the first test's loop
    // does.
    CliTrialsTest() {
        login.set_account(demo_account());
        jdsim::point_settings_at(sim, settings);
        trials.set_burst_limit(0, std::chrono::milliseconds(0));
    }

    // Stores the login service's session cookie under "cookies"; without it an apply run ends as
    // not_logged_in with exit code 3. Writing an empty string logs out again.
    void log_in() { settings.write("cookies", session_cookie_text(login)); }

    // Writes text to a file in the scratch directory and returns its path for use as a
    // command-line argument. The temporary stream is closed at the end of the statement, so the
    // file is complete before any run reads it.
    std::string write_file(const std::string& name, const std::string& text) {
        const auto path = scratch.path() / name;
        std::ofstream(path) << text;
        return path.string();
    }
    // A saved list of the trials 100000 .. 100000 + count - 1.
    std::string saved_list(int count, const std::string& name = "saved.tsv") {
        // Each row has ten tab-separated fields: the row number from 1, then fixed text, a price
        // of 5, the type and the status, then the activity id 100000 + i and 200000 + i. For count
        // 2, the rows hold activity ids 100000 and 100001.
        std::string text;
        for (int i = 0; i < count; ++i)
            text += std::to_string(i + 1) + "\t杯\t-\t5\t免费试用\t等待申请\t" +
                    std::to_string(100000 + i) + "\t" + std::to_string(200000 + i) +
                    "\timg\t9000001\n";
        // Calls that keep the default name overwrite the same file, so a second list that must
        // coexist with the first gets its own name, as "three.tsv" does.
        return write_file(name, text);
    }
    // The count covers every run in the test, including runs in separate processes, so each later
    // expectation includes the applications made by earlier runs.
    std::size_t applications() const { return trials.applications().size(); }

    ScratchDir scratch;
    jdsim::JdSim sim;
    jdsim::LoginService login{sim};
    jdsim::TrialService trials{sim};
    settings::Settings settings{scratch.config_file().string()};
};

// The size check comes first so the subtraction cannot wrap when end is longer than line. For
// example, line "ab" with end "abc" returns false without calling compare.
bool ends_with(const std::string& line, const std::string& end) {
    return line.size() >= end.size() &&
           line.compare(line.size() - end.size(), end.size(), end) == 0;
}

// Every end a trial run can come to, as the command line tells it: the exit
// code, and a closing summary whose values are values. Nothing here (nor in
// the command) reads a message to find the end.
TEST_F(CliTrialsTest, EachEndOfEitherJobGivesItsExitCodeAndSummary) {
    // Exactly two trials exist, so the three-row list in the limit case names 100002, which the
    // simulator does not have.
    trials.add_trials(2);  // 100000, 100001
    // Its host is used as an endpoint in the cases that expect a no_reply end.
    jdsim::HangUpListener dead;
    // The trial centre's first page, cut off after part of it.
    jdsim::RawServer cut(jdsim::RawServer::Behaviour::Reply,
                         "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"
                         "var pageConfig = {pagination:{pages:1}};<li activity_id=\"100000\">");
    // An empty list file gives the nothing_to_do end with exit code 1.
    const std::string empty = write_file("empty.tsv", "");
    // message holds only the expected start of the summary's message, which is checked with
    // rfind(…, 0).
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::function<void()> set_up;
        std::string job;
        std::string end;
        int exit_code;
        std::string message;  // its start
    };
    // Two rows to match the two trials, so "apply finished" applies for both of them.
    const std::string saved = saved_list(2);
    // Order matters because the simulator's applications carry over between cases. "apply
    // finished" makes the day's two applications, so the later --max-applies 2 case finds the
    // limit already met and ends as limit_reached with exit code 0.
    const std::vector<Case> cases = {
        {"collect finished",
         {"trials", "collect"},
         [] {},
         "trials_collect",
         "finished",
         0,
         "试用商品获取完毕"},
        {"collect, centre unreachable",
         {"trials", "collect"},
         [&] { settings.set_endpoint(settings::Role::JD_TRY, dead.host()); },
         "trials_collect",
         "no_reply",
         1,
         "无法连接京东试用中心，请检查网络后重试"},
        {"collect, first page broke off",
         {"trials", "collect"},
         [&] { settings.set_endpoint(settings::Role::JD_TRY, cut.host()); },
         "trials_collect",
         "no_reply",
         1,
         "无法连接京东试用中心，请检查网络后重试"},
        {"apply, not logged in",
         {"trials", "apply", "--from", saved},
         [] {},
         "trials_apply",
         "not_logged_in",
         3,
         "请先登陆京东账号"},
        {"apply, JD unreachable",
         {"trials", "apply", "--from", saved},
         [&] {
             // The cookie comes first so the run gets past the login check. Then both endpoints
             // are moved to the silent listener, so every application request goes unanswered.
             log_in();
             settings.set_endpoint(settings::Role::JD_TRY, dead.host());
             settings.set_endpoint(settings::Role::JD_FOLLOW, dead.host());
         },
         "trials_apply",
         "no_reply",
         1,
         "网络连接失败，请检查网络后重试"},
        {"apply finished",
         {"trials", "apply", "--from", saved},
         [&] { log_in(); },
         "trials_apply",
         "finished",
         0,
         "京东试用申请完成"},
        {"apply, empty list",
         {"trials", "apply", "--from", empty},
         [&] { log_in(); },
         "trials_apply",
         "nothing_to_do",
         1,
         "请先获取试用商品再进行申请操作"},
        {"apply, the day's limit",
         {"--max-applies", "2", "trials", "apply", "--from", saved_list(3, "three.tsv")},
         [&] { log_in(); },
         "trials_apply",
         "limit_reached",
         0,
         "今日试用申请数已达上限"},
    };
    // Each case resets the endpoints and logs out before its own set_up, so a redirect or login
    // left by the previous case cannot leak into it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jdsim::point_settings_at(sim, settings);
        settings.write("cookies", "");
        c.set_up();
        // --json is placed before the case's arguments, so every output line is a JSON record.
        std::vector<std::string> args{"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult out = run_cli(args, kInstant);
        const auto lines = lines_of(out.out);
        // A failed ASSERT returns from the whole test body, so the remaining cases are skipped.
        ASSERT_FALSE(lines.empty()) << out.err;
        // Every record, whether a row or the summary, must carry the job name, a numeric schema
        // and a non-empty time.
        for (const std::string& line : lines) {
            const auto record = parse_line(line);
            EXPECT_EQ(field(record, "job"), c.job) << line;
            EXPECT_EQ(record.type_of("schema"), script::JsonDoc::kNumber) << line;
            EXPECT_FALSE(field(record, "time").empty()) << line;
        }
        // The summary is expected to be the last line.
        const auto summary = parse_line(lines.back());
        EXPECT_EQ(field(summary, "type"), "summary");
        EXPECT_EQ(out.code, c.exit_code) << out.err;
        EXPECT_EQ(summary.type_of("exit_code"), script::JsonDoc::kNumber);
        EXPECT_EQ(field(summary, "exit_code"), std::to_string(c.exit_code));
        if (c.exit_code != 1 || c.end != "finished") {
            EXPECT_EQ(field(summary, "end"), c.end);
            // rfind(…, 0) == 0 holds only when the message begins with c.message.
            EXPECT_EQ(field(summary, "message").rfind(c.message, 0), 0u)
                << field(summary, "message");
        } else {
            // Every application without a reply: the outage rule's end.
            EXPECT_EQ(field(summary, "end"), "no_reply");
            EXPECT_EQ(field(summary, "message"), "网络连接失败，请检查网络后重试");
            EXPECT_EQ(field(summary, "counts.no_reply"), "2");
        }
        // counts.tried must be a number in every end, including ends where nothing was tried.
        EXPECT_EQ(summary.type_of("counts.tried"), script::JsonDoc::kNumber);
        // The key must be missing entirely, not merely false or zero.
        EXPECT_EQ(summary.type_of("network_failed"), script::JsonDoc::kAbsent);
        // Exactly one summary, at the end.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(field(parse_line(lines[i]), "type"), "row") << lines[i];
    }
    // Two applied for in "apply finished"; the limit of two then allowed none more.
    EXPECT_EQ(applications(), 2u);
}

// A stop (Ctrl-C) during the pause before the second application: the
// first is kept, the second is not made, and the run says so (130).
TEST_F(CliTrialsTest, AStopDuringThePauseEndsAsStopped) {
    trials.add_trials(2);
    log_in();
    // The command runs as a separate process so that a real SIGINT can be delivered to it.
    CliProcess run({"--json", "trials", "apply", "--from", saved_list(2)});
    // Waits for the first "applied" row. The signal then falls in the pause before the second
    // application.
    ASSERT_TRUE(run.wait_for_output("\"applied\"")) << run.so_far().err;
    run.signal(SIGINT);
    const CliResult out = run.finish();
    // 130 is 128 plus SIGINT's number 2, the usual shell convention for a run ended by Ctrl-C.
    EXPECT_EQ(out.code, 130) << out.err;
    const auto summary = parse_line(lines_of(out.out).back());
    EXPECT_EQ(field(summary, "end"), "stopped");
    EXPECT_EQ(field(summary, "exit_code"), "130");
    // Points at row 2 of the list, the application that was not made.
    EXPECT_EQ(field(summary, "resume_at"), "2");
    // Only the first application reached the simulator.
    EXPECT_EQ(applications(), 1u);
}

TEST_F(CliTrialsTest, CollectSavesTheListAndApplyWorksThroughIt) {
    trials.add_trials(3);  // 100000 .. 100002, prices 1 .. 3 yuan
    log_in();
    const std::string saved = (scratch.path() / "trials.tsv").string();
    // Without --json the output is plain text: three tab-separated rows, the finish message, then
    // the count, five lines in all.
    CliResult out = run_cli({"trials", "collect", "--save", saved}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    auto lines = lines_of(out.out);
    ASSERT_EQ(lines.size(), 5u) << out.out;
    EXPECT_EQ(lines[0].rfind("1\t", 0), 0u);
    EXPECT_TRUE(ends_with(lines[2], "\t等待申请")) << lines[2];
    EXPECT_EQ(lines[3], "试用商品获取完毕，请进行申请操作");
    EXPECT_EQ(lines[4], "共处理 3");

    // The range 2-3 drops 100000 (1 yuan). The four records are the filtered trial, the two listed
    // trials and the summary. No --save is given, so trials.tsv keeps all three rows.
    out = run_cli({"--json", "trials", "collect", "--price", "2-3"}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    lines = lines_of(out.out);
    ASSERT_EQ(lines.size(), 4u) << out.out;
    const auto filtered = parse_line(lines[0]);
    EXPECT_EQ(field(filtered, "outcome"), "price_filtered");
    EXPECT_EQ(filtered.type_of("id"), script::JsonDoc::kNumber);
    const auto listed = parse_line(lines[1]);
    EXPECT_EQ(field(listed, "outcome"), "listed");
    EXPECT_EQ(field(listed, "text"), "等待申请");
    EXPECT_EQ(field(listed, "price"), "2");
    // Listed rows are numbered among the listed trials only, so 100001 becomes row 1 here.
    EXPECT_EQ(field(listed, "row"), "1");

    // One trial: applied for at once, no pause before it.
    out =
        run_cli({"trials", "apply", "--from", saved, "--only", "100001", "--pause", "5"}, kInstant);
    // With a single trial there is nothing to pause between, so standard error has no pause line
    // despite --pause 5.
    ASSERT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(out.err.find("暂停"), std::string::npos) << out.err;
    lines = lines_of(out.out);
    ASSERT_EQ(lines.size(), 3u) << out.out;
    // Row numbers come from the saved list, so 100001 keeps its row 2.
    EXPECT_EQ(lines[0].rfind("2\t", 0), 0u) << lines[0];
    EXPECT_TRUE(ends_with(lines[0], "\t申请成功")) << lines[0];
    ASSERT_EQ(applications(), 1u);
    EXPECT_EQ(trials.applications()[0].activity_id, "100001");

    // IDs the list does not hold are named; with none left, nothing is applied for.
    out = run_cli({"trials", "apply", "--from", saved, "--only", "999,998"}, kInstant);
    // Ids missing from the list are each reported on standard error; with none left the exit code
    // is 1 and nothing is applied for.
    EXPECT_EQ(out.code, 1);
    EXPECT_NE(out.err.find("里没有试用 999"), std::string::npos) << out.err;
    EXPECT_NE(out.err.find("里没有试用 998"), std::string::npos) << out.err;
    EXPECT_EQ(applications(), 1u);

    // The rerun of the whole list skips 100001, applied for above, and
    // applies for the other two.
    out = run_cli({"--json", "trials", "apply", "--from", saved}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    lines = lines_of(out.out);
    // The four lines are rows for 100000, 100001 and 100002, then the summary. lines[1] is 100001,
    // found as already applied for.
    ASSERT_EQ(lines.size(), 4u) << out.out;
    EXPECT_EQ(field(parse_line(lines[1]), "outcome"), "applied_before");
    EXPECT_EQ(field(parse_line(lines[1]), "text"), "重复申请");
    const auto summary = parse_line(lines.back());
    EXPECT_EQ(field(summary, "counts.tried"), "2");
    EXPECT_EQ(field(summary, "counts.skipped"), "1");
    // applied_today counts the earlier run's application as well: 1 + 2 = 3.
    EXPECT_EQ(field(summary, "applied_today"), "3");
    EXPECT_EQ(applications(), 3u);

    // A third process of the day finds the day's three against a limit of three.
    out = run_cli({"--json", "--max-applies", "3", "trials", "apply", "--from", saved}, kInstant);
    // Rows skipped as already applied for do not count against the limit, so three skips under a
    // limit of three still end as finished.
    EXPECT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(field(parse_line(lines_of(out.out).back()), "end"), "finished")
        << "all three were applied for before: skipped, not refused";
    EXPECT_EQ(applications(), 3u);
}

TEST_F(CliTrialsTest, TrialsApplyWithoutASavedListCollectsTheCentreFirst) {
    trials.add_trials(3);  // 100000 .. 100002
    CliResult out = run_cli({"trials", "apply"}, kInstant);
    // Not logged in gives exit code 3.
    EXPECT_EQ(out.code, 3) << out.err;

    log_in();
    // Without --from the run collects the centre's list first. The two chosen trials get one pause
    // between them, announced on standard error.
    out = run_cli({"trials", "apply", "--only", "100001,100002", "--pause", "6"}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    const auto lines = lines_of(out.out);
    ASSERT_EQ(lines.size(), 4u) << out.out;
    // Rows are numbered in the centre's order, so 100001 is row 2.
    EXPECT_EQ(lines[0].rfind("2\t", 0), 0u) << lines[0];
    EXPECT_TRUE(ends_with(lines[1], "\t申请成功")) << lines[1];
    EXPECT_EQ(lines[2], "京东试用申请完成，请至网页端查看详情");
    EXPECT_NE(out.err.find("暂停 6 秒"), std::string::npos) << out.err;
    ASSERT_EQ(applications(), 2u);
    EXPECT_EQ(trials.applications()[0].activity_id, "100001");
    EXPECT_EQ(trials.applications()[1].activity_id, "100002");
    // Standard error is not a terminal here, so no done/total progress is drawn.
    EXPECT_EQ(out.err.find("1/2"), std::string::npos) << "no progress off a terminal";

    // At a terminal the run's progress (done/total) is drawn on standard error.
    {
        // This third application, for 100000, brings the total to three at the end of the test.
        TerminalProcess terminal({"trials", "apply", "--only", "100000"});
        ASSERT_TRUE(terminal.wait_for("申请成功")) << terminal.screen();
        ASSERT_TRUE(terminal.wait_for("1/1")) << terminal.screen();
        EXPECT_EQ(terminal.finish(), 0);
    }

    out = run_cli({"trials", "apply", "--only", "999"}, kInstant);
    EXPECT_EQ(out.code, 1);
    // The message names the option and says the id is not in the trial centre.
    EXPECT_NE(out.err.find("--only：试用中心里没有试用 999"), std::string::npos) << out.err;
    EXPECT_EQ(applications(), 3u);
}

TEST_F(CliTrialsTest, BadInputIsRefusedBeforeAnyRequest) {
    // One trial exists, so a check that wrongly reached the network would have a catalogue page to
    // request.
    trials.add_trials(1);
    // Usage errors exit with 2; unreadable or unwritable files exit with 1.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string said;  // on standard error
    } cases[] = {
        {{"trials", "collect", "--price", "5"}, 2, "MIN-MAX"},
        {{"trials", "collect", "--price", "200-10"}, 2, "请填入一个大于最低价格的数值"},
        {{"trials", "collect", "--type", "其他"}, 2, "--type"},
        {{"trials", "collect", "--save", ""}, 2, "--save"},
        {{"trials", "collect", "--save", (scratch.path() / "missing" / "t.tsv").string()},
         1,
         "无法写入"},
        {{"trials", "apply", "--pause", "3", "--random-pause"}, 2, "--pause"},
        {{"trials", "apply", "--pause", "4"}, 2, "试用申请延迟最小为5秒"},
        {{"trials", "apply", "--from", "/nonexistent/trials.tsv"}, 1, "无法读取"},
        {{"trials", "apply", "--from", write_file("odd.tsv", "not\ta list\n")},
         1,
         "不是 'trials collect --save' 保存的试用列表"},
    };
    for (const auto& c : cases) {
        // The last argument is enough to tell the cases apart in a failure message.
        SCOPED_TRACE(c.args.back());
        const CliResult out = run_cli(c.args, kInstant);
        EXPECT_EQ(out.code, c.code) << out.err;
        EXPECT_NE(out.err.find(c.said), std::string::npos) << out.err;
    }
    // Not one catalogue page was asked for.
    EXPECT_TRUE(sim.requests_to(jdsim::TrialService::kListPath).empty());
    // The failed --save did not create the missing directory.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "missing"));
}

// The day's applications are the account's store's: three processes of one
// day, each given the same --max-applies, apply for that many between them.
TEST_F(CliTrialsTest, DailyApplicationLimitHoldsAcrossProcesses) {
    // Four trials against a limit of three leave one trial that only the limit can refuse.
    trials.add_trials(4);
    log_in();
    const std::string saved = saved_list(4);
    struct Step {
        std::vector<std::string> only;
        std::size_t applications_after;
        std::string end;
    };
    // In the third step, 100000 to 100002 are skipped as already applied for and 100003 is refused
    // by the limit, so the count stays at 3.
    const Step steps[] = {
        {{"--only", "100000"}, 1, "finished"},
        // 100000 skipped as applied for; 100001 and 100002 reach the limit.
        {{}, 3, "limit_reached"},
        {{}, 3, "limit_reached"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.applications_after);
        std::vector<std::string> args{"--json", "--max-applies", "3",  "trials",
                                      "apply",  "--from",        saved};
        args.insert(args.end(), step.only.begin(), step.only.end());
        // Each step runs as its own process, so the count carried from one step to the next cannot
        // come from the test process's memory.
        const CliResult out = run_cli_process(args, kInstant);
        EXPECT_EQ(out.code, 0) << out.err;
        EXPECT_EQ(applications(), step.applications_after);
        const auto summary = parse_line(lines_of(out.out).back());
        EXPECT_EQ(field(summary, "end"), step.end);
        // get_number returns a double, so the expected count is converted to match.
        EXPECT_EQ(summary.get_number("applied_today"),
                  static_cast<double>(step.applications_after));
    }
}

}  // namespace
}  // namespace beanpod::cli::testing
