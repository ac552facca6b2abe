#include "trials/trial_run.h"

#include <algorithm>
#include <string>

#include "app/notifier.h"
#include "app/session.h"
#include "app/settings.h"
#include "log/log.h"
#include "trials/trial_log.h"
#include "trials/trial_texts.h"
#include "web/encodings.h"
#include "web/url.h"
#include "web/web_request.h"

namespace beanpod::trials {
namespace {

bool running(const TrialRunContext& context) { return context.session.task_running.load(); }

void notice(TrialRunContext& context, std::string_view text) {
    context.notifier.message(Text(text), Text(texts::kNoticeTitle));
}

Text query_value(std::string_view value) { return web::url_encode(value, true); }

// Reads one trial and, unless the price filter keeps it out, appends its row.
void read_trial(TrialRunContext& context, const TrialEndpoints& endpoints,
                std::string_view activity_id) {
    const std::atomic<bool>* stop_flag = &context.session.task_running;
    const std::optional<TrialDetails> details =
        fetch_trial_details(endpoints, activity_id, stop_flag);
    if (!details) return;
    Text price_text(texts::kNoPrice);
    if (context.controls.show_prices()) {
        const PriceLookup price = lookup_price(endpoints, details->sku, stop_flag);
        // A lookup cut short by a stop found nothing: the trial is not listed
        // past a filter it was never checked against.
        if (!price.found && !running(context)) return;
        if (price.found) {
            const long long lowest = text::leading_integer(context.controls.lowest_price_text());
            const long long highest = text::leading_integer(context.controls.highest_price_text());
            if (lowest >= 1 && highest > 0 && (price.price < lowest || price.price > highest))
                return;
            price_text = std::to_string(price.price);
        }
    }
    app::ListTable& table = context.list.table();
    const int index =
        table.append_row({Text(), details->name, price_text, details->supply,
                          trial_type_text(details->type), Text(texts::kWaiting), details->id,
                          details->sku, "https:" + details->large_image, details->vendor});
    // The number is the row count right after the append.
    table.set_cell(index, TrialList::NumberColumn, std::to_string(index + 1));
    table.request_scroll(index);
    context.list.narrow_if_long();
}

void finish(TrialRunContext& context, void (TrialRunControls::*set_caption)(const Text&),
            std::string_view idle_caption) {
    context.session.task_running = false;
    (context.controls.*set_caption)(Text(idle_caption));
}

void record_application(TrialRunContext& context, std::string_view activity_id,
                        const Application& application) {
    if (!application.answered || !context.log || !context.session.logged_in.load()) return;
    const Text account = context.session.account_name();
    if (account.empty()) return;
    context.log->record(account, TrialLog::today(), activity_id, application.outcome);
    if (context.applications_changed) context.applications_changed();
}

}  // namespace

void run_trial_collection(TrialRunContext& context) {
    const TrialEndpoints endpoints = TrialEndpoints::from(context.settings);
    const Text cids = trial_category_ids(context.controls);
    const int type = context.controls.trial_type();

    const std::atomic<bool>* running_flag = &context.session.task_running;
    const CataloguePage first = fetch_catalogue_page(endpoints, type, cids, 1, running_flag);
    if (!first.answered && running(context)) {
        // No reply is no catalogue: say so rather than report an empty one as complete.
        notice(context, texts::kCentreUnreachable);
        finish(context, &TrialRunControls::set_collect_caption, texts::kStartCollect);
        return;
    }
    const long long pages = text::leading_integer(read_page_count(first.text));
    for (long long page = 1; page <= pages && running(context); ++page) {
        const CataloguePage catalogue =
            fetch_catalogue_page(endpoints, type, cids, page, running_flag);
        for (const Text& id : activity_ids(catalogue.text)) {
            if (!running(context)) break;
            read_trial(context, endpoints, id);
        }
    }
    notice(context, texts::kCollectFinished);
    finish(context, &TrialRunControls::set_collect_caption, texts::kStartCollect);
}

Text application_outcome(std::string_view reply_text) {
    if (text::gbk_contains(reply_text, texts::kSuccess)) return Text(texts::kSuccess);
    if (text::gbk_contains(reply_text, texts::kRepeat)) return Text(texts::kRepeat);
    if (text::gbk_contains(reply_text, texts::kLoginPrompt)) return Text(texts::kNotLoggedIn);
    if (text::gbk_contains(reply_text, texts::kTooFast)) return Text(texts::kFrequent);
    return Text(texts::kFailed);
}

Application apply_trial(const TrialEndpoints& endpoints, app::Session& session,
                        std::string_view activity_id, std::string_view vendor) {
    // The follow's reply says nothing the application needs.
    web::WebRequest(
        {.url = web::endpoint_base(endpoints.follow) +
                "/rpc/shardVender/follow?sysName=" + web::endpoint_host(endpoints.trial) +
                "&venderId=" + query_value(vendor) + "&_=" + web::timestamp_ms(),
         .cookies = session.session_cookies});
    const web::WebRequestResult reply =
        web::WebRequest({.url = web::endpoint_base(endpoints.trial) + "/migrate/apply?activityId=" +
                                query_value(activity_id) + "&source=0",
                         .cookies = session.session_cookies});
    if (!reply.answered) {
        log::warning("trials", "apply for " + Text(activity_id) + ": no reply");
        return {Text(texts::kNetworkFailed), false};
    }
    return {application_outcome(web::utf8_to_gbk(reply.body)), true};
}

long long application_pause_seconds(const TrialRunControls& controls) {
    if (controls.random_interval()) return web::random_between(5, 10);
    return std::max(0LL, text::leading_integer(controls.delay_text()));
}

void run_trial_application(TrialRunContext& context) {
    const TrialEndpoints endpoints = TrialEndpoints::from(context.settings);
    app::ListTable& table = context.list.table();
    if (table.row_count() == 0) {
        notice(context, texts::kListEmpty);
        finish(context, &TrialRunControls::set_apply_caption, texts::kStartApply);
        return;
    }
    const int rows = table.row_count();
    for (int r = 1; r <= rows && running(context); ++r) {
        const int index = r - 1;
        // Rows deleted during the run are rows no longer to apply for.
        if (index >= table.row_count()) break;
        if (!table.checked(index)) {
            table.set_cell(index, TrialList::StateColumn, Text(texts::kSkipped));
            continue;
        }
        // The row in hand is shown while it waits and while it is applied for.
        table.request_scroll(index);
        const long long seconds = application_pause_seconds(context.controls);
        if (r != 1) {
            const Text before = table.cell(index, TrialList::StateColumn);
            table.set_cell(index, TrialList::StateColumn,
                           Text(texts::kWait) + std::to_string(seconds) + Text(texts::kSeconds));
            if (context.pause && !context.pause(seconds)) {
                // Stopped during the wait: no application, and the row says
                // again what it said before.
                table.set_cell(index, TrialList::StateColumn, before);
                break;
            }
        }
        const Text activity_id = table.cell(index, TrialList::ActivityColumn);
        const Application application = apply_trial(endpoints, context.session, activity_id,
                                                    table.cell(index, TrialList::VendorColumn));
        table.set_cell(index, TrialList::StateColumn, application.outcome);
        record_application(context, activity_id, application);
    }
    notice(context, texts::kApplyFinished);
    finish(context, &TrialRunControls::set_apply_caption, texts::kStartApply);
}

bool apply_for_row(TrialRunContext& context, int row) {
    app::ListTable& table = context.list.table();
    if (row < 0 || row >= table.row_count()) return false;
    const Text activity_id = table.cell(row, TrialList::ActivityColumn);
    const Application application =
        apply_trial(TrialEndpoints::from(context.settings), context.session, activity_id,
                    table.cell(row, TrialList::VendorColumn));
    // The list may have changed during the request: the outcome goes to the
    // row of this trial, wherever it now stands.
    int target = row;
    if (table.cell(target, TrialList::ActivityColumn) != activity_id) {
        target = -1;
        for (int r = 0; r < table.row_count(); ++r)
            if (table.cell(r, TrialList::ActivityColumn) == activity_id) {
                target = r;
                break;
            }
    }
    if (target >= 0) table.set_cell(target, TrialList::StateColumn, application.outcome);
    record_application(context, activity_id, application);
    return target >= 0;
}

app::TaskPlan trial_collection_plan(TrialRunContext& context) {
    app::TaskPlan plan;
    plan.idle_caption = texts::kStartCollect;
    plan.running_caption = texts::kStopCollect;
    plan.prepare = [&context] { clear_trial_list(context); };
    plan.routine = [&context] {
        run_trial_collection(context);
        return app::RunEnd{};
    };
    return plan;
}

app::TaskPlan trial_application_plan(TrialRunContext& context) {
    app::TaskPlan plan;
    plan.idle_caption = texts::kStartApply;
    plan.running_caption = texts::kStopApply;
    plan.routine = [&context] {
        run_trial_application(context);
        return app::RunEnd{};
    };
    return plan;
}

void press_select_all(TrialRunContext& context) {
    if (running(context)) {
        notice(context, texts::kBusyOperate);
        return;
    }
    const bool select = context.controls.select_all_caption() == texts::kSelectAll;
    context.controls.set_select_all_caption(Text(select ? texts::kInvert : texts::kSelectAll));
    context.list.check_all(select);
}

void clear_trial_list(TrialRunContext& context) {
    context.list.clear();
    context.controls.set_select_all_caption(Text(texts::kSelectAll));
}

}  // namespace beanpod::trials
