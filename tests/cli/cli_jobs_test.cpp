// beanpod-cli's sign-in and report search subcommands run as a user
// runs them, against jdsim: main paths, --json read back and exit codes.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli_in_process.h"
#include "cli_output.h"
#include "hang_up_listener.h"
#include "jdsim.h"
#include "login_service.h"
#include "maker_service_sim.h"
#include "point_settings_at.h"
#include "raw_server.h"
#include "scratch_dir.h"
#include "script/json_doc.h"
#include "settings/settings.h"
#include "shop_gift_service.h"
#include "shop_signin_service.h"

namespace beanpod::cli::testing {
namespace {

using beanpod::testing::ScratchDir;

// A fresh fixture per test: a scratch folder, a simulated JD server with its login and maker
// services, and a settings file in that folder whose endpoints are pointed at the simulator; no
// cookies are written until log_in() runs.
class CliJobsTest : public ::testing::Test {
protected:
    CliJobsTest() {
        login.set_account(demo_account());
        jdsim::point_settings_at(sim, settings);
    }

    // Stores the demo account's session cookie under "cookies", the login the CLI runs with; the
    // sign-in test then sees visits made as "demo".
    void log_in() { settings.write("cookies", session_cookie_text(login)); }

    // The ofstream is a temporary, so the text is flushed and the file closed before the path is
    // returned for an --import argument.
    std::string write_file(const std::string& name, const std::string& text) {
        const auto path = scratch.path() / name;
        std::ofstream(path) << text;
        return path.string();
    }

