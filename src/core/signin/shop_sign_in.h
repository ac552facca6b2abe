#pragma once
// The shop sign-in run: visit the sign-in page of every shop in the sign-in
// list with the session's cookies (the visit is the sign-in), read the message
// of the page's result box and write it into the shop's row.
//
// Each row ends in a typed outcome; the row's cell, the command line's line
// and JSON, and the ledger are all made from that value, never from the cell.

#include <atomic>
#include <string_view>

#include "app/outage_rule.h"
#include "app/run_report.h"
#include "app/task_rule.h"
#include "text/text.h"
#include "web/web_request.h"

namespace beanpod::app {
class ListTable;
class Session;
}  // namespace beanpod::app
namespace beanpod::settings {
class Settings;
}  // namespace beanpod::settings

namespace beanpod::signin {

// What came of one shop's visit.
enum class SignInOutcome {
    SignedIn,  // the page showed its result box; its text is JD's answer (jd_text)
    NoResult,  // the page came back without a result box, or an empty one: "未中奖"
    NoReply,   // no reply, or one that broke off: nothing JD said, "签到失败：网络无响应"
    Stopped,   // the stop gave up the request in hand: "签到已停止"
};

constexpr std::string_view outcome_code(SignInOutcome outcome) {
    switch (outcome) {
        case SignInOutcome::SignedIn:
            return "signed_in";
        case SignInOutcome::NoResult:
            return "no_result";
        case SignInOutcome::NoReply:
            return "no_reply";
        case SignInOutcome::Stopped:
            return "stopped";
    }
    return "unknown";
}

using SignInRow = app::RowEvent<SignInOutcome>;

// The row's text as the list's "签到结果" column shows it: the result box's
// text for a sign-in, else the outcome's fixed text.
Text row_text(SignInOutcome outcome, const Text& jd_text);
inline Text row_text(const SignInRow& row) { return row_text(row.outcome, row.jd_text); }

// The message that ends a run, with its title (GBK). Every end has one.
struct EndMessage {
    Text text;
    Text title;
};
EndMessage end_message(const app::RunEnd& end);

// The beans a result box's text says were won: the number written right
// before "京豆" (also "2个京豆"), or else right after it ("京豆5"); 0 when the
// text names no number of beans.
long long beans_in_text(std::string_view gbk_text);

// Columns of the sign-in list "超级列表框_签到".
inline constexpr int kIdColumn = 0;
inline constexpr int kShopColumn = 1;
inline constexpr int kResultColumn = 2;

struct SignInContext {
    const settings::Settings& settings;
    app::Session& session;
    app::ListTable& list;
    // Sees every row and the end (the ledger); may be null.
    app::RunObserver* observer = nullptr;
    // Gets every row as it ends, on the task thread; may be empty.
    app::RowSink<SignInOutcome> rows{};
    // Rows in a row without a reply after which the run ends as NoReply.
    int outage_limit = app::OutageRule::kDefaultLimit;
};

// The task routine. Whoever starts it has set task_running (TaskRunner does).
// Rows added while it runs are not visited; a stop takes effect after the
// shop in hand. Ends:
//  - NothingToDo: the list is empty, no request made;
//  - Stopped: a stop came before the last row was done;
//  - NoReply: the outage rule ended it; later rows keep what they held (the
//    run has no resume point: the next one starts again from the top);
//  - Finished: every row was visited.
app::RunEnd run_shop_sign_in(SignInContext& context);

// The sign-in button "按钮_签到开始领取" under the task rule: a task that needs
// a login; the list is not cleared at the start. `ended` renders the end.
app::TaskPlan sign_in_task_plan(SignInContext& context,
                                std::function<void(const app::RunEnd&)> ended = {});

// "https://" + JD_MALL + "/shopSign-" + shop number + ".html".
Text sign_in_page_url(std::string_view mall_host, std::string_view shop_number);

// One shop's visit. `running`, when given, is the run's flag: clearing it
// ends the request in flight, and the outcome is Stopped. A reply that broke
// off is NoReply, whatever part of the page came: the box it would have
// held is unknown.
struct ShopReply {
    SignInOutcome outcome = SignInOutcome::NoReply;
    Text jd_text;  // the box's text without spaces, for SignedIn
    long long beans = 0;
};
ShopReply sign_in_shop(std::string_view mall_host, web::CookieRef cookies,
                       std::string_view shop_number, const std::atomic<bool>* running = nullptr);

// What a page that came back whole (GBK) says: SignedIn with the result box
// turned into plain text, every space removed; NoResult without one.
ShopReply read_sign_in_page(std::string_view page);
// The row text of such a page: the box's text, or "未中奖".
Text sign_in_result_text(std::string_view page);

}  // namespace beanpod::signin
