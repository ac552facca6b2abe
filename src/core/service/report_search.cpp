#include "service/report_search.h"

#include <string>

#include "app/list_table.h"
#include "app/notifier.h"
#include "app/session.h"
#include "app/settings.h"
#include "log/log.h"
#include "script/json_doc.h"
#include "script/time_text.h"
#include "service/maker_service.h"
#include "service/report_texts.h"
#include "web/encodings.h"
#include "web/web_request.h"

namespace beanpod::service {
namespace {

namespace texts = report_texts;

void notice(ReportSearchContext& context, std::string_view text) {
    context.notifier.message(Text(text), Text(texts::kNoticeTitle));
}

Text current_keyword(const ReportSearchContext& context) {
    return text::remove_spaces(context.controls.keyword_text());
}

void finish(ReportSearchContext& context) {
    context.session.task_running = false;
    context.controls.set_button_caption(Text(texts::kStartCaption));
}

}  // namespace

ReportPageOutcome read_report_reply(ReportSearchContext& context, std::string_view page,
                                    std::string_view reply) {
    if (!text::gbk_contains(reply, "success")) return ReportPageOutcome::End;
    script::JsonDoc doc;
    doc.parse(reply);  // an unreadable page reads as empty fields and no rows
    context.controls.set_progress_text(Text(texts::kProgressPrefix) + Text(page) + "/" +
                                       doc.get_text("totalpage") + Text(texts::kPagesSuffix));
    context.controls.set_hits_text(Text(texts::kHitsPrefix) + doc.get_text("total") +
                                   Text(texts::kHitsSuffix));

    const Text try_host = context.settings.endpoint(app::Role::JD_TRY);
    const Text item_host = context.settings.endpoint(app::Role::JD_ITEM);
    const int n = doc.count("data");
    for (int i = 0; i < n; ++i) {
        const Text record = "data[" + std::to_string(i) + "].";
        const int row = context.list.append_row(
            {Text(), doc.get_text(record + "skuName"),
             script::unix_time_text(doc.get_text(record + "created_time")),
             "http://" + try_host + "/report/" + doc.get_text(record + "operator") + ".html",
             "http://" + item_host + "/" + doc.get_text(record + "skuId") + ".html"});
        context.list.set_cell(row, ReportColumns::Id, std::to_string(row + 1));
    }
    if (n > 0) context.list.request_scroll(context.list.row_count() - 1);
    return ReportPageOutcome::Page;
}

ReportPageOutcome load_report_page(ReportSearchContext& context, const MakerService& maker,
                                   std::string_view page, std::string_view keyword) {
    // The request of request_report_page, made here so that a missing reply
    // is told apart from the service's "no more pages".
    web::WebRequestArgs args;
    args.url = maker.endpoint_url();
    args.method = 1;
    args.post_text = maker.report_body(page, keyword, web::timestamp_ms());
    // Called outside a run (flag clear) the request goes ahead unstoppable.
    if (context.session.task_running.load()) args.running = &context.session.task_running;
    const web::WebRequestResult reply = web::WebRequest(args);
    // A body that broke off is no more the service's answer than none at
    // all: read, it would pass for the end of the pages or for an empty page.
    const bool whole = reply.answered && reply.complete;
    // A stop ends the request in flight; that is the user's stop, not a
    // service out of reach.
    if (!whole && !context.session.task_running.load()) return ReportPageOutcome::End;
    if (!whole) {
        log::warning("reports", "no reply from the report service for page " + Text(page));
        return ReportPageOutcome::NoReply;
    }
    return read_report_reply(context, page, web::utf8_to_gbk(reply.body));
}

bool load_report_page(ReportSearchContext& context, std::string_view page,
                      std::string_view keyword) {
    const MakerService maker(MakerService::config_from(context.settings));
    if (maker.config().api_host.empty()) return false;
    return load_report_page(context, maker, page, keyword) == ReportPageOutcome::Page;
}

void run_report_search(ReportSearchContext& context) {
    // task_running was set by whoever started the task, before its thread
    // began: setting it here would undo a stop pressed in between.
    const MakerService maker(MakerService::config_from(context.settings));
    // Without a service there is nothing to search: say so instead of a
    // search that silently finds nothing.
    if (maker.config().api_host.empty()) {
        notice(context, texts::kNoService);
        finish(context);
        return;
    }
    const Text keyword = current_keyword(context);
    if (keyword.empty() || keyword == texts::kKeywordPlaceholder) {
        notice(context, texts::kKeywordFirst);
        finish(context);
        return;
    }
    ReportPageOutcome outcome = ReportPageOutcome::Page;
    for (long long page = 1; context.session.task_running.load(); ++page) {
        outcome = load_report_page(context, maker, std::to_string(page), current_keyword(context));
        if (outcome != ReportPageOutcome::Page) break;
    }
    notice(context, outcome == ReportPageOutcome::NoReply ? texts::kNoReply : texts::kFinished);
    finish(context);
}

app::TaskPlan report_task_plan(ReportSearchContext& context) {
    app::TaskPlan plan;
    plan.idle_caption = texts::kStartCaption;
    plan.running_caption = texts::kStopCaption;
    plan.needs_login = false;
    plan.busy_text = app::task_texts::kBusyReport;
    plan.busy_title = app::task_texts::kNoticeTitle;
    plan.prepare = [&context] { context.list.clear(); };
    plan.routine = [&context] {
        run_report_search(context);
        return app::RunEnd{};
    };
    return plan;
}

}  // namespace beanpod::service
