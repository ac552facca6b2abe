// beanpod-cli run as a user runs it, against jdsim: each subcommand's main
// path and exit codes, --json read back, logins at a terminal, stops, pacing,
// daily limits and bad input.

#include <gtest/gtest.h>
#include <qrencode.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/ledger.h"
#include "app/session.h"
#include "app/shop_store.h"
#include "cli_in_process.h"
#include "cli_output.h"
#include "cli_process.h"
#include "hang_up_listener.h"
#include "jdsim.h"
#include "login_service.h"
#include "maker_service_sim.h"
#include "point_settings_at.h"
#include "qr_service.h"
#include "scratch_dir.h"
#include "script/json_doc.h"
#include "settings/settings.h"
#include "shop_gift_service.h"
#include "text/charset.h"

namespace beanpod::cli::testing {
namespace {

using beanpod::testing::ScratchDir;

// Fixture shared by the tests below: a scratch settings file pointed at a fresh jdsim, the demo
// account, and six shops whose packages differ, so one list covers drawn, no-package and
// points-only outcomes.
class CliTest : public ::testing::Test {
protected:
    // Each test starts logged out; tests that need a session call log_in(), and the CLI finds
    // jdsim's hosts through the settings file written here.
    CliTest() {
        login.set_account(demo_account());
        jdsim::point_settings_at(sim, settings);
        // Shops 1000001..1000006: beans, none, beans, points only, beans, beans.
        gifts.add_shop("1000001", {{jdsim::SimGift{"4", "0", "5"}}, "5000001", "t1"});
        // 1000002 answers with no package; the runs report it as such and still record it like the
        // others.
        gifts.add_shop_without_package("1000002");
        gifts.add_shop("1000003", {{jdsim::SimGift{"4", "0", "10"}}, "5000003", "t3"});
        // The only package here paying points rather than beans, so a default run skips it and
        // only --all-packages draws it.
        gifts.add_shop("1000004", {{jdsim::SimGift{"6", "0", "20"}}, "5000004", "t4"});
        gifts.add_shop("1000005", {{jdsim::SimGift{"4", "0", "2"}}, "5000005", "t5"});
        gifts.add_shop("1000006", {{jdsim::SimGift{"4", "0", "3"}}, "5000006", "t6"});
    }

    // Writes the cookies of a fresh jdsim session straight into the settings, bypassing the CLI's
    // own login; the next CLI run then sees a logged-in account.
    void log_in() { settings.write("cookies", session_cookie_text(login)); }

    // A text file with links to shops 1000001 .. 1000000 + count.
    std::string links_file(int count) {
        // Always the same file name, so a second call overwrites the first list; each line puts a
        // label before the shop link, as a pasted list would.
        const auto path = scratch.path() / "links.txt";
        std::ofstream out(path);
        for (int i = 1; i <= count; ++i)
            out << "店铺 https://" << sim.https_host() << "/index-" << 1000000 + i << ".html\n";
        return path.string();
    }

    // Counts the shops recorded for account "demo" in the store the CLI uses; -1 when the store
    // cannot be opened keeps that apart from an empty store (0).
    int records() {
        app::ShopStore store(app::ShopStore::default_directory());
        if (!store.open_store("demo")) return -1;
        return store.record_count();
    }

