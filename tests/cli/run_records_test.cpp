// The exit codes and --json records of beanpod-cli's sign-in and report
// search, made from typed ends in this process: no text decides them.

#include <gtest/gtest.h>

#include "reports_report.h"
#include "signin_report.h"
#include "text/charset.h"

namespace beanpod::cli {
namespace {

// Turns GBK record text back into UTF-8 so expectations can be written as plain literals.
std::string utf8(std::string_view gbk_text) { return text::gbk_to_utf8(gbk_text); }
Text gbk(std::string_view utf8_text) { return text::utf8_to_gbk(utf8_text); }

// Returns null for a missing member, so tests can check that a member is absent.
const script::JsonValue* member(const script::JsonValue& object, std::string_view name) {
    return object.members().find(name);
}
// A missing member reads as "<absent>", so the comparison fails with a readable value instead of
// crashing.
std::string text_of(const script::JsonValue& object, std::string_view name) {
    const script::JsonValue* value = member(object, name);
    return value ? utf8(value->as_string()) : "<absent>";
}
// A missing number reads as -1, which no expected count, code or row number here equals.
double number_of(const script::JsonValue& object, std::string_view name) {
    const script::JsonValue* value = member(object, name);
    return value ? value->as_number() : -1;
}

// Six shops are tried, and those without a reply are taken off answered and succeeded. For
// example, no_reply 2 gives answered 4 and succeeded 4. Beans are always 9.
app::RunEnd end_of(app::EndKind kind, long long no_reply = 0) {
    app::RunEnd end;
    end.kind = kind;
    end.counts.tried = 6;
    end.counts.answered = 6 - no_reply;
    end.counts.succeeded = 6 - no_reply;
    end.counts.no_reply = no_reply;
    end.counts.beans = 9;
    return end;
}

TEST(SignInRecords, EveryEndKindGivesItsExitCodeAndSummary) {
    const struct {
        app::EndKind kind;
        long long no_reply;
        int exit_code;
        const char* end;
        const char* message;
        bool network_failed;
    } cases[] = {
        {app::EndKind::Finished, 0, 0, "finished", "全部签到完成，请刷新京豆数据", false},
        // A shop that got no reply was not signed in: no success.
        {app::EndKind::Finished, 2, 1, "finished", "全部签到完成，请刷新京豆数据", true},
        {app::EndKind::Stopped, 0, 130, "stopped", "全部签到完成，请刷新京豆数据", false},
        {app::EndKind::NoReply, 5, 1, "no_reply", "网络连接失败，请检查网络后重试 无响应店铺：5个",
         true},
        {app::EndKind::NothingToDo, 0, 1, "nothing_to_do", "请先导入签到店铺数据", false},
        {app::EndKind::NotLoggedIn, 0, 3, "not_logged_in", "请先登陆京东账号", false},
        {app::EndKind::SessionExpired, 0, 3, "session_expired", "登陆信息已过期，请重新登陆",
         false},
        {app::EndKind::Failed, 0, 1, "failed", "全部签到完成，请刷新京豆数据", false},
    };
    for (const auto& c : cases) {
        // The trace includes no_reply because Finished appears twice, with 0 and with 2.
        SCOPED_TRACE(c.end + std::string(" ") + std::to_string(c.no_reply));
        const app::RunEnd end = end_of(c.kind, c.no_reply);
        // Unlike the gift exit code, this one takes the whole end. Finished with 2 shops left
        // without a reply gives 1, not 0.
        EXPECT_EQ(signin_exit_code(end), c.exit_code);
        const script::JsonValue summary = signin_summary_record(end, gbk("张三"));
        EXPECT_EQ(text_of(summary, "type"), "summary");
        EXPECT_EQ(text_of(summary, "job"), "signin");
        EXPECT_EQ(text_of(summary, "account"), "张三");
        EXPECT_EQ(text_of(summary, "end"), c.end);
        EXPECT_EQ(number_of(summary, "exit_code"), c.exit_code);
        EXPECT_EQ(text_of(summary, "message"), c.message);
        ASSERT_NE(member(summary, "network_failed"), nullptr);
        // In this table network_failed is true just where no_reply is non-zero: Finished with 2,
        // and NoReply with 5.
        EXPECT_EQ(member(summary, "network_failed")->as_boolean(), c.network_failed);
        const script::JsonValue* counts = member(summary, "counts");
        ASSERT_NE(counts, nullptr);
        EXPECT_EQ(number_of(*counts, "no_reply"), c.no_reply);
        EXPECT_EQ(number_of(*counts, "beans"), 9);
    }
}

TEST(SignInRecords, RowsCarryValuesAndOneLineTexts) {
    using signin::SignInOutcome;
    const struct {
        SignInOutcome outcome;
        const char* id;
        const char* jd_text;
        long long beans;
        const char* outcome_code;
        const char* text;
    } cases[] = {
        {SignInOutcome::SignedIn, "2000001", "签到成功\r\n恭喜您获得3京豆", 3, "signed_in",
         "签到成功 恭喜您获得3京豆"},
        {SignInOutcome::NoResult, "2000002", "", 0, "no_result", "未中奖"},
        {SignInOutcome::NoReply, "2000003", "", 0, "no_reply", "签到失败：网络无响应"},
        {SignInOutcome::Stopped, "x7", "", 0, "stopped", "签到已停止"},
    };
    // Pre-incremented in the initializer below, so the four rows are numbered 1 to 4.
    long long row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome_code);
        // Aggregate order: row, id, outcome, beans, jd_text.
        const signin::SignInRow event{++row, c.id, c.outcome, c.beans, gbk(c.jd_text)};
        const script::JsonValue record = signin_row_record(event, Text());
        EXPECT_EQ(text_of(record, "type"), "row");
        EXPECT_EQ(number_of(record, "row"), row);
        EXPECT_EQ(text_of(record, "outcome"), c.outcome_code);
        EXPECT_EQ(number_of(record, "beans"), c.beans);
        // For SignedIn the text is JD's reply flattened to one line, with the CR LF becoming a
        // single space. Every other outcome has a fixed text of its own.
        EXPECT_EQ(text_of(record, "text"), c.text);
        // jd_text is flattened the same way as text when present, and is omitted when empty.
        if (*c.jd_text)
            EXPECT_EQ(text_of(record, "jd_text"), c.text);
        else
            EXPECT_EQ(member(record, "jd_text"), nullptr);
        // A shop number is a number; what is not one stays text.
        const script::JsonValue* id = member(record, "id");
        ASSERT_NE(id, nullptr);
        // "x7" is not a number, so it stays a string. The other ids are numeric, and stod gives
        // the value they are expected to carry.
        if (c.outcome == SignInOutcome::Stopped)
            EXPECT_EQ(utf8(id->as_string()), "x7");
        else
            EXPECT_EQ(id->as_number(), std::stod(c.id));
    }
    // A run of CR, LF and tab becomes one space, trailing ones included: "\r\n\r\n" gives " ",
    // "\t" gives " ", and the final "\n" gives the trailing " ".
    EXPECT_EQ(one_line("a\r\n\r\nb\tc\n"), "a b c ");
}