    // Members are initialised in declaration order, so the scratch folder exists before settings
    // takes its config file, and sim exists before login and maker are built on it.
    ScratchDir scratch;
    jdsim::JdSim sim;
    jdsim::LoginService login{sim};
    jdsim::MakerServiceSim maker{sim};
    settings::Settings settings{scratch.config_file().string()};
};

TEST_F(CliJobsTest, SignInVisitsEveryShopOfTheFileAndPrintsItsResult) {
    jdsim::ShopSignInService signin{sim};
    // The expected rows show shops 2000001 and 2000002 each giving 3 beans; 2000003 has no result
    // box and prints "未中奖".
    signin.add_shops(2000001, 2, 3);
    signin.add_shop("2000003", std::nullopt);
    log_in();
    std::string links;
    for (int shop = 2000001; shop <= 2000003; ++shop)
        links +=
            "签到 https://" + sim.https_host() + "/shopSign-" + std::to_string(shop) + ".html\n";
    const std::string file = write_file("signin.txt", links);

    // Plain output has one tab-separated row per shop (index, shop id, result), then the end
    // message and the count of shops handled.
    CliResult out = run_cli({"signin", "--import", file}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(lines_of(out.out),
              (std::vector<std::string>{
                  "1\t2000001\t签到成功 恭喜您获得3京豆", "2\t2000002\t签到成功 恭喜您获得3京豆",
                  "3\t2000003\t未中奖", "全部签到完成，请刷新京豆数据", "共处理 3"}));
    ASSERT_EQ(signin.visits().size(), 3u);
    EXPECT_EQ(signin.visits()[0].account, "demo");

    // The same shops are visited a second time, so the JD text says they are already signed in
    // while the outcome stays signed_in; JSON has three rows and one summary line.
    out = run_cli({"--json", "signin", "--import", file}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    const auto lines = lines_of(out.out);
    ASSERT_EQ(lines.size(), 4u);
    const auto first = parse_line(lines[0]);
    EXPECT_EQ(field(first, "job"), "signin");
    EXPECT_EQ(field(first, "id"), "2000001");
    EXPECT_EQ(field(first, "outcome"), "signed_in");
    EXPECT_EQ(field(first, "jd_text"), "您今天已经签到过了，明天再来吧");
    EXPECT_EQ(field(parse_line(lines[2]), "outcome"), "no_result");
    EXPECT_EQ(field(parse_line(lines[2]), "text"), "未中奖");
    const auto summary = parse_line(lines[3]);
    EXPECT_EQ(field(summary, "type"), "summary");
    EXPECT_EQ(field(summary, "end"), "finished");
    EXPECT_EQ(field(summary, "counts.tried"), "3");
    EXPECT_EQ(field(summary, "message"), "全部签到完成，请刷新京豆数据");
    EXPECT_EQ(field(summary, "exit_code"), "0");

    // A first visit's result box of two paragraphs is one line in JSON.
    signin.add_shop("2000009", jdsim::ShopSignInService::beans_box(2));
    const std::string one =
        write_file("one.txt", "签到 https://" + sim.https_host() + "/shopSign-2000009.html\n");
    out = run_cli({"--json", "signin", "--import", one}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    const auto row = parse_line(lines_of(out.out).front());
    // The box's two paragraphs are joined by a space into one jd_text, and the bean count is read
    // from it.
    EXPECT_EQ(field(row, "jd_text"), "签到成功 恭喜您获得2京豆");
    EXPECT_EQ(field(row, "beans"), "2");
}

TEST_F(CliJobsTest, SignInRefusesFilesWithoutLinksAndRunsWithoutLogin) {
    const std::string none = write_file("none.txt", "no links here\n");
    // A file with no shop link ends with exit 1, and the error names the file.
    CliResult out = run_cli({"signin", "--import", none}, kInstant);
    EXPECT_EQ(out.code, 1);
    EXPECT_NE(out.err.find("none.txt"), std::string::npos) << out.err;

    // Giving no --import at all is a usage error (exit 2).
    out = run_cli({"signin"}, kInstant);
    EXPECT_EQ(out.code, 2);

    const std::string links =
        write_file("signin.txt", "签到 https://" + sim.https_host() + "/shopSign-2000001.html\n");
    // Valid links without a stored login end with exit 3 and the login prompt.
    out = run_cli({"signin", "--import", links}, kInstant);
    EXPECT_EQ(out.code, 3) << out.err;
    EXPECT_NE(out.err.find("请先登陆京东账号"), std::string::npos) << out.err;
}

TEST_F(CliJobsTest, ReportsPrintsEveryPageOfTheKeywordsReports) {
    // Only two of the three reports match "保温杯", so the output has two rows.
    maker.set_reports({{"保温杯 A"}, {"水杯 B"}, {"保温杯 C"}}, 1);
    // No login is needed: logged out the search runs without a word to JD.
    CliResult out = run_cli({"reports", "保温杯"}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(lines_of(out.out).size(), 4u) << out.out;
    EXPECT_TRUE(sim.requests_to("/new/login.aspx").empty());

    log_in();
    sim.clear_requests();
    out = run_cli({"reports", "保温杯"}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    const auto lines = lines_of(out.out);
    ASSERT_EQ(lines.size(), 4u) << out.out;
    // rfind with position 0 tests the prefix only; matches are renumbered in order, so C is row 2
    // and not 3.
    EXPECT_EQ(lines[0].rfind("1\t保温杯 A\t", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("2\t保温杯 C\t", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "试用报告数据采集完毕");
    EXPECT_EQ(lines[3], "共处理 2");
    EXPECT_EQ(out.err, "") << "no progress when standard error is no terminal";
    // A stored login is neither tested nor touched.
    EXPECT_TRUE(sim.requests_to("/user/petName/getUserInfoForMiniJd.action").empty());

    out = run_cli({"--json", "reports", "保温杯"}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    const auto json = lines_of(out.out);
    // JSON drops the end message and the count line: two rows and a summary, whose "reports" field
    // holds the count.
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(field(parse_line(json[1]), "name"), "保温杯 C");
    EXPECT_EQ(field(parse_line(json[1]), "row"), "2");
    EXPECT_EQ(field(parse_line(json[2]), "reports"), "2");
    EXPECT_EQ(field(parse_line(json[2]), "end"), "finished");

    // No keyword is a usage error, before anything is asked of the service.
    const std::size_t requests = maker.report_requests().size();
    // An empty keyword, ASCII spaces and a full-width ideographic space all count as no keyword.
    for (const char* none : {"", "  ", "　"}) {
        out = run_cli({"reports", none}, kInstant);
        EXPECT_EQ(out.code, 2) << none;
    }
    EXPECT_EQ(maker.report_requests().size(), requests);
}

TEST_F(CliJobsTest, ReportsWithoutTheServiceSaysSoAndFails) {
    // With the MAKER_API endpoint empty, the run fails with an error that names the role and
    // prints nothing on standard output.
    settings.set_endpoint(settings::Role::MAKER_API, "");
    CliResult out = run_cli({"reports", "保温杯"}, kInstant);
    EXPECT_EQ(out.code, 1);
    EXPECT_NE(out.err.find("MAKER_API"), std::string::npos) << out.err;
    EXPECT_EQ(out.out, "");

    // A service that does not answer: the search ends as no reply.
    jdsim::RefusedPort refused;
    // The endpoint now names a port that refuses connections, so the search reaches the service
    // but gets no reply.
    settings.set_endpoint(settings::Role::MAKER_API, "127.0.0.1:" + std::to_string(refused.port()));
    out = run_cli({"--json", "reports", "保温杯"}, kInstant);
    EXPECT_EQ(out.code, 1);
    const auto summary = parse_line(lines_of(out.out).back());
    EXPECT_EQ(field(summary, "end"), "no_reply");
    EXPECT_EQ(field(summary, "message"), "无法连接试用报告服务，采集已中止");
}

// JD stops answering once the login has been checked: each job's rows say so,
// and the run ends as a network failure (exit 1), not as done, with the login
// kept for the next run.
TEST_F(CliJobsTest, RepliesStoppingMidRunEndAsANetworkFailure) {
    log_in();
    jdsim::ShopGiftService gifts{sim};
    gifts.add_shop("1000001", {{jdsim::SimGift{"4", "0", "5"}}, "5000001", "t1"});
    // The listener's host stands for a server that stops answering; the cases point the named
    // roles at it.
    jdsim::HangUpListener dropping;
    const std::string shop_links =
        write_file("shops.txt", "店铺 https://" + sim.https_host() + "/index-1000001.html\n");
    // These links already use the dropping host, and the JD_MALL endpoint is pointed there as
    // well.
    const std::string signin_links =
        write_file("signin.txt", "签到 https://" + dropping.host() + "/shopSign-2000001.html\n");
    struct Case {
        std::vector<settings::Role> roles;  // the hosts that stop answering
        std::vector<std::string> args;
        std::string row_text;  // what the job's row says of it
    };
    const std::vector<Case> cases = {
        {{settings::Role::JD_SHOP_GIFT},
         {"gifts", "list", "--import", shop_links},
         "网络错误，未记录"},
        {{settings::Role::JD_SHOP_GIFT},
         {"gifts", "scan", "--from", "1000001", "--count", "1"},
         "网络错误，未记录"},
        {{settings::Role::JD_MALL}, {"signin", "--import", signin_links}, "签到失败：网络无响应"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        // The settings are pointed back at the simulator for each case, so one case's redirected
        // roles do not carry into the next.
        jdsim::point_settings_at(sim, settings);
        for (const settings::Role role : c.roles) settings.set_endpoint(role, dropping.host());
        CliResult out = run_cli(c.args, kInstant);
        EXPECT_EQ(out.code, 1) << out.err;
        EXPECT_NE(out.out.find(c.row_text), std::string::npos) << out.out;
        EXPECT_NE(out.err.find("网络连接失败"), std::string::npos) << out.err;

        std::vector<std::string> json_args{"--json"};
        json_args.insert(json_args.end(), c.args.begin(), c.args.end());
        out = run_cli(json_args, kInstant);
        EXPECT_EQ(out.code, 1) << out.err;
        const auto summary = parse_line(lines_of(out.out).back());
        EXPECT_EQ(field(summary, "network_failed"), "true") << out.out;
        EXPECT_EQ(field(summary, "exit_code"), "1") << out.out;
        // A network failure keeps the stored login, unlike a run that found it invalid.
        EXPECT_FALSE(settings.read("cookies").empty());
    }
    // Since the gift host never answered, neither gift job drew anything from the simulated shop.
    EXPECT_TRUE(gifts.draws().empty());
}

}  // namespace
}  // namespace beanpod::cli::testing
