// The maker's service client: request bodies and signs, the three calls over
// real sockets against jdsim, and the version gate.

#include "service/maker_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>

#include "../gifts/gift_test_env.h"
#include "raw_server.h"
#include "script/json_doc.h"
#include "service/md5_hex.h"
#include "service/version_gate.h"

namespace beanpod::service {
namespace {

using gifts::testing::gbk;
using gifts::testing::GiftFixture;
using gifts::testing::reply_with;

// The endpoint section is also where the sign-label keys are written, so config_from reads them
// from there.
constexpr std::string_view kEndpointSection = settings::Settings::kEndpointSection;

// The first two are the standard MD5 test digests. The third compares against the simulator's own
// md5_hex on a NUL byte and a 0xFF byte, so embedded NULs and high bytes must hash as data, and
// the client's signs must match what the simulator checks.
TEST(Md5Hex, KnownDigests) {
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5_hex(std::string("\0\xFF", 2)),
              jdsim::MakerServiceSim::md5_hex(std::string("\0\xFF", 2)));
}

// Builds a config whose host is never contacted in the body tests. The labels are, in order, the
// sign prefixes for gift, shopid, t, prize, keyword and page, as the expected signs below show.
MakerConfig labelled(std::string api = "127.0.0.1:9") {
    MakerConfig config;
    config.api_host = std::move(api);
    config.labels = {"G", "S", "T", "P", "K", "N"};
    return config;
}

// The GBK prize is converted to UTF-8 and percent-encoded. The sign is md5 over label and value
// pairs in the order gift, shopid, t, prize, using the encoded prize. The body lists its fields in
// another order, with the sign last.
TEST(MakerBodies, UploadBodyCarriesEncodedPrizeGiftFlagAndSignOverTheSameTexts) {
    const MakerService service(labelled());
    const std::string t = "1526285832123";
    const Text prize = gbk("京豆【5】东券【100-5】");
    const std::string encoded =
        "%E4%BA%AC%E8%B1%86%E3%80%905%E3%80%91%E4%B8%9C%E5%88%B8%E3%80%90100-5%E3%80%91";

    const Text body = service.upload_body("1000001031", prize, t);

    // Worked example: the prize contains beans, so gift is 0, and the signed text is G0, then
    // S1000001031, then T with the stamp, then P with the encoded prize.
    const std::string sign = md5_hex("G0S1000001031T" + t + "P" + encoded);
    EXPECT_EQ(body, "function=add&t=" + t + "&shopid=1000001031&prize=" + encoded +
                        "&gift=0&sign=" + sign);
    EXPECT_TRUE(std::regex_match(sign, std::regex("[0-9a-f]{32}")));
}

// gift is 0 when 京豆 appears anywhere in the prize, even after another item, and 1 otherwise,
// including for an empty prize.
TEST(MakerBodies, GiftFlagFollowsBeansInThePrize) {
    const MakerService service(labelled());
    struct Case {
        const char* prize;  // UTF-8
        const char* gift;
    };
    for (const Case& c : {Case{"京豆【5】", "0"}, Case{"积分【5】京豆【1】", "0"},
                          Case{"东券【100-5】", "1"}, Case{"积分【20】", "1"}, Case{"", "1"}}) {
        EXPECT_THAT(service.upload_body("1", gbk(c.prize), "1"),
                    ::testing::HasSubstr(std::string("&gift=") + c.gift + "&"))
            << c.prize;
    }
}

// The report sign covers keyword, t and page in that order, while the body puts t last, after the
// sign.
TEST(MakerBodies, ReportBodyEndsWithTheSignedTime) {
    const MakerService service(labelled());
    const Text body = service.report_body("1", "abc", "1526285832123");
    EXPECT_EQ(body, "function=getreport&page=1&keyword=abc&sign=" +
                        md5_hex("KabcT1526285832123N1") + "&t=1526285832123");
    // A keyword is encoded as its UTF-8 bytes, in the body and the sign alike.
    const Text chinese = service.report_body("2", gbk("面膜"), "1");
    // The GBK keyword is converted back, so 面膜's UTF-8 percent form appears both in the body and
    // in the signed text.
    EXPECT_EQ(chinese, "function=getreport&page=2&keyword=%E9%9D%A2%E8%86%9C&sign=" +
                           md5_hex("K%E9%9D%A2%E8%86%9CT1N2") + "&t=1");
}

// Each call builds a fresh service from the fixture's settings, so a setting written during a test
// takes effect at the next service() call.
class MakerServiceTest : public GiftFixture {
protected:
    MakerService service() const {
        MakerConfig config = MakerService::config_from(settings);
        // The start-up's three seconds are too short for a healthy reply on a
        // busy machine or in a sanitizer build; the silent-host test sets its own.
        config.version_timeout_seconds = 30;
        return MakerService(config);
    }
};

// The simulator records each upload, checks its sign and decodes the prize and gift flag. t must
// be a 13-digit millisecond stamp.
TEST_F(MakerServiceTest, UploadReachesTheServiceWithASignItVerifies) {
    service().upload_gift("1000001031", gbk("京豆【5】东券【100-5】"));
    service().upload_gift("1000002000", gbk("东券【100-5】"));

    const auto uploads = maker.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_TRUE(uploads[0].sign_ok);
    EXPECT_EQ(uploads[0].shopid, "1000001031");
    EXPECT_EQ(uploads[0].prize, "京豆【5】东券【100-5】");
    EXPECT_EQ(uploads[0].gift, "0");
    EXPECT_TRUE(std::regex_match(uploads[0].t, std::regex("[0-9]{13}")));
    EXPECT_TRUE(uploads[1].sign_ok);
    EXPECT_EQ(uploads[1].gift, "1");

    const auto request = sim.last_request_to(jdsim::MakerServiceSim::kPath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->scheme, "http");
    EXPECT_EQ(request->header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(request->has_header("Cookie"));  // the JD session never goes to the maker
}

// strict is a second simulator that expects other labels. The first upload uses the default labels
// and must be refused. Then the six keys are written, so the next service() signs with the labels
// strict expects.
TEST_F(MakerServiceTest, LabelsComeFromTheSettingsAndMustMatchTheService) {
    jdsim::JdSim other;
    jdsim::MakerServiceSim strict(other, {"gA", "sB", "tC", "pD", "kE", "nF"});
    settings.set_endpoint(settings::Role::MAKER_API, other.http_host());

    service().upload_gift("5", gbk("京豆【1】"));  // default labels: the service refuses the sign
    for (auto [key, value] : {std::pair{SignLabelKeys::gift, "gA"},
                              {SignLabelKeys::shopid, "sB"},
                              {SignLabelKeys::t, "tC"},
                              {SignLabelKeys::prize, "pD"},
                              {SignLabelKeys::keyword, "kE"},
                              {SignLabelKeys::page, "nF"}}) {
        settings.write_value(kEndpointSection, key, value);
    }
    service().upload_gift("6", gbk("京豆【1】"));

    const auto uploads = strict.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_FALSE(uploads[0].sign_ok);
    EXPECT_TRUE(uploads[1].sign_ok);

    // A report is signed with the keyword and page labels, so a successful page with no bad report
    // signs shows those two labels were read as well.
    strict.set_reports({{"面膜试用", "1526285832", "77", "88"}});
    EXPECT_THAT(service().request_report_page("1", gbk("面膜")), ::testing::HasSubstr("success"));
    EXPECT_EQ(strict.bad_report_signs(), 0);
}

// Filtering by 面膜 leaves two of the three reports. With one report per page, as totalpage 2 shows,
// page 2 holds the second match.
TEST_F(MakerServiceTest, ReportPageIsReadableGbkJson) {
    maker.set_reports({{"补水面膜试用", "1526285832", "1001", "2001"},
                       {"面膜二号", "1526285833", "1002", "2002"},
                       {"洗发水", "1526285834", "1003", "2003"}},
                      1);
    const Text page = service().request_report_page("2", gbk("面膜"));
    ASSERT_THAT(page, ::testing::HasSubstr("success"));
    script::JsonDoc doc;
    ASSERT_TRUE(doc.parse(page));
    EXPECT_EQ(doc.get_text("totalpage"), "2");
    EXPECT_EQ(doc.get_text("total"), "2");
    EXPECT_EQ(doc.get_text("data[0].skuName"), gbk("面膜二号"));
    EXPECT_EQ(doc.get_text("data[0].operator"), "1002");
    // Past the last page the marker is missing, which ends a search.
    EXPECT_THAT(service().request_report_page("3", gbk("面膜")),
                ::testing::Not(::testing::HasSubstr("success")));
}

// Only exactly 1.3 counts as current, so 1.30, 1.4 and 1.2 all differ. A reply with no version, an
// empty body or non-JSON text is read as up to date. Each scripted reply is cleared after its case
// so it cannot answer the next one.
TEST_F(MakerServiceTest, VersionCheckOutcomes) {
    struct Case {
        std::string body;
        bool up_to_date;
    };
    for (const Case& c : std::vector<Case>{{R"({"version":"1.3","data":"x"})", true},
                                           {R"({"version":"1.4"})", false},
                                           {R"({"version":"1.2"})", false},
                                           {R"({"version":"1.30"})", false},
                                           {R"({"data":"no version"})", true},
                                           {"", true},
                                           {"<html>502 Bad Gateway</html>", true}}) {
        sim.script("POST", jdsim::MakerServiceSim::kPath, reply_with(c.body));
        EXPECT_EQ(service().check_version().up_to_date, c.up_to_date) << c.body;
        sim.clear_scripts();
    }
    // With the simulator's own handler, version and data are carried through to the result. The
    // request is a form POST whose Referer is get.php on the api host.
    maker.set_version("1.4", "notes");
    const VersionCheck check = service().check_version();
    EXPECT_FALSE(check.up_to_date);
    EXPECT_EQ(check.version, "1.4");
    EXPECT_EQ(check.data, "notes");
    const auto request = sim.last_request_to(jdsim::MakerServiceSim::kPath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->body, "function=version");
    EXPECT_EQ(request->header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request->header("Referer"),
              "http://" + settings.endpoint(settings::Role::MAKER_API) + "/jingdong/get.php");
    EXPECT_FALSE(request->has_header("Cookie"));
}

// The version check has time-outs of its own, yet it is a request of the same
// form as the others: every header line they send goes with it, unchanged.
TEST_F(MakerServiceTest, VersionCheckSendsTheHeaderLinesOfTheOtherRequests) {
    // The raw server records each request head and sends the same 1.3 reply, so both the upload
    // and the version check get a valid answer.
    jdsim::RawServer server(jdsim::RawServer::Behaviour::Reply,
                            "HTTP/1.1 200 OK\r\nContent-Length: 17\r\nConnection: close\r\n\r\n"
                            R"({"version":"1.3"})");
    settings.set_endpoint(settings::Role::MAKER_API, server.host());
    service().upload_gift("5", gbk("京豆【1】"));
    EXPECT_TRUE(service().check_version().up_to_date);
    const std::vector<std::string> heads = server.received();
    ASSERT_EQ(heads.size(), 2u);
    // Collects the header lines after the request line. The loop stops at the blank line, where
    // the next CRLF is found right at pos. Content-Length is skipped because the two bodies differ
    // in length.
    auto lines = [](const std::string& head) {
        std::vector<std::string> out;
        std::size_t pos = head.find("\r\n") + 2;  // past the request line
        for (std::size_t end; (end = head.find("\r\n", pos)) != std::string::npos && end > pos;
             pos = end + 2) {
            const std::string line = head.substr(pos, end - pos);
            if (!line.starts_with("Content-Length:")) out.push_back(line);
        }
        return out;
    };
    // Every upload header must appear in the version request; the version request may also carry
    // extra lines.
    const std::vector<std::string> version_lines = lines(heads[1]);
    for (const std::string& line : lines(heads[0]))
        EXPECT_THAT(version_lines, ::testing::Contains(line)) << heads[1];
}

// An empty api host stops all three calls before any request: the check reports up to date and the
// other two calls return empty text.
TEST_F(MakerServiceTest, EmptyApiHostMakesNoRequestAtAll) {
    settings.set_endpoint(settings::Role::MAKER_API, "");
    EXPECT_TRUE(service().check_version().up_to_date);
    EXPECT_EQ(service().upload_gift("1", gbk("京豆【1】")), "");
    EXPECT_EQ(service().request_report_page("1", "abc"), "");
    EXPECT_TRUE(sim.requests().empty());
}

// The call runs on another thread so that a hang shows up as a failed 60 s wait instead of a stuck
// test. A single connection shows there was no retry, and the timed-out check counts as up to
// date.
TEST_F(MakerServiceTest, VersionCheckGivesUpOnAHostThatNeverAnswers) {
    jdsim::RawServer silent(jdsim::RawServer::Behaviour::Silent);
    settings.set_endpoint(settings::Role::MAKER_API, silent.host());
    MakerConfig config = MakerService::config_from(settings);
    config.version_timeout_seconds = 1;
    // The server holds the connection for good; only the client's own
    // time-out can end the call.
    auto check =
        std::async(std::launch::async, [&] { return MakerService(config).check_version(); });
    ASSERT_EQ(check.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(check.get().up_to_date);
    EXPECT_EQ(silent.connections(), 1);
}

// The gate gets a fresh service, the fixture's notifier, which records questions and opened pages
// and answers as answer_next says, and the download URL built from settings.
class VersionGateTest : public MakerServiceTest {
protected:
    GateOutcome gate() {
        return run_version_gate(service(), notifier, download_page_url(settings));
    }
};

TEST_F(VersionGateTest, UpToDateStartsWithoutAPrompt) {
    maker.set_version("1.3");
    EXPECT_EQ(gate(), GateOutcome::UpToDate);
    EXPECT_TRUE(notifier.questions().empty());
    EXPECT_TRUE(notifier.opened().empty());
}

// Answering no keeps the current version, and the outcome still shows the main window.
TEST_F(VersionGateTest, NewerVersionAnsweredNoKeepsTheCurrentOne) {
    maker.set_version("1.4");
    notifier.answer_next(false);
    const GateOutcome outcome = gate();
    EXPECT_EQ(outcome, GateOutcome::KeptCurrent);
    EXPECT_TRUE(shows_window(outcome));
    ASSERT_EQ(notifier.questions().size(), 1u);
    EXPECT_EQ(notifier.questions()[0].title, gbk("更新提示"));
    EXPECT_EQ(notifier.questions()[0].text,
              gbk("软件有新版本，请前往汇利访下载，点击->是<-将跳转到下载页面\r\n点击->否<-"
                  "将继续使用当前版本"));
    EXPECT_TRUE(notifier.opened().empty());
}

// 1.2 is older, yet it still prompts, since any version other than the current one counts.
// Answering yes opens https on the site host with the configured path, and no window is shown.
TEST_F(VersionGateTest, NewerVersionAnsweredYesOpensTheDownloadPageInstead) {
    maker.set_version("1.2");
    notifier.answer_next(true);
    settings.write_value(kEndpointSection, "MAKER_DOWNLOAD_PATH", "/soft/beanpod.html");
    const GateOutcome outcome = gate();
    EXPECT_EQ(outcome, GateOutcome::OpenedDownload);
    EXPECT_FALSE(shows_window(outcome));
    ASSERT_EQ(notifier.opened().size(), 1u);
    EXPECT_EQ(notifier.opened()[0],
              "https://" + settings.endpoint(settings::Role::MAKER_SITE) + "/soft/beanpod.html");
}

// With no site host there is no URL to offer, so the gate returns UpToDate without asking, even
// for 9.9.
TEST_F(VersionGateTest, WithoutAMakerSiteThereIsNoDownloadPageToOffer) {
    settings.set_endpoint(settings::Role::MAKER_SITE, "");
    EXPECT_EQ(download_page_url(settings), "");
    maker.set_version("9.9");
    notifier.answer_next(true);
    EXPECT_EQ(gate(), GateOutcome::UpToDate);
    EXPECT_TRUE(notifier.questions().empty());
    EXPECT_TRUE(notifier.opened().empty());
}

}  // namespace
}  // namespace beanpod::service