    // Members are built in declaration order: scratch must come before settings, which takes its
    // config file path, and sim before every service built on it.
    ScratchDir scratch;
    jdsim::JdSim sim;
    jdsim::LoginService login{sim};
    jdsim::QrService qr{sim, login};
    jdsim::ShopGiftService gifts{sim};
    jdsim::MakerServiceSim maker{sim};
    settings::Settings settings{scratch.config_file().string()};
};

// Exit 3 means no usable login; it is checked both before any cookies exist and after jdsim
// expires the session.
TEST_F(CliTest, StatusTellsLoggedInFromLoggedOutAndExpired) {
    CliResult out = run_cli({"status"});
    EXPECT_EQ(out.code, 3);
    EXPECT_NE(out.err.find("请先登陆京东账号"), std::string::npos);

    log_in();
    out = run_cli({"status"});
    EXPECT_EQ(out.code, 0) << out.err;
    // rfind(text, 0) == 0 is a prefix test: the output must begin with exactly these lines, in
    // this order, ending with the settings path.
    EXPECT_EQ(
        out.out.rfind(
            "用户名：demo\n昵称：豆荚用户\n当前京豆数量：1234\n今日获得京豆：0\n本周获得京豆：0\n"
            "设置文件：" +
                scratch.config_file().string() + "\n",
            0),
        0u)
        << out.out;
    // A terminal shows no avatar, so none is downloaded.
    EXPECT_TRUE(sim.requests_to("/i.imageUpload/avatar.png").empty());

    out = run_cli({"--json", "status"});
    ASSERT_EQ(out.code, 0);
    const auto doc = parse_line(lines_of(out.out).at(0));
    EXPECT_EQ(field(doc, "account"), "demo");
    EXPECT_EQ(field(doc, "nickname"), "豆荚用户");
    EXPECT_EQ(field(doc, "beans"), "1234");
    EXPECT_EQ(field(doc, "logged_in"), "true");

    login.expire_sessions();
    out = run_cli({"status"});
    EXPECT_EQ(out.code, 3);
    EXPECT_NE(out.err.find("登陆信息已过期"), std::string::npos);
    // An expired login is reported, not thrown away: the stored cookies stay.
    EXPECT_FALSE(settings.read("cookies").empty());
}

TEST_F(CliTest, HistoryAndStatusReadTheLedger) {
    log_in();
    // The balance read by a login is a reading of the ledger.
    ASSERT_EQ(run_cli({"status"}).code, 0);
    {
        // The block destroys the ledger and store before the next CLI run opens the same store
        // file.
        app::ShopStore store(app::ShopStore::default_directory());
        ASSERT_TRUE(store.open_store("demo"));
        app::Session session;
        app::Ledger ledger(store, session);
        ledger.run_started(app::Job::Gifts);
        // Rows carry job, row number, shop id, two flags and beans; the beans of rows 1 and 3 give
        // 5 + 10 = 15 for gifts, and the sign-in run adds 2, so 17 over 2 runs.
        ledger.row({app::Job::Gifts, 1, "1000001", true, true, 5});
        ledger.row({app::Job::Gifts, 2, "1000002", false, false, 0});
        ledger.row({app::Job::Gifts, 3, "1000003", true, true, 10});
        ledger.run_ended(app::Job::Gifts, {});
        ledger.run_started(app::Job::SignIn);
        ledger.row({app::Job::SignIn, 1, "77", true, true, 2});
        ledger.run_ended(app::Job::SignIn, {});
    }
    // Today's date in the store's own local-day form, so it compares directly with the history's
    // date field.
    const std::string today = app::ShopStore::local_day(std::time(nullptr));

    CliResult out = run_cli({"history", "--json", "--days", "7"});
    ASSERT_EQ(out.code, 0) << out.err;
    const auto lines = lines_of(out.out);
    // Seven days are asked for, but only today has runs, so one day line plus the summary.
    ASSERT_EQ(lines.size(), 2u) << out.out;
    const auto day = parse_line(lines[0]);
    EXPECT_EQ(field(day, "type"), "day");
    EXPECT_EQ(field(day, "date"), today);
    EXPECT_EQ(field(day, "beans.gifts"), "15");
    EXPECT_EQ(field(day, "beans.signin"), "2");
    EXPECT_EQ(field(day, "beans.trials"), "0");
    EXPECT_EQ(field(day, "beans_total"), "17");
    EXPECT_EQ(field(day, "runs"), "2");
    // The balance is the 1234 beans that the status run above read at login and put in the ledger.
    EXPECT_EQ(field(day, "balance"), "1234");
    const auto summary = parse_line(lines[1]);
    EXPECT_EQ(field(summary, "type"), "summary");
    EXPECT_EQ(field(summary, "end"), "finished");
    EXPECT_EQ(field(summary, "exit_code"), "0");
    EXPECT_EQ(field(summary, "counts.beans"), "17");
    EXPECT_FALSE(field(summary, "message").empty());

    out = run_cli({"history", "--job", "signin"});
    ASSERT_EQ(out.code, 0) << out.err;
    const auto text = lines_of(out.out);
    // Filtered to sign-in only, the plain output has three lines: the second is today's row with
    // its 2 beans, the third carries the bean total.
    ASSERT_EQ(text.size(), 3u) << out.out;
    EXPECT_EQ(text[1].rfind(today, 0), 0u) << text[1];
    EXPECT_NE(text[1].find(" 2 "), std::string::npos) << text[1];
    EXPECT_NE(text[2].find("京豆 2"), std::string::npos) << text[2];
    // An unknown job and a window of zero days are both usage errors, exit 2.
    EXPECT_EQ(run_cli({"history", "--job", "reports"}).code, 2);
    EXPECT_EQ(run_cli({"history", "--days", "0"}).code, 2);

    out = run_cli({"status"});
    EXPECT_NE(out.out.find("今日获得京豆：17\n本周获得京豆：17\n"), std::string::npos) << out.out;
}

// Junk at the store's path: the CLI must keep those bytes under a new name, start an empty store
// and say so only once.
TEST_F(CliTest, ADamagedStoreIsMovedAsideAndSaidOnce) {
    log_in();
    const auto directory = std::filesystem::path(app::ShopStore::default_directory());
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "demo.edb") << "not a store at all";

    CliResult out = run_cli({"--json", "history"});
    ASSERT_EQ(out.code, 0) << out.err;
    // The warning goes to standard error while the same event is also the first --json line.
    EXPECT_NE(out.err.find("本地记录文件已损坏"), std::string::npos) << out.err;
    const auto lines = lines_of(out.out);
    ASSERT_FALSE(lines.empty());
    const auto notice = parse_line(lines[0]);
    EXPECT_EQ(field(notice, "type"), "notice");
    EXPECT_EQ(field(notice, "code"), "store_replaced");
    const std::string aside = field(notice, "path");
    EXPECT_EQ(aside.rfind((directory / "demo.edb.bad-").string(), 0), 0u) << aside;
    std::ifstream kept(aside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a store at all");
    EXPECT_EQ(records(), 0);

    // Said once: the next run finds a sound store.
    out = run_cli({"--json", "history"});
    ASSERT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(out.err.find("本地记录文件"), std::string::npos) << out.err;
}

// What JD and the maker's service send is printed, never obeyed by the
// terminal: their control bytes (an escape sequence can retitle a terminal,
// clear it or worse) come out as "?", while --json keeps every byte.
TEST_F(CliTest, ControlBytesFromRepliesNeverReachTheTerminal) {
    // The login name gets an escape sequence ended by BEL and the bean count one set between
    // digits, so both status lines carry control bytes.
    auto account = demo_account();
    account.real_name = "demo\x1b]0;owned\x07";
    account.beans = "12\x1b[2J34";
    login.set_account(account);
    gifts.add_shop("1000001", {{jdsim::SimGift{"4", "0", R"("5\u001b[2J")"}}, "5000001", "t1"});
    maker.set_reports({{"杯\x1b[31m"}}, 1);
    log_in();
    const std::vector<std::string> commands[] = {
        {"status"}, {"reports", "杯"}, {"gifts", "list", "--import", links_file(1)}};
    std::string printed;
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        const CliResult out = run_cli(command, kInstant);
        ASSERT_EQ(out.code, 0) << out.err;
        // Bytes 0x80 and above pass, so multibyte Chinese text is not counted; only bytes below
        // 0x20 other than newline and tab, and 0x7F, fail.
        for (const char c : out.out + out.err) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE((byte >= 0x20 && byte != 0x7F) || c == '\n' || c == '\t')
                << "control byte " << int(byte);
        }
        printed += out.out;
    }
    // Each ESC and the BEL come out as one "?" while the printable rest of each sequence stays,
    // which is what these four strings expect.
    for (const char* shown : {"用户名：demo?]0;owned?\n", "当前京豆数量：12?[2J34\n", "\t杯?[31m\t",
                              "\t京豆【5?[2J】\t"})
        EXPECT_NE(printed.find(shown), std::string::npos) << shown;