TEST(ReportRecords, EveryEndKindGivesItsExitCodeAndSummary) {
    const struct {
        app::EndKind kind;
        int exit_code;
        const char* end;
        const char* message;
    } cases[] = {
        {app::EndKind::Finished, 0, "finished", "试用报告数据采集完毕"},
        {app::EndKind::Stopped, 130, "stopped", "试用报告数据采集完毕"},
        {app::EndKind::NoReply, 1, "no_reply", "无法连接试用报告服务，采集已中止"},
        {app::EndKind::NothingToDo, 1, "nothing_to_do", "请先输入关键词再进行搜索"},
        {app::EndKind::Failed, 1, "failed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        // Uses the default no_reply of 0.
        const app::RunEnd end = end_of(c.kind);
        EXPECT_EQ(reports_exit_code(end), c.exit_code);
        // The 40 is passed through unchanged to the "reports" field.
        const script::JsonValue summary = reports_summary_record(end, 40, Text());
        EXPECT_EQ(text_of(summary, "job"), "reports");
        EXPECT_EQ(text_of(summary, "end"), c.end);
        EXPECT_EQ(number_of(summary, "exit_code"), c.exit_code);
        EXPECT_EQ(number_of(summary, "reports"), 40);
        const std::string message = text_of(summary, "message");
        // Failed has no fixed message in the table. Its message is only required to mention
        // MAKER_API.
        if (*c.message)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_NE(message.find("MAKER_API"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace beanpod::cli
