// beanpod-cli's gift run report from typed values: each way a run can end
// gives its exit code and its summary fields, and a row its codes and
// numbers, with no text read to decide anything.

#include "gift_end_report.h"

#include <gtest/gtest.h>

#include "text/charset.h"

namespace beanpod::cli {
namespace {

// Converts a UTF-8 literal to GBK Text, because account and message fields are compared as GBK
// values in these records.
Text gbk(std::string_view utf8) { return text::utf8_to_gbk(utf8); }

// Looks a member up by name. A missing one fails the test with the name printed, and the function
// then returns a shared default value, so chained as_string or as_number calls never go through a
// null pointer.
const script::JsonValue& member(const script::JsonValue& object, std::string_view name) {
    const script::JsonValue* value = object.members().find(name);
    EXPECT_NE(value, nullptr) << name;
    // Static, so the reference returned for a missing member stays valid after the call returns.
    static const script::JsonValue none;
    return value ? *value : none;
}

TEST(GiftEndReport, EveryEndKindHasItsExitCodeAndSummary) {
    const struct {
        app::EndKind kind;
        int exit_code;
        const char* end;
        const char* message;
    } cases[] = {
        {app::EndKind::Finished, 0, "finished", "领取完毕，请刷新京豆数据"},
        {app::EndKind::Stopped, 130, "stopped", "领取完毕，请刷新京豆数据"},
        {app::EndKind::NoReply, 1, "no_reply", "网络连接失败，5家店铺无响应，已停止领取"},
        {app::EndKind::LimitReached, 0, "limit_reached", "领取完毕，请刷新京豆数据"},
        {app::EndKind::NotLoggedIn, 3, "not_logged_in", "not_logged_in"},
        {app::EndKind::SessionExpired, 3, "session_expired", "session_expired"},
        {app::EndKind::NothingToDo, 1, "nothing_to_do", "请先获取数据再进行领取操作"},
        {app::EndKind::Failed, 1, "failed", "本地领取记录保存失败，这些店铺下次不会被跳过"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        // Every case gets the same counts and resume point, so only the end kind differs from one
        // case to the next.
        app::RunEnd end;
        end.kind = c.kind;
        end.counts.tried = 9;
        end.counts.no_reply = 5;
        end.counts.beans = 15;
        end.resume_at = 1000005;
        // The exit code is taken from the kind alone. Finished and LimitReached give 0, Stopped
        // gives 130, the two login kinds give 3, and the rest give 1.
        EXPECT_EQ(gift_exit_code(c.kind), c.exit_code);
        // The computed exit code is passed back in, so the summary's exit_code field is checked as
        // the value the caller gave.
        const script::JsonValue summary =
            gift_summary_record(end, true, gbk("小明"), gift_exit_code(c.kind));
        EXPECT_EQ(member(summary, "type").as_string(), "summary");
        EXPECT_EQ(member(summary, "job").as_string(), "gifts");
        EXPECT_EQ(member(summary, "account").as_string(), gbk("小明"));
        EXPECT_EQ(member(summary, "mode").as_string(), "scan");
        EXPECT_EQ(member(summary, "end").as_string(), c.end);
        EXPECT_EQ(member(summary, "exit_code").as_number(), c.exit_code);
        // The NoReply message expected here carries the same 5 that was set in counts.no_reply.
        EXPECT_EQ(member(summary, "message").as_string(), gbk(c.message));
        EXPECT_EQ(member(summary, "resume_at").as_number(), 1000005);
        EXPECT_EQ(member(member(summary, "counts"), "beans").as_number(), 15);
        EXPECT_EQ(member(member(summary, "counts"), "no_reply").as_number(), 5);
    }
    // A refusal before the run carries its own words.
    app::RunEnd refused;
    // With false, an empty account, exit code 3 and an explicit message, the given words replace
    // the message the kind would give, which in the table above is "not_logged_in".
    refused.kind = app::EndKind::NotLoggedIn;
    EXPECT_EQ(member(gift_summary_record(refused, false, {}, 3, gbk("请先登陆京东账号")), "message")
                  .as_string(),
              gbk("请先登陆京东账号"));
}

TEST(GiftEndReport, RowsCarryCodesAndNumbers) {
    gifts::GiftRowEvent row;
    row.row = 3;
    row.item_id = "1000003";
    row.outcome = gifts::GiftOutcome::Drawn;
    row.beans = 5;
    row.jd_text = gbk("京豆【5】东券【100-5】");
    // A Drawn row with beans and JD's reply text, reported for the account.
    script::JsonValue object = gift_row_record(row, gbk("小明"));
    EXPECT_EQ(member(object, "type").as_string(), "row");
    EXPECT_EQ(member(object, "row").as_number(), 3);
    // The item id is held as the string "1000003" but comes out as a number.
    EXPECT_EQ(member(object, "id").as_number(), 1000003);
    EXPECT_EQ(member(object, "outcome").as_string(), "drawn");
    EXPECT_EQ(member(object, "beans").as_number(), 5);
    // "text" is chosen from the outcome, while "jd_text" passes JD's own words through unchanged.
    EXPECT_EQ(member(object, "text").as_string(), gbk("领取成功"));
    EXPECT_EQ(member(object, "jd_text").as_string(), gbk("京豆【5】东券【100-5】"));

    row.outcome = gifts::GiftOutcome::NoReply;
    row.beans = 0;
    row.jd_text.clear();
    // An empty account is allowed for a row record.
    object = gift_row_record(row, {});
    EXPECT_EQ(member(object, "outcome").as_string(), "no_reply");
    // A cleared jd_text leaves the member out entirely rather than writing an empty string.
    EXPECT_EQ(object.members().find("jd_text"), nullptr);
}

}  // namespace
}  // namespace beanpod::cli