    const CliResult json = run_cli({"--json", "status"});
    ASSERT_EQ(json.code, 0);
    EXPECT_EQ(field(parse_line(lines_of(json.out).at(0)), "account"), "demo\x1b]0;owned\x07");
}

TEST_F(CliTest, NoReplyFromJdIsANetworkFailureNotALogout) {
    log_in();
    // A listener that drops each connection; pointing the passport, home and shop-gift roles at it
    // leaves the CLI with no answer from any of them.
    jdsim::HangUpListener dropping;
    for (const auto role :
         {settings::Role::JD_PASSPORT, settings::Role::JD_HOME, settings::Role::JD_SHOP_GIFT})
        settings.set_endpoint(role, dropping.host());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status"},
          std::vector<std::string>{"gifts", "scan", "--from", "1000001", "--count", "2"}}) {
        SCOPED_TRACE(args.front());
        const CliResult out = run_cli(args);
        // Exit 1 is the network failure code, kept apart from 3 for a missing login; neither
        // output may describe the account as logged out.
        EXPECT_EQ(out.code, 1);
        EXPECT_NE(out.err.find("网络连接失败"), std::string::npos) << out.err;
        EXPECT_EQ(out.out.find("未登陆"), std::string::npos) << out.out;
        EXPECT_EQ(out.out.find("1000001"), std::string::npos) << "no row for an unasked shop";
    }
    const CliResult json = run_cli({"--json", "status"});
    EXPECT_EQ(json.code, 1);
    // With no reply the run writes its summary alone: no status object, so no logged_in field.
    ASSERT_EQ(lines_of(json.out).size(), 1u) << json.out;
    EXPECT_EQ(field(parse_line(lines_of(json.out).at(0)), "end"), "no_reply");
    EXPECT_EQ(json.out.find("logged_in"), std::string::npos);
    // A password login JD never answers says so, whatever the start said before it.
    for (const std::string user : {"demo", ""}) {
        // Both a named user and an empty one must get as far as the network and report its
        // failure.
        const CliResult login_out =
            run_cli({"login", "password", "--user", user}, {}, "demo1234\n");
        EXPECT_EQ(login_out.code, 1);
        EXPECT_NE(login_out.err.find("网络连接失败"), std::string::npos) << user;
    }
    // The login is kept for when the network is back.
    EXPECT_FALSE(settings.read("cookies").empty());
    // An empty exhsid shows the failed scan wrote no next start, so a later scan still begins at
    // 1000001.
    EXPECT_EQ(settings.read("exhsid"), "") << "the scan start is not moved";
}

