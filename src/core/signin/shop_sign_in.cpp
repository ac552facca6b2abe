#include "signin/shop_sign_in.h"

#include "app/list_table.h"
#include "app/notifier.h"
#include "app/session.h"
#include "app/settings.h"
#include "html/html_to_text.h"
#include "log/log.h"
#include "signin/signin_texts.h"
#include "web/encodings.h"

namespace beanpod::signin {

Text sign_in_page_url(std::string_view mall_host, std::string_view shop_number) {
    return "https://" + Text(mall_host) + "/shopSign-" + Text(shop_number) + ".html";
}

namespace {

constexpr std::string_view kBoxStart = "<div class=\"big\">";
constexpr std::string_view kBoxEnd = "</div>";

Text result_of_box(std::string_view fragment) {
    Text result = text::remove_spaces(html::html_to_text(fragment));
    if (result.empty()) return Text(texts::kNoPrize);
    return result;
}

// The result box of a UTF-8 page, still UTF-8. The markers are ASCII, and
// ASCII bytes never occur inside a UTF-8 sequence, so this is the box that
// text_between finds in the page converted to GBK, without converting pages
// of a few hundred kilobytes whole.
std::string_view box_of_utf8_page(std::string_view page) {
    page = text::until_nul(page);
    const std::size_t left = page.find(kBoxStart);
    if (left == std::string_view::npos) return {};
    const std::size_t from = left + kBoxStart.size();
    const std::size_t right = page.find(kBoxEnd, from);
    if (right == std::string_view::npos) return {};
    return page.substr(from, right - from);
}

}  // namespace

Text sign_in_result_text(std::string_view page) {
    return result_of_box(text::text_between(page, kBoxStart, kBoxEnd));
}

Text sign_in_shop(std::string_view mall_host, web::CookieRef cookies, std::string_view shop_number,
                  const std::atomic<bool>* running) {
    web::WebRequestArgs args;
    args.url = sign_in_page_url(mall_host, shop_number);
    args.cookies = cookies;
    args.running = running;
    const web::WebRequestResult reply = web::WebRequest(args);
    if (!reply.answered && running && !running->load()) return Text(texts::kStopped);
    if (!reply.answered) {
        log::warning("signin", "no reply from the sign-in page of shop " + Text(shop_number));
        return Text(texts::kNetworkFailed);
    }
    return result_of_box(web::utf8_to_gbk(box_of_utf8_page(reply.body)));
}

void run_shop_sign_in(SignInContext& context) {
    app::ListTable& list = context.list;
    const int rows = list.row_count();
    if (rows == 0) {
        context.notifier.message(Text(texts::kListEmpty), Text(texts::kNoticeTitle));
    } else {
        const Text mall = context.settings.endpoint(app::Role::JD_MALL);
        for (int r = 0; r < rows && context.session.task_running.load(); ++r) {
            list.set_cell(r, kResultColumn, Text(texts::kSigningIn));
            list.request_scroll(r);
            const Text shop = list.cell(r, kShopColumn);
            list.set_cell(r, kResultColumn,
                          sign_in_shop(mall, context.session.session_cookies, shop,
                                       &context.session.task_running));
        }
        context.notifier.message(Text(texts::kAllSignedIn), Text(texts::kNoticeTitle));
    }
    context.session.task_running = false;
    context.controls.set_button_caption(Text(texts::kStartCaption));
}

app::TaskPlan sign_in_task_plan(SignInContext& context) {
    app::TaskPlan plan;
    plan.idle_caption = texts::kStartCaption;
    plan.running_caption = texts::kStopCaption;
    plan.needs_login = true;
    plan.routine = [&context] {
        run_shop_sign_in(context);
        return app::RunEnd{};
    };
    return plan;
}

}  // namespace beanpod::signin
