/*
 * Runs the shop sign-in. run_shop_sign_in walks the list rows and calls sign_in_shop for each one;
 * sign_in_shop fetches the shop's page and reads its result box into a ShopReply. The loop writes
 * row_text into the result cell, adds the outcome to the run's counts, and passes the row to the
 * sink and the observer. A fetched UTF-8 page is cut down to its box before the box alone is
 * converted to GBK; the box's text, with its spaces removed, gives the beans through
 * beans_in_text. The outage rule can end the run as NoReply, and the running flag both ends the
 * loop and gives up a request in flight.
 */
#include "signin/shop_sign_in.h"

#include "app/list_table.h"
#include "app/session.h"
#include "html/html_to_text.h"
#include "log/log.h"
#include "settings/settings.h"
#include "signin/signin_texts.h"
#include "text/charset.h"

namespace beanpod::signin {

Text sign_in_page_url(std::string_view mall_host, std::string_view shop_number) {
    return "https://" + Text(mall_host) + "/shopSign-" + Text(shop_number) + ".html";
}

Text row_text(SignInOutcome outcome, const Text& jd_text) {
    switch (outcome) {
        case SignInOutcome::SignedIn:
            return jd_text;
        case SignInOutcome::NoResult:
            return Text(texts::kNoPrize);
        case SignInOutcome::NoReply:
            return Text(texts::kNetworkFailed);
        case SignInOutcome::Stopped:
            return Text(texts::kStopped);
    }
    // Reached only for a value outside the four enumerators.
    return Text(texts::kNoPrize);
}

EndMessage end_message(const app::RunEnd& end) {
    const Text title(texts::kNoticeTitle);
    switch (end.kind) {
        case app::EndKind::NothingToDo:
            return {Text(texts::kListEmpty), title};
        case app::EndKind::NoReply:
            // Not the completion message: the shops after the streak were never visited.
            return {Text(app::task_texts::kNetworkFailed) + "\r\n" +
                        Text(texts::kShopsWithoutReply) + std::to_string(end.counts.no_reply) +
                        Text(texts::kCountUnit),
                    title};
        case app::EndKind::NotLoggedIn:
            return {Text(app::task_texts::kLoginFirst), title};
        case app::EndKind::SessionExpired:
            return {Text(app::task_texts::kSessionExpired), title};
        default:
            // Finished, and also stopped: the user knows the run by this message.
            return {Text(texts::kAllSignedIn), title};
    }
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits are ASCII bytes, which are never the second byte of a GBK
// character, so a run of them can be read backwards from any character start.
long long number_before(std::string_view text, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && is_digit(text[start - 1])) --start;
    // An empty run or one over 15 digits gives -1, so stoll never sees an empty string and stays
    // well inside its range. For example, "abc12" with end 5 walks start back to 3 and gives 12.
    if (start == end || end - start > 15) return -1;
    return std::stoll(std::string(text.substr(start, end - start)));
}

// Mirrors number_before, reading digits forward from `from` under the same -1 rules.
long long number_after(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end == from || end - from > 15) return -1;
    return std::stoll(std::string(text.substr(from, end - from)));
}

}  // namespace

long long beans_in_text(std::string_view gbk_text) {
    gbk_text = text::until_nul(gbk_text);
    // Each occurrence is tried in turn, and the first one with a number on either side decides; 0
    // comes back only when none has one.
    for (std::size_t at = text::gbk_find(gbk_text, texts::kBeans); at != std::string_view::npos;
         at = text::gbk_find(gbk_text, texts::kBeans, at + texts::kBeans.size())) {
        std::size_t before = at;
        // "2个京豆": the measure word may stand between the number and the beans.
        if (before >= texts::kCountUnit.size() &&
            gbk_text.substr(before - texts::kCountUnit.size(), texts::kCountUnit.size()) ==
                texts::kCountUnit &&
            text::gbk_find(gbk_text, texts::kCountUnit, before - texts::kCountUnit.size()) ==
                before - texts::kCountUnit.size())
            before -= texts::kCountUnit.size();
        // A number before the beans wins over one after. "获得2个京豆" steps back over "个" and reads 2;
        // only when that fails is "京豆5" read as 5.
        if (const long long n = number_before(gbk_text, before); n >= 0) return n;
        if (const long long n = number_after(gbk_text, at + texts::kBeans.size()); n >= 0) return n;
    }
    return 0;
}

namespace {

constexpr std::string_view kBoxStart = "<div class=\"big\">";
constexpr std::string_view kBoxEnd = "</div>";

ShopReply reply_of_box(std::string_view fragment) {
    ShopReply reply;
    // A box with no text, or a missing box (box_of_utf8_page then gives an empty view), ends as
    // NoResult rather than SignedIn.
    reply.jd_text = text::remove_spaces(html::html_to_text(fragment));
    if (reply.jd_text.empty()) {
        reply.outcome = SignInOutcome::NoResult;
        return reply;
    }
    reply.outcome = SignInOutcome::SignedIn;
    reply.beans = beans_in_text(reply.jd_text);
    return reply;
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
    // The first end marker after the start closes the box. A page with a start but no end marker
    // reads as having no box.
    const std::size_t right = page.find(kBoxEnd, from);
    if (right == std::string_view::npos) return {};
    return page.substr(from, right - from);
}

}  // namespace