TEST_F(CliTest, GiftListPrintsRowsRecordsShopsAndSkipsThemNextTime) {
    log_in();
    const std::string links = links_file(4);
    CliResult out = run_cli({"gifts", "list", "--import", links}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    // Four tab-separated rows (row, id, JD's text, outcome, empty last column), then the
    // completion line and the totals: 2 drawn, 1000004 skipped for lacking beans, 1000002 without
    // a package.
    EXPECT_EQ(
        lines_of(out.out),
        (std::vector<std::string>{
            "1\t1000001\t京豆【5】\t领取成功\t", "2\t1000002\t店铺未开通礼包\t无礼包\t",
            "3\t1000003\t京豆【10】\t领取成功\t", "4\t1000004\t积分【20】\t无京豆跳过\t",
            "领取完毕，请刷新京豆数据", "共处理 4 (领取成功 2, 无京豆跳过 1, 店铺未开通礼包 1)"}));
    // All four shops are recorded, drawn or not, while jdsim saw only the two draws.
    EXPECT_EQ(records(), 4);
    EXPECT_EQ(gifts.draws().size(), 2u);

    // Recorded shops are skipped even with --all-packages, so every row is already_done and the
    // summary counts 4 skipped.
    out = run_cli({"--json", "gifts", "list", "--import", links, "--all-packages"}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    const auto lines = lines_of(out.out);
    ASSERT_EQ(lines.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        const auto row = parse_line(lines[i]);
        EXPECT_EQ(field(row, "type"), "row");
        EXPECT_EQ(row.get_number("id"), 1000001 + i);
        EXPECT_EQ(row.get_number("row"), 1 + i);
        EXPECT_EQ(field(row, "outcome"), "already_done");
        EXPECT_EQ(field(row, "text"), "重复跳过");
    }
    const auto summary = parse_line(lines[4]);
    EXPECT_EQ(field(summary, "type"), "summary");
    EXPECT_EQ(field(summary, "end"), "finished");
    EXPECT_EQ(summary.get_number("counts.skipped"), 4);
    EXPECT_EQ(summary.get_number("exit_code"), 0);
    EXPECT_EQ(field(summary, "message"), "领取完毕，请刷新京豆数据");

    // Forgotten records: the same list is gone through again.
    out = run_cli({"gifts", "records", "clear"});
    EXPECT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(records(), 0);
    // With the records cleared, --all-packages now draws 1000004's points package as well.
    out = run_cli({"gifts", "list", "--import", links, "--all-packages"}, kInstant);
    EXPECT_NE(out.out.find("4\t1000004\t积分【20】\t领取成功"), std::string::npos);
}

TEST_F(CliTest, PackagedListAndStartRow) {
    log_in();
    // The packaged list is read from shop_list.json next to the settings file; its entries are
    // shops 1000005 and 1000006.
    std::ofstream(scratch.path() / "shop_list.json")
        << R"([{"shopid":"1000005","prize":"x","dateline":"1700000000"},)"
        << R"({"shopid":"1000006","prize":"y","dateline":"1700000000"}])";
    // --start-row 2 begins at the second entry, so only 1000006 is processed and recorded.
    const CliResult out = run_cli({"gifts", "list", "--packaged", "--start-row", "2"}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    const auto lines = lines_of(out.out);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("2\t1000006\t京豆【3】\t领取成功\t", 0), 0u) << lines[0];
    EXPECT_EQ(records(), 1);
}

TEST_F(CliTest, ScanTriesConsecutiveIdsAndWritesTheNextStart) {
    log_in();
    // Three ids from 1000002: no package, a drawn 10-bean package, the points-only 1000004, then
    // the summary.
    CliResult out =
        run_cli({"--json", "gifts", "scan", "--from", "1000002", "--count", "3"}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    const auto lines = lines_of(out.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(parse_line(lines[0]).get_number("id"), 1000002);
    EXPECT_EQ(field(parse_line(lines[1]), "outcome"), "drawn");
    EXPECT_EQ(parse_line(lines[1]).get_number("beans"), 10);
    EXPECT_EQ(field(parse_line(lines[1]), "jd_text"), "京豆【10】");
    EXPECT_EQ(field(parse_line(lines[2]), "outcome"), "no_beans");
    EXPECT_EQ(field(parse_line(lines[3]), "mode"), "scan");
    // resume_at is the first id not tried, 1000002 + 3 = 1000005; it is stored in exhsid, with the
    // count in exhnum.
    EXPECT_EQ(parse_line(lines[3]).get_number("resume_at"), 1000005);
    EXPECT_EQ(parse_line(lines[3]).get_number("counts.beans"), 10);
    EXPECT_EQ(settings.read("exhsid"), "1000005");
    EXPECT_EQ(settings.read("exhnum"), "3");
    EXPECT_EQ(records(), 0);  // a scan neither consults nor fills the records

    // Without --from the scan goes on where the last one ended.
    out = run_cli({"gifts", "scan", "--count", "1"}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    // Without --from the scan starts at the stored 1000005 (2 beans), then moves the stored start
    // on to 1000006.
    EXPECT_EQ(lines_of(out.out).at(0).rfind("1\t1000005\t京豆【2】\t领取成功\t", 0), 0u);
    EXPECT_EQ(settings.read("exhsid"), "1000006");
}

// The gift host killed mid-scan: after --max-no-reply shops in a row
// without a reply the run ends, exit 1, no completion message, and the next
// scan starts at the first shop that got no reply.
TEST_F(CliTest, OutageMidScanEndsTheRunAtTheFirstUnansweredShop) {
    log_in();
    // A second jdsim serves only the shop-gift role, so it can be destroyed mid-run while the main
    // one, which holds the upload route, stays up.
    auto host = std::make_unique<jdsim::JdSim>();
    auto host_shops = std::make_unique<jdsim::ShopGiftService>(*host);
    host_shops->add_shop("1000001", {{jdsim::SimGift{"4", "0", "5"}}, "5000001", "t1"});
    const std::string both_cas = (scratch.path() / "both-ca.pem").string();
    {
        std::ofstream out(both_cas);
        // The settings take one CA file, so both servers' certificates are concatenated into it
        // and the CLI trusts both hosts.
        out << std::ifstream(sim.ca_file()).rdbuf() << std::ifstream(host->ca_file()).rdbuf();
    }
    settings.set_ca_file(both_cas);
    settings.set_endpoint(settings::Role::JD_SHOP_GIFT, host->https_host());
    // The upload of shop 1000001's package is held until the host is gone.
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are guarded by mutex, since the route handler runs on jdsim's server thread while
    // the test thread waits on them.
    bool uploading = false, released = false;
    // The upload after shop 1000001's draw says it has started, then waits up to 60 seconds for
    // release, pinning the run between the first shop and the second.
    sim.route("POST", jdsim::MakerServiceSim::kPath,
              [&](const httplib::Request&, httplib::Response& res) {
                  std::unique_lock lock(mutex);
                  uploading = true;
                  changed.notify_all();
                  changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
                  res.set_content("{\"status\":\"1\"}", "application/json");
              });

    CliProcess run({"--json", "gifts", "scan", "--from", "1000001", "--count", "20",
                    "--max-no-reply", "3", "--pause", "1-1"},
                   kInstant);
    {
        std::unique_lock lock(mutex);
        // Returns once the run is inside the held upload; only then is the gift host destroyed.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return uploading; }));
    }
    // The service is dropped before the server it was built on.
    host_shops.reset();
    host.reset();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    const CliResult out = run.finish();

    EXPECT_EQ(out.code, 1) << out.err;
    EXPECT_EQ(out.out.find("领取完毕"), std::string::npos);
    const auto lines = lines_of(out.out);
    // One drawn row, three no_reply rows for 1000002 to 1000004 (--max-no-reply 3), then the
    // summary; the other 16 of the 20 ids are never tried.
    ASSERT_EQ(lines.size(), 5u) << out.out;
    EXPECT_EQ(field(parse_line(lines[0]), "outcome"), "drawn");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(field(parse_line(lines[i]), "outcome"), "no_reply");
    const auto summary = parse_line(lines[4]);
    EXPECT_EQ(field(summary, "end"), "no_reply");
    EXPECT_EQ(summary.get_number("exit_code"), 1);
    // The resume point is the first shop without a reply, not the one after the last tried.
    EXPECT_EQ(summary.get_number("resume_at"), 1000002);
    EXPECT_EQ(summary.get_number("counts.no_reply"), 3);
    EXPECT_EQ(field(summary, "message"), "网络连接失败，3家店铺无响应，已停止领取");
    EXPECT_EQ(settings.read("exhsid"), "1000002");
    // A pause after each shop but the last.
    std::size_t pauses = 0;
    // Four shops were tried, so three pauses; the search restarts one byte past each match,
    // counting every occurrence once.
    for (std::size_t at = 0; (at = out.err.find("暂停 1 秒", at)) != std::string::npos; ++at)
        ++pauses;
    EXPECT_EQ(pauses, 3u) << out.err;
}

TEST_F(CliTest, LogoutForgetsTheLogin) {
    log_in();
    CliResult out = run_cli({"logout"});
    EXPECT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(settings.read("cookies"), "");
    // Logging out reaches jdsim exactly once.
    EXPECT_EQ(sim.requests_to("/uc/login").size(), 1u);
    EXPECT_EQ(run_cli({"status"}).code, 3);
}

// The signal comes with a shop's query held at jdsim, which the stop gives up
// unanswered after its grace: the next run starts with that shop, the last
// one of the list included.
TEST_F(CliTest, InterruptKeepsRecordsAndResumeRow) {
    log_in();
    const std::string links = links_file(6);
    const Text section = text::utf8_to_gbk("命令行");
    // held 2 stops inside the list and held 6 on its last row, where a resume row of 6 must still
    // be kept.
    for (const int held : {2, 6}) {
        SCOPED_TRACE(held);
        // Clearing the records also resets the resume row, so each pass begins at row 1.
        ASSERT_EQ(run_cli({"gifts", "records", "clear"}).code, 0);
        // The gate lets held - 1 queries answer and holds the next, as the records count of held -
        // 1 below bears out.
        auto query = std::make_shared<jdsim::ReplyGate>(held - 1);
        sim.hold(jdsim::ShopGiftService::kQueryPath, query);
        CliProcess run({"gifts", "list", "--import", links}, kInstant);
        ASSERT_TRUE(query->wait_for_waiting()) << run.so_far().err;
        // The signal is sent only once the held query is waiting, so the stop always lands on row
        // held.
        run.signal(SIGINT);
        const CliResult out = run.finish();
        EXPECT_EQ(out.code, 130) << out.err;
        EXPECT_NE(out.out.find("已中断"), std::string::npos);
        EXPECT_EQ(records(), held - 1);
        // The held row was not finished, so it is the row the next run starts from.
        EXPECT_EQ(settings.read_value(section, "gift_resume_row"), std::to_string(held));

        // Opening the gate lets the resumed run's queries through.
        query->open();
        const CliResult resumed = run_cli({"gifts", "list", "--import", links}, kInstant);
        ASSERT_EQ(resumed.code, 0) << resumed.err;
        EXPECT_NE(resumed.err.find("从第 " + std::to_string(held) + " 行继续这个列表"),
                  std::string::npos);
        const std::string first = std::to_string(held) + "\t" + std::to_string(1000000 + held);
        EXPECT_EQ(lines_of(resumed.out).at(0).rfind(first + "\t", 0), 0u);
        EXPECT_EQ(records(), 6);
        EXPECT_EQ(settings.read_value(section, "gift_resume_row"), "1");
    }
}

TEST_F(CliTest, AdaptivePacingWaitsOutABurstOfTooFastAnswers) {
    log_in();
    const std::string links = links_file(3);
    jdsim::ScriptedReply too_fast;
    too_fast.body = R"(jsonp({"code":"1","msg":"操作不要太快哦"}))";
    too_fast.times = 3;
    // The first three shop queries get JD's too-fast reply; after that many uses the real service
    // answers again.
    sim.script("", jdsim::ShopGiftService::kQueryPath, too_fast);
    const CliResult out =
        run_cli({"--adaptive-pacing", "gifts", "list", "--import", links}, kInstant);
    ASSERT_EQ(out.code, 0) << out.err;
    // Waits double from the first one, and every shop still gets its answer.
    EXPECT_NE(out.err.find("等待 5 秒（第 1 次）"), std::string::npos) << out.err;
    EXPECT_NE(out.err.find("等待 10 秒（第 2 次）"), std::string::npos);
    EXPECT_NE(out.err.find("等待 20 秒（第 3 次）"), std::string::npos);
    EXPECT_EQ(out.out.find("店铺查询错误"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("1\t1000001\t京豆【5】\t领取成功"), std::string::npos);

    // Without pacing the same burst costs the shop its answer.
    settings.write("cookies", "");
    // The session cookie is replaced with a fresh one before the second run.
    log_in();
    // Scripted again, since the first run used up all three replies.
    sim.script("", jdsim::ShopGiftService::kQueryPath, too_fast);
    const CliResult unpaced =
        run_cli({"gifts", "scan", "--from", "1000003", "--count", "1"}, kInstant);
    // Without adaptive pacing the first too-fast reply is taken as the shop's answer: a query
    // error for 1000003.
    EXPECT_NE(unpaced.out.find("店铺查询错误"), std::string::npos) << unpaced.out;
}

TEST_F(CliTest, OptionsBeforeTheSubcommandAlsoWorkAfterIt) {
    log_in();
    CliResult out = run_cli({"status", "--json"});
    ASSERT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(field(parse_line(lines_of(out.out).at(0)), "account"), "demo");

    // --max-follows 0 means the day's limit is already reached before any shop, so the run ends at
    // once with exit 0, the limit message and limit_reached, and jdsim sees no draw.
    out = run_cli(
        {"gifts", "scan", "--from", "1000001", "--count", "1", "--max-follows", "0", "--json"},
        kInstant);
    EXPECT_EQ(out.code, 0) << out.err;
    EXPECT_NE(out.err.find("今日关注店铺数已达上限"), std::string::npos) << out.err;
    EXPECT_EQ(field(parse_line(lines_of(out.out).back()), "limit_reached"), "true");
    EXPECT_TRUE(gifts.draws().empty());

    // Still one subcommand, and unknown words are still refused.
    EXPECT_EQ(run_cli({"status", "logout"}).code, 2);
    EXPECT_EQ(run_cli({"status", "--bogus"}).code, 2);
    // The cookies still being there shows the second subcommand word, logout, never ran.
    EXPECT_FALSE(settings.read("cookies").empty());
}

// The day's follows are counted in the account's store: three processes of
// one day, each given the same --max-follows, follow that many shops between
// them, and the stand-in server sees no more draws than that.
TEST_F(CliTest, DailyFollowLimitHoldsAcrossProcesses) {
    log_in();
    const std::string links = links_file(6);
    struct Step {
        std::vector<std::string> args;
        std::size_t draws_after;
        long long follows_today;
        std::string end;
    };
    // Step 1 draws 1000005 (1 follow). Step 2 draws 1000001 and 1000003, reaching 3, and stops at
    // the limit. Step 3 finds 3 already counted and draws nothing.
    const Step steps[] = {
        {{"gifts", "scan", "--from", "1000005", "--count", "1"}, 1, 1, "finished"},
        // 1000001 and 1000003 drawn (1000002 has no package): the third follow.
        {{"gifts", "list", "--import", links}, 3, 3, "limit_reached"},
        {{"gifts", "scan", "--from", "1000006", "--count", "1"}, 3, 3, "limit_reached"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args.front() + " " + step.args[1]);
        std::vector<std::string> args{"--max-follows", "3", "--json"};
        args.insert(args.end(), step.args.begin(), step.args.end());
        // A separate process per step, so the day's count can only come from the store, not from
        // memory kept between runs.
        const CliResult out = run_cli_process(args, kInstant);
        EXPECT_EQ(out.code, 0) << out.err;
        EXPECT_EQ(gifts.draws().size(), step.draws_after);
        const auto summary = parse_line(lines_of(out.out).back());
        EXPECT_EQ(field(summary, "end"), step.end);
        EXPECT_EQ(summary.get_number("follows_today"), step.follows_today);
        // The limit message appears exactly in the steps whose end is limit_reached.
        EXPECT_EQ(out.err.find("今日关注店铺数已达上限") != std::string::npos,
                  step.end == "limit_reached")
            << out.err;
    }
    // A higher limit lets the day go on from the day's count.
    const CliResult out = run_cli(
        {"--max-follows", "4", "gifts", "scan", "--from", "1000006", "--count", "1"}, kInstant);
    EXPECT_EQ(out.code, 0) << out.err;
    // With 4 as the limit, the day's count of 3 leaves room for one more draw, 1000006.
    EXPECT_EQ(gifts.draws().size(), 4u);
    app::ShopStore store(app::ShopStore::default_directory());
    ASSERT_TRUE(store.open_store("demo"));
    EXPECT_EQ(store.count_today("follows"), 4);
}

TEST_F(CliTest, PasswordLoginAtATerminalPromptWithoutEcho) {
    // On a pseudo-terminal the CLI prompts for the password itself rather than reading piped
    // input.
    TerminalProcess terminal({"login", "password", "--user", "demo"});
    ASSERT_TRUE(terminal.wait_for("密码："));
    terminal.type("demo1234\n");
    ASSERT_TRUE(terminal.wait_for("登陆成功")) << terminal.screen();
    EXPECT_EQ(terminal.finish(), 0);
    // The typed password must not appear on the screen, which it would if the prompt left echo on.
    EXPECT_EQ(terminal.screen().find("demo1234"), std::string::npos) << terminal.screen();
    // A successful login stores the user name and a working session, as the next status run
    // confirms.
    EXPECT_EQ(settings.read("UserName"), "demo");
    EXPECT_EQ(run_cli({"status"}).code, 0);
}

TEST_F(CliTest, PasswordLoginWithACaptchaRound) {
    login.require_captcha();
    TerminalProcess terminal({"login", "password", "--user", "demo"});
    ASSERT_TRUE(terminal.wait_for("密码："));
    terminal.type("demo1234\n");
    // The captcha round shows where its picture is, then asks for the code, which jdsim's login
    // service supplies.
    ASSERT_TRUE(terminal.wait_for("验证码图片："));
    ASSERT_TRUE(terminal.wait_for("验证码："));
    terminal.type(login.captcha_code() + "\n");
    ASSERT_TRUE(terminal.wait_for("登陆成功")) << terminal.screen();
    EXPECT_EQ(terminal.finish(), 0);
}

TEST_F(CliTest, PasswordFromStandardInputForScripts) {
    // Piped input is read as the password: a wrong one and an empty input each exit 1 with their
    // own message.
    CliResult out = run_cli({"login", "password", "--user", "demo"}, {}, "wrong\n");
    EXPECT_EQ(out.code, 1);
    EXPECT_NE(out.err.find("密码输入错误"), std::string::npos);
    out = run_cli({"login", "password", "--user", "demo"}, {}, "");
    EXPECT_EQ(out.code, 1);
    EXPECT_NE(out.err.find("没有输入密码"), std::string::npos);
    out = run_cli({"--json", "login", "password", "--user", "demo"}, {}, "demo1234\n");
    ASSERT_EQ(out.code, 0) << out.err;
    // The login's object, then the run's summary.
    const auto json_lines = lines_of(out.out);
    ASSERT_GE(json_lines.size(), 2u);
    EXPECT_EQ(field(parse_line(json_lines.at(json_lines.size() - 2)), "type"), "logged_in");
    EXPECT_EQ(field(parse_line(json_lines.back()), "type"), "summary");
    // Logged in already: nothing changes.
    out = run_cli({"login", "password", "--user", "demo"}, {}, "demo1234\n");
    EXPECT_EQ(out.code, 0);
    EXPECT_NE(out.err.find("已登陆"), std::string::npos);
}

// The half blocks read back into modules, one character per column and two
// rows per line. In colour (black on white) a block is a dark module; without
// colour (not a terminal, NO_COLOR) the terminal's foreground draws the light
// ones.
std::vector<std::vector<bool>> modules_drawn(const std::string& out) {
    // Reads the drawing back as a grid of modules, true for dark, two grid rows for each printed
    // line.
    std::vector<std::vector<bool>> rows;
    for (const std::string& line : lines_of(out)) {
        // A coloured line starts with the 9-byte black-on-white escape and ends with the reset;
        // the body lies between them.
        const bool colour = line.rfind("\x1b[30;107m", 0) == 0;
        std::string body = colour ? line.substr(9, line.find("\x1b[0m") - 9) : line;
        // Only lines made wholly of spaces and block-glyph bytes are drawing rows; prompts and
        // other text are skipped.
        if (body.empty() || body.find_first_not_of(" \xE2\x96\x80\x84\x88") != std::string::npos)
            continue;
        std::vector<bool> upper, lower;
        for (std::size_t i = 0; i < body.size();) {
            if (body[i] == ' ') {
                // A space draws neither half: in colour both modules are light, without colour
                // both dark.
                upper.push_back(!colour), lower.push_back(!colour), ++i;
                continue;
            }
            const std::string glyph = body.substr(i, 3);
            // In colour an upper-half block marks the top module dark and the bottom light, a
            // lower-half the reverse, a full block both dark; without colour each answer flips,
            // since the glyph then draws the light modules.
            upper.push_back((glyph != "▄") == colour);
            lower.push_back((glyph != "▀") == colour);
            i += 3;
        }
        rows.push_back(upper);
        rows.push_back(lower);
    }
    return rows;
}

TEST_F(CliTest, QrLoginDrawsTheCodeAndFollowsTheScan) {
    CliProcess run({"login", "qr"}, kInstant);
    ASSERT_TRUE(run.wait_for_output("等待客户端扫码")) << run.so_far().err;
    const std::string token = qr.latest_token();

    // The drawing holds the very code of the picture, module for module.
    QRcode* code = QRcode_encodeString8bit(qr.code_content(token).c_str(), 0, QR_ECLEVEL_M);
    // The test encodes the same content with automatic version (0), level M and 8-bit mode; the
    // CLI's drawing must come from that same encoding for the grids to match.
    ASSERT_NE(code, nullptr);
    const auto drawn = modules_drawn(run.so_far().out);
    // The drawing keeps a quiet border of 2 modules, so module (x, y) sits at drawn[y + 2][x + 2].
    const int margin = 2;
    ASSERT_GE(static_cast<int>(drawn.size()), code->width + 2 * margin);
    // Bit 0 of each libqrencode data byte is set for a dark module.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            ASSERT_EQ(drawn[y + margin][x + margin], (code->data[y * code->width + x] & 1) != 0)
                << x << "," << y;
    QRcode_free(code);

    // The scan and then the confirm move jdsim's QR login forward; the CLI prints the confirm
    // prompt in between and ends logged in.
    qr.scan(token);
    ASSERT_TRUE(run.wait_for_output("请在客户端确认登陆"));
    qr.confirm(token);
    const CliResult out = run.finish();
    EXPECT_EQ(out.code, 0) << out.err;
    EXPECT_NE(out.out.find("用户名：demo"), std::string::npos);
    EXPECT_EQ(run_cli({"status"}).code, 0);
    // The picture written for the login goes with it.
    const std::string said = "二维码图片：";
    const auto at = out.err.find(said);
    ASSERT_NE(at, std::string::npos) << out.err;
    // The path is the rest of the standard error line after the label.
    const std::string path =
        out.err.substr(at + said.size(), out.err.find('\n', at) - at - said.size());
    // The QR picture file is removed once the login ends.
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST_F(CliTest, BadInputGetsAClearMessageAndItsExitCode) {
    log_in();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const std::string links = links_file(2);
    // Usage mistakes exit 2 and unreadable import files exit 1; each message must name the option
    // or text at fault, with nothing on standard output.
    const std::vector<Case> cases = {
        {{"bogus"}, 2, "bogus"},
        {{"gifts", "list", "--import", links, "--start-row", "3"},
         2,
         "--start-row 3：列表只有 2 行"},
        {{"--bogus", "status"}, 2, "--bogus"},
        {{"gifts"}, 2, "subcommand"},
        {{"gifts", "scan", "--from"}, 2, "--from"},
        {{"gifts", "scan", "--from", "12ab"}, 2, "--from"},
        {{"gifts", "scan", "--from", "-5"}, 2, "--from"},
        {{"gifts", "list"}, 2, "需要 --import FILE 或 --packaged"},
        {{"gifts", "list", "--import", "a", "--packaged"}, 2, "excludes"},
        {{"gifts", "list", "--packaged", "--pause", "5-1"}, 2, "A-B"},
        {{"gifts", "list", "--packaged", "--start-row", "x"}, 2, "not in range 1 to"},
        {{"gifts", "list", "--packaged", "--start-row", "0"}, 2, "--start-row"},
        {{"--max-follows", "-1", "status"}, 2, "not in range 0 to"},
        {{"login", "password"}, 2, "--user"},
        {{"gifts", "list", "--import", "/nonexistent/links.txt"}, 1, "无法读取"},
        {{"gifts", "list", "--import", "/"}, 1, "无法读取"},
    };
    for (const Case& c : cases) {
        const CliResult out = run_cli(c.args, kInstant);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(out.code, c.code) << joined << out.err;
        EXPECT_NE(out.err.find(c.message), std::string::npos) << joined << out.err;
        EXPECT_TRUE(out.out.empty()) << joined << out.out;
    }
    // Every case is refused before any shop is queried.
    EXPECT_EQ(gifts.queried_shops().size(), 0u);

    // A file without any shop link.
    std::ofstream(scratch.path() / "empty.txt") << "nothing here\n";
    const CliResult empty =
        run_cli({"gifts", "list", "--import", (scratch.path() / "empty.txt").string()});
    EXPECT_EQ(empty.code, 1);
    EXPECT_NE(empty.err.find("文件内未发现有效京东店铺地址"), std::string::npos);
}

TEST_F(CliTest, SettingsFileThatCannotBeWrittenOrRead) {
    // A file that reads but does not take writes (its name leaves no room for
    // the temporary file a write goes through): a login JD accepted is not
    // kept, and that is no success.
    const std::string no_writes = (scratch.path() / (std::string(245, 'c') + ".ini")).string();
    // The name is 245 + 4 = 249 bytes, leaving 6 under the common 255-byte file-name limit for the
    // longer temporary file name.
    std::filesystem::copy_file(scratch.config_file(), no_writes);
    const CliResult login_out =
        run_cli({"--config", no_writes, "login", "password", "--user", "demo"}, {}, "demo1234\n");
    EXPECT_EQ(login_out.code, 1);
    EXPECT_NE(login_out.err.find("无法写入设置文件"), std::string::npos) << login_out.err;
    // Status finds no login afterwards: the login JD accepted was not kept.
    EXPECT_EQ(run_cli({"--config", no_writes, "status"}).code, 3);

    log_in();
    std::ofstream(scratch.path() / "plain_file") << "x";
    // A path below a regular file, so no folder can be made for it; logout refuses it as a usage
    // error naming the path.
    const std::string unwritable = (scratch.path() / "plain_file" / "config.ini").string();
    const CliResult out = run_cli({"--config", unwritable, "logout"});
    EXPECT_EQ(out.code, 2);
    EXPECT_NE(out.err.find(unwritable), std::string::npos) << out.err;

    // One that cannot be read is not taken for a file of defaults (no login).
    std::filesystem::copy_file(scratch.config_file(), scratch.path() / "locked.ini");
    // All permissions removed; the access check below skips the case for a user, such as root, who
    // can still read the file.
    std::filesystem::permissions(scratch.path() / "locked.ini", std::filesystem::perms::none);
    const std::string locked = (scratch.path() / "locked.ini").string();
    if (::access(locked.c_str(), R_OK) != 0) {  // root reads it all the same
        const CliResult unreadable = run_cli({"--config", locked, "status"});
        // An unreadable file is a read error, exit 1, not an empty file of defaults that would
        // give exit 3.
        EXPECT_EQ(unreadable.code, 1);
        EXPECT_NE(unreadable.err.find("无法读取 " + locked), std::string::npos) << unreadable.err;
    }
}

TEST_F(CliTest, OutputClosedEarlyStopsTheRunWithNothingLost) {
    log_in();
    const std::string links = links_file(6);
    // The second shop's query waits at jdsim until the output is closed, so
    // the run cannot reach its end first however busy the machine is.
    auto second_query = std::make_shared<jdsim::ReplyGate>(1);
    // ReplyGate(1) answers the first shop's query and holds the second, so a row is printed before
    // the output closes.
    sim.hold(jdsim::ShopGiftService::kQueryPath, second_query);
    CliProcess run({"gifts", "list", "--import", links}, kInstant);
    ASSERT_TRUE(run.wait_for_output("\n"));
    ASSERT_TRUE(second_query->wait_for_waiting()) << run.so_far().err;
    run.close_output();
    // The gate opens only after the output is closed, so writing the next row meets a closed pipe.
    second_query->open();
    const CliResult out = run.finish();
    // A closed standard output ends the run with exit 1 and a message on standard error.
    EXPECT_EQ(out.code, 1);
    EXPECT_NE(out.err.find("标准输出已关闭"), std::string::npos) << out.err;
    // The shops processed are recorded and the list resumes after them.
    const int recorded = records();
    EXPECT_GE(recorded, 1);
    // The resume row is the one after the last recorded shop, so nothing recorded is done again
    // and nothing unrecorded is skipped.
    EXPECT_EQ(settings.read_value(text::utf8_to_gbk("命令行"), "gift_resume_row"),
              std::to_string(recorded + 1));
}

}  // namespace
}  // namespace beanpod::cli::testing
