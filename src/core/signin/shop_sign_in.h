#pragma once
// The shop sign-in run: visit the sign-in page of every shop in the sign-in
// list with the session's cookies (the visit is the sign-in), read the message
// of the page's result box and write it into the shop's row.

#include <atomic>
#include <string_view>
#include "app/task_rule.h"
#include "text/text.h"
#include "web/web_request.h"

namespace beanpod::app {
class ListTable;
class Notifier;
class Session;
class Settings;
}  // namespace beanpod::app

namespace beanpod::signin {

// What the run reads from, and writes to, the controls of its tab besides
// the list. The GUI implements it over the widgets; tests and a command line
// with plain values.
class SignInControls {
public:
    virtual ~SignInControls() = default;
    virtual void set_button_caption(const Text& text) = 0;  // "按钮_签到开始领取"
};

// Columns of the sign-in list "超级列表框_签到".
inline constexpr int kIdColumn = 0;
inline constexpr int kShopColumn = 1;
inline constexpr int kResultColumn = 2;

struct SignInContext {
    const app::Settings& settings;
    app::Session& session;
    app::ListTable& list;
    SignInControls& controls;
    app::Notifier& notifier;
};

// The task routine. Whoever starts it has set task_running (TaskRunner does);
// it ends with task_running clear and the idle caption on the button. Rows
// added while it runs are not visited; a stop takes effect after the shop in
// hand.
void run_shop_sign_in(SignInContext& context);

// The sign-in button "按钮_签到开始领取" under the task rule: a task that needs
// a login; the list is not cleared at the start.
app::TaskPlan sign_in_task_plan(SignInContext& context);

// "https://" + JD_MALL + "/shopSign-" + shop number + ".html".
Text sign_in_page_url(std::string_view mall_host, std::string_view shop_number);

// The result text for one shop: the text of the page's result box without
// spaces, "未中奖" when the page came back without any, or a network failure
// text when no reply came at all (that is no sign-in, and nothing JD said).
// `running`, when given, is the run's flag: clearing it ends the request in
// flight, and the result says the sign-in was stopped.
Text sign_in_shop(std::string_view mall_host, web::CookieRef cookies, std::string_view shop_number,
                  const std::atomic<bool>* running = nullptr);

// The result text of a page that came back (GBK): the result box turned
// into plain text, every space removed, or "未中奖".
Text sign_in_result_text(std::string_view page);

}  // namespace beanpod::signin