// For a page already in GBK and already whole, so it skips the completeness check that
// sign_in_shop makes.
ShopReply read_sign_in_page(std::string_view page) {
    return reply_of_box(text::text_between(page, kBoxStart, kBoxEnd));
}

Text sign_in_result_text(std::string_view page) {
    const ShopReply reply = read_sign_in_page(page);
    return row_text(reply.outcome, reply.jd_text);
}

ShopReply sign_in_shop(std::string_view mall_host, web::CookieRef cookies,
                       std::string_view shop_number, const std::atomic<bool>* running) {
    web::WebRequestArgs args;
    args.url = sign_in_page_url(mall_host, shop_number);
    args.cookies = cookies;
    args.running = running;
    const web::WebRequestResult reply = web::WebRequest(args);
    if (!reply.complete) {
        // A request cut short because the flag was cleared counts as Stopped, not NoReply, so it
        // never feeds the outage rule.
        if (running && !running->load()) return {SignInOutcome::Stopped, {}, 0};
        // A page cut before its result box would read as "未中奖" although
        // JD may well have signed the account in: only a whole page is an answer.
        log::warning("signin", Text(reply.answered ? "the sign-in page broke off for shop "
                                                   : "no reply from the sign-in page of shop ") +
                                   Text(shop_number));
        return {SignInOutcome::NoReply, {}, 0};
    }
    // Only the box is converted to GBK, never the whole page.
    return reply_of_box(text::utf8_to_gbk(box_of_utf8_page(reply.body)));
}

app::RunEnd run_shop_sign_in(SignInContext& context) {
    app::RunEnd end;
    if (context.observer) context.observer->run_started(app::Job::SignIn);
    app::ListTable& list = context.list;
    // The row count is taken once, so rows added during the run are never visited.
    const int rows = list.row_count();
    if (rows == 0) {
        end.kind = app::EndKind::NothingToDo;
    } else {
        const Text mall = context.settings.endpoint(settings::Role::JD_MALL);
        app::OutageRule outage(context.outage_limit);
        int r = 0;
        bool last_stopped = false;
        // The flag is checked before each row, so a stop between rows makes no further request.
        for (; r < rows && context.session.task_running.load(); ++r) {
            list.set_cell(r, kResultColumn, Text(texts::kSigningIn));
            list.request_scroll(r);
            const Text shop = list.cell(r, kShopColumn);
            const ShopReply reply = sign_in_shop(mall, context.session.session_cookies, shop,
                                                 &context.session.task_running);
            // Row numbers given to the sink and the observer are 1-based.
            SignInRow row{r + 1, shop, reply.outcome, reply.beans, reply.jd_text};
            list.set_cell(r, kResultColumn, row_text(row));

            // Only these two outcomes mean a whole page came back.
            const bool answered = reply.outcome == SignInOutcome::SignedIn ||
                                  reply.outcome == SignInOutcome::NoResult;
            ++end.counts.tried;
            if (answered) ++end.counts.answered;
            if (reply.outcome == SignInOutcome::SignedIn) ++end.counts.succeeded;
            if (reply.outcome == SignInOutcome::NoReply) ++end.counts.no_reply;
            end.counts.beans += reply.beans;
            if (context.rows) context.rows(row);
            if (context.observer)
                context.observer->row({app::Job::SignIn, row.row, shop, answered,
                                       reply.outcome == SignInOutcome::SignedIn, reply.beans});
            // A stopped request says nothing about the network.
            if (reply.outcome != SignInOutcome::Stopped && outage.note(answered, r + 1)) {
                // Rows after this one keep whatever their cells held.
                end.kind = app::EndKind::NoReply;
                break;
            }
            // Covers a stop that lands during the last row's request. With 3 rows and a stop
            // during row 3, r still reaches 3, but last_stopped makes the end Stopped. When
            // neither case holds, end.kind keeps its default.
            last_stopped = reply.outcome == SignInOutcome::Stopped;
        }
        if (end.kind != app::EndKind::NoReply && (r < rows || last_stopped))
            end.kind = app::EndKind::Stopped;
    }
    if (context.observer) context.observer->run_ended(app::Job::SignIn, end);
    return end;
}

app::TaskPlan sign_in_task_plan(SignInContext& context,
                                std::function<void(const app::RunEnd&)> ended) {
    app::TaskPlan plan;
    plan.idle_caption = texts::kStartCaption;
    plan.running_caption = texts::kStopCaption;
    plan.needs_login = true;
    // The context is captured by reference, so it must outlive every run of the task.
    plan.routine = [&context] { return run_shop_sign_in(context); };
    plan.ended = std::move(ended);
    return plan;
}

}  // namespace beanpod::signin
