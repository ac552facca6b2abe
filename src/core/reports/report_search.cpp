#include "reports/report_search.h"

#include <string>

#include "app/list_table.h"
#include "app/session.h"
#include "log/log.h"
#include "reports/report_texts.h"
#include "script/json_doc.h"
#include "script/time_text.h"
#include "service/maker_service.h"
#include "settings/settings.h"
#include "text/charset.h"
#include "web/encodings.h"
#include "web/web_request.h"

namespace beanpod::reports {
namespace {

Text progress_text(std::string_view page, std::string_view total_pages) {
    return Text(texts::kProgressPrefix) + Text(page) + "/" + Text(total_pages) +
           Text(texts::kPagesSuffix);
}

Text hits_text(std::string_view hits) {
    return Text(texts::kHitsPrefix) + Text(hits) + Text(texts::kHitsSuffix);
}

}  // namespace

Text search_keyword(std::string_view box_text) {
    Text keyword = text::remove_spaces(box_text);
    if (keyword == texts::kKeywordPlaceholder) keyword.clear();
    return keyword;
}

EndMessage end_message(const app::RunEnd& end) {
    const Text title(texts::kNoticeTitle);
    switch (end.kind) {
        case app::EndKind::NothingToDo:
            return {Text(texts::kKeywordFirst), title};
        case app::EndKind::Failed:
            return {Text(texts::kNoService), title};
        case app::EndKind::NoReply:
            return {Text(texts::kNoReply), title};
        default:
            // The end of the pages, and a stop alike.
            return {Text(texts::kFinished), title};
    }
}

ReportPageOutcome read_report_reply(ReportSearchContext& context, std::string_view page,
                                    std::string_view reply) {
    if (!text::gbk_contains(reply, "success")) return ReportPageOutcome::End;
    script::JsonDoc doc;
    doc.parse(reply);  // an unreadable page reads as empty fields and no rows
    context.controls.set_progress_text(progress_text(page, doc.get_text("totalpage")));
    context.controls.set_hits_text(hits_text(doc.get_text("total")));

    const Text try_host = context.settings.endpoint(settings::Role::JD_TRY);
    const Text item_host = context.settings.endpoint(settings::Role::JD_ITEM);
    const int n = doc.count("data");
    for (int i = 0; i < n; ++i) {
        const Text record = "data[" + std::to_string(i) + "].";
        ReportRecord report;
        report.name = doc.get_text(record + "skuName");
        report.published = script::unix_time_text(doc.get_text(record + "created_time"));
        report.report_link =
            "http://" + try_host + "/report/" + doc.get_text(record + "operator") + ".html";
        report.item_link = "http://" + item_host + "/" + doc.get_text(record + "skuId") + ".html";
        const int row = context.list.append_row(
            {Text(), report.name, report.published, report.report_link, report.item_link});
        // The list may have been emptied meanwhile: the row's number is its place now.
        report.row = row + 1;
        context.list.set_cell(row, ReportColumns::Id, std::to_string(report.row));
        if (context.rows) context.rows(report);
    }
    if (n > 0) context.list.request_scroll(context.list.row_count() - 1);
    return ReportPageOutcome::Page;
}

ReportPageOutcome load_report_page(ReportSearchContext& context, const service::MakerService& maker,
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
    if (!reply.complete) {
        // A stop ends the request in flight; that is the user's stop, not a
        // service out of reach.
        if (!context.session.task_running.load()) return ReportPageOutcome::Stopped;
        log::warning("reports", "no reply from the report service for page " + Text(page));
        return ReportPageOutcome::NoReply;
    }
    return read_report_reply(context, page, text::utf8_to_gbk(reply.body));
}

app::RunEnd run_report_search(ReportSearchContext& context) {
    // task_running was set by whoever started the task, before its thread
    // began: setting it here would undo a stop pressed in between.
    app::RunEnd end;
    if (context.observer) context.observer->run_started(app::Job::Reports);
    const service::MakerService maker(service::MakerService::config_from(context.settings));
    // Without a service there is nothing to search: say so instead of a
    // search that silently finds nothing.
    if (maker.config().api_host.empty()) {
        end.kind = app::EndKind::Failed;
    } else if (search_keyword(context.controls.keyword_text()).empty()) {
        end.kind = app::EndKind::NothingToDo;
    } else {
        end.kind = app::EndKind::Stopped;
        for (long long page = 1; context.session.task_running.load(); ++page) {
            const Text number = std::to_string(page);
            const ReportPageOutcome outcome = load_report_page(
                context, maker, number, search_keyword(context.controls.keyword_text()));
            if (outcome == ReportPageOutcome::Stopped) break;
            ++end.counts.tried;
            if (outcome == ReportPageOutcome::NoReply) {
                ++end.counts.no_reply;
                end.kind = app::EndKind::NoReply;
                break;
            }
            ++end.counts.answered;
            if (context.observer)
                context.observer->row(
                    {app::Job::Reports, page, number, true, outcome == ReportPageOutcome::Page, 0});
            if (outcome == ReportPageOutcome::End) {
                end.kind = app::EndKind::Finished;
                break;
            }
            ++end.counts.succeeded;
        }
    }
    if (end.counts.succeeded == 0) {
        context.controls.set_progress_text(progress_text("0", "0"));
        context.controls.set_hits_text(hits_text("0"));
    }
    if (context.observer) context.observer->run_ended(app::Job::Reports, end);
    return end;
}

app::TaskPlan report_task_plan(ReportSearchContext& context,
                               std::function<void(const app::RunEnd&)> ended) {
    app::TaskPlan plan;
    plan.idle_caption = texts::kStartCaption;
    plan.running_caption = texts::kStopCaption;
    plan.needs_login = false;
    plan.busy_text = app::task_texts::kBusyReport;
    plan.busy_title = app::task_texts::kNoticeTitle;
    plan.prepare = [&context] { context.list.clear(); };
    plan.routine = [&context] { return run_report_search(context); };
    plan.ended = std::move(ended);
    return plan;
}

}  // namespace beanpod::reports
