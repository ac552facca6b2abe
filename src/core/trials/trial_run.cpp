/*
 * Runs the two trial jobs against the shared trial list. Collection pages through JD's catalogue,
 * reads each trial's details and, when asked, its price, and appends a row per kept trial.
 * Application walks the rows in order: it passes over unticked rows and trials applied for before,
 * stops at the daily limit, waits between rows and applies, then records answered outcomes.
 * RowReporter keeps the run's counts, the observer and the row sink in step. Both runs end on a
 * stop, when session.task_running is cleared, or when an OutageRule sees too many unanswered
 * requests in a row. Single-row application, the task plans and the select-all button live here
 * too.
 */
#include "trials/trial_run.h"

#include <string>

#include "app/notifier.h"
#include "app/session.h"
#include "log/log.h"
#include "script/json_doc.h"
#include "settings/settings.h"
#include "text/charset.h"
#include "trials/trial_records.h"
#include "trials/trial_texts.h"
#include "web/encodings.h"
#include "web/url.h"
#include "web/web_request.h"

namespace beanpod::trials {
namespace {

// task_running doubles as the stop signal: a cleared flag means a stop was asked for.
bool running(const TrialRunContext& context) { return context.session.task_running.load(); }

Text query_value(std::string_view value) { return web::url_encode(value, true); }

// The run's counts, its observer and its row sink, kept in step.
template <class Outcome>
class RowReporter final {
public:
    // Constructing a reporter announces the run's start, so each run makes exactly one and ends
    // with finish().
    RowReporter(TrialRunContext& context, app::Job job, const app::RowSink<Outcome>& sink)
        : context_(context), job_(job), sink_(sink) {
        if (context_.observer) context_.observer->run_started(job_);
    }

    // `requested`: a request was made for the item.
    void row(const app::RowEvent<Outcome>& event, bool requested, bool answered, bool succeeded) {
        // Requested items count as tried and split into answered or no reply. Items passed over
        // without a request count as skipped, except Stopped ones. Example: a NoDetails trial adds
        // one to tried and answered; an unticked row adds one to skipped only.
        app::RunCounts& counts = end.counts;
        if (requested) {
            ++counts.tried;
            if (answered) ++counts.answered;
            if (succeeded) ++counts.succeeded;
            if (!answered) ++counts.no_reply;
            if (context_.observer)
                context_.observer->row(
                    {job_, event.row, event.item_id, answered, succeeded, event.beans});
        } else if (event.outcome != Outcome::Stopped) {
            ++counts.skipped;
        }
        // The sink gets every event, Stopped ones included, even when nothing was counted.
        if (sink_) sink_(event);
    }

    app::RunEnd finish() {
        if (context_.observer) context_.observer->run_ended(job_, end);
        return end;
    }

    // Public so the runs can set kind and resume_at themselves before finish().
    app::RunEnd end;

private:
    TrialRunContext& context_;
    app::Job job_;
    // Held by reference: the context's sink must outlive the reporter.
    const app::RowSink<Outcome>& sink_;
};

// Reads one trial and, unless the price filter keeps it out, appends its
// row; `row` is then its 1-based row.
CollectOutcome read_trial(TrialRunContext& context, const TrialEndpoints& endpoints,
                          std::string_view activity_id, long long& row) {
    // The flag is passed down so the request can break off when a stop arrives.
    const std::atomic<bool>* stop_flag = &context.session.task_running;
    const DetailsReply reply = fetch_trial_details(endpoints, activity_id, stop_flag);
    // A missing reply while still running is an outage; the same after a stop is just the stop.
    if (!reply.answered)
        return running(context) ? CollectOutcome::NoReply : CollectOutcome::Stopped;
    if (!reply.details) return CollectOutcome::NoDetails;
    const TrialDetails& details = *reply.details;
    // Read anew for every trial, so a change to the controls during a run affects the next trial.
    const CollectOptions options = CollectOptions::from(context.controls);
    // The no-price text stays when prices are off, and also when a lookup that was not stopped
    // found nothing; such a trial is still listed.
    Text price_text(texts::kNoPrice);
    if (options.show_prices) {
        const PriceLookup price = lookup_price(endpoints, details.sku, stop_flag);
        // A lookup cut short by a stop found nothing: the trial is not listed
        // past a filter it was never checked against.
        if (!price.found && !running(context)) return CollectOutcome::Stopped;
        if (price.found) {
            if (!options.keeps_price(price.price)) return CollectOutcome::PriceFiltered;
            price_text = std::to_string(price.price);
        }
    }
    app::ListTable& table = context.list.table();
    // The cells follow TrialList's column order. The number cell starts empty because the row's
    // index is known only after the append.
    const int index =
        table.append_row({Text(), details.name, price_text, details.supply,
                          trial_type_text(details.type), outcome_text(CollectOutcome::Listed),
                          details.id, details.sku, "https:" + details.large_image, details.vendor});
    // The number is the row count right after the append.
    table.set_cell(index, TrialList::NumberColumn, std::to_string(index + 1));
    // Narrowing after every append shrinks the name column as soon as the list passes
    // kVisibleRows.
    table.request_scroll(index);
    context.list.narrow_if_long();
    // Left untouched on every other return, so the caller's 0 stands for an unlisted trial.
    row = index + 1;
    return CollectOutcome::Listed;
}

// JD's own words of an apply reply, when it is JSON with a "message".
Text reply_message(std::string_view reply_text) {
    script::JsonDoc doc;
    // An unparsable reply or a non-string message gives empty text.
    if (!doc.parse(reply_text) || doc.type_of("message") != script::JsonDoc::kString) return {};
    return doc.get_text("message");
}

void record_application(TrialRunContext& context, std::string_view activity_id,
                        ApplyOutcome outcome) {
    // Only JD's verdicts are recorded, and only for a logged-in session with records attached.
    if (!answered(outcome) || !context.records || !context.session.logged_in.load()) return;
    const Text account = context.session.account_name();
    if (account.empty()) return;
    context.records->record(account, TrialRecords::today(), activity_id, outcome);
    // The callback fires after each attempt to record, whether or not the write succeeded.
    if (context.applications_changed) context.applications_changed();
}

bool applied_before(TrialRunContext& context, std::string_view activity_id) {
    // Without records, a login or an account name, nothing is known, so the row is applied for.
    if (!context.records || !context.session.logged_in.load()) return false;
    const Text account = context.session.account_name();
    return !account.empty() && context.records->applied_before(account, activity_id);
}

bool limit_reached(TrialRunContext& context) {
    // A limit of 0 or below means no limit. A count that fails to read gives 0, so the limit is
    // then not reached.
    if (context.daily_limit <= 0 || !context.records) return false;
    const Text account = context.session.account_name();
    // With a limit of 10, the tenth counted application stops the run before the eleventh request.
    return !account.empty() &&
           context.records->counts(account, TrialRecords::today()).all >= context.daily_limit;
}

}  // namespace

app::RunEnd run_trial_collection(TrialRunContext& context) {
    // Constructing the reporter announces the run's start to the observer before any request.
    RowReporter<CollectOutcome> report(context, app::Job::TrialCollect, context.collect_rows);
    const TrialEndpoints endpoints = TrialEndpoints::from(context.settings);
    const CollectOptions options = CollectOptions::from(context.controls);
    // Categories and type are fixed for the whole run, because every page of one catalogue query
    // must use the same ones.
    const Text cids = options.category_ids();
    const int type = options.trial_type;

    const std::atomic<bool>* running_flag = &context.session.task_running;
    // The first page is fetched only to learn the page count; the loop fetches page 1 again.
    const CataloguePage first = fetch_catalogue_page(endpoints, type, cids, 1, running_flag);
    if (!first.answered) {
        // No reply is no catalogue: say so rather than report an empty one as complete.
        report.end.kind = running(context) ? app::EndKind::NoReply : app::EndKind::Stopped;
        return report.finish();
    }
    app::OutageRule outage(context.outage_limit);
    // A count that reads as 0 skips the loop, leaving the end kind as it was when the reporter was
    // made.
    const long long pages = text::leading_integer(read_page_count(first.text));
    bool stopped = false;
    bool outage_ended = false;
    for (long long page = 1; page <= pages && !outage_ended; ++page) {
        if (!running(context)) {
            stopped = true;
            break;
        }
        const CataloguePage catalogue =
            fetch_catalogue_page(endpoints, type, cids, page, running_flag);
        if (!catalogue.answered) {
            if (!running(context)) {
                stopped = true;
                break;
            }
            // A page with no reply counts towards the outage under its page number, and its trials
            // are never read.
            outage_ended = outage.note(false, page);
            continue;
        }
        for (const Text& id : activity_ids(catalogue.text)) {
            if (!running(context)) {
                stopped = true;
                break;
            }
            long long row = 0;
            const CollectOutcome outcome = read_trial(context, endpoints, id, row);
            if (outcome == CollectOutcome::Stopped) {
                stopped = true;
                break;
            }
            // NoDetails and PriceFiltered still had a reply, so only NoReply adds to the outage
            // streak.
            const bool answered = outcome != CollectOutcome::NoReply;
            // Unlisted trials are reported with row 0.
            report.row({row, id, outcome, 0, {}}, true, answered,
                       outcome == CollectOutcome::Listed);
            // note returns true once the unanswered streak reaches the limit, which ends the run
            // at once.
            if (outage.note(answered, row)) {
                outage_ended = true;
                break;
            }
        }
        if (stopped) break;
    }
    // Trials at the end that got no reply leave the catalogue incomplete:
    // not a finished collection.
    if (outage_ended || (!stopped && outage.streak() > 0))
        report.end.kind = app::EndKind::NoReply;
    else if (stopped)
        report.end.kind = app::EndKind::Stopped;
    // A run that neither stopped nor hit an outage keeps the end kind it started with.
    return report.finish();
}

ApplyOutcome application_outcome(std::string_view reply_text) {
    // The order decides mixed replies: a reply with both the success and the repeat text counts as
    // Applied. Anything unrecognised is Refused.
    if (text::gbk_contains(reply_text, texts::kSuccess)) return ApplyOutcome::Applied;
    if (text::gbk_contains(reply_text, texts::kRepeat)) return ApplyOutcome::AlreadyApplied;
    if (text::gbk_contains(reply_text, texts::kLoginPrompt)) return ApplyOutcome::NotLoggedIn;
    if (text::gbk_contains(reply_text, texts::kTooFast)) return ApplyOutcome::TooFast;
    return ApplyOutcome::Refused;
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
    if (!whole_reply(reply)) {
        // JD may well have taken the application: only its answer was lost.
        log::warning("trials", "apply for " + Text(activity_id) +
                                   (reply.answered ? ": the reply broke off" : ": no reply"));
        return {ApplyOutcome::NoReply, {}};
    }
    // The body is converted to GBK because the texts matched and shown are GBK.
    const Text text = text::utf8_to_gbk(reply.body);
    return {application_outcome(text), reply_message(text)};
}

long long application_pause_seconds(const TrialRunControls& controls) {
    // The controls are read for each row, so a change to the delay during a run applies from the
    // next wait.
    return ApplyOptions::from(controls).pause_seconds();
}

app::RunEnd run_trial_application(TrialRunContext& context) {
    RowReporter<ApplyOutcome> report(context, app::Job::TrialApply, context.apply_rows);
    const TrialEndpoints endpoints = TrialEndpoints::from(context.settings);
    app::ListTable& table = context.list.table();
    // Zero counts with NothingToDo is exactly what list_was_empty detects.
    if (table.row_count() == 0) {
        report.end.kind = app::EndKind::NothingToDo;
        return report.finish();
    }
    app::OutageRule outage(context.outage_limit);
    // Fixed at the start: rows appended during the run are not visited.
    const int rows = table.row_count();
    bool ticked = false;
    app::EndKind kind = app::EndKind::Finished;
    // r is 1-based for reports and resume_at; index is the table's 0-based row.
    for (int r = 1; r <= rows; ++r) {
        const int index = r - 1;
        // Rows deleted during the run are rows no longer to apply for.
        if (index >= table.row_count()) break;
        if (!running(context)) {
            kind = app::EndKind::Stopped;
            report.end.resume_at = r;
            break;
        }
        const Text activity_id = table.cell(index, TrialList::ActivityColumn);
        // An unticked row is marked and counted as skipped without a request or a wait, and it
        // leaves ticked false.
        if (!table.checked(index)) {
            table.set_cell(index, TrialList::StateColumn, outcome_text(ApplyOutcome::Skipped));
            report.row({r, activity_id, ApplyOutcome::Skipped, 0, {}}, false, false, false);
            continue;
        }
        ticked = true;
        // A trial recorded as applied for before is passed over with no wait and no request, but
        // it still counts as ticked.
        if (applied_before(context, activity_id)) {
            table.set_cell(index, TrialList::StateColumn,
                           outcome_text(ApplyOutcome::AppliedBefore));
            report.row({r, activity_id, ApplyOutcome::AppliedBefore, 0, {}}, false, false, false);
            continue;
        }
        // Checked before each request, so an application from another process counts too;
        // resume_at points the next run at this row.
        if (limit_reached(context)) {
            kind = app::EndKind::LimitReached;
            report.end.resume_at = r;
            break;
        }
        // The row in hand is shown while it waits and while it is applied for.
        table.request_scroll(index);
        // Only list row 1 goes without a wait. If row 1 is unticked, row 2 still waits.
        if (r != 1) {
            const long long seconds = application_pause_seconds(context.controls);
            // Saved so a stop during the wait can put the cell back.
            const Text before = table.cell(index, TrialList::StateColumn);
            table.set_cell(index, TrialList::StateColumn,
                           Text(texts::kWait) + std::to_string(seconds) + Text(texts::kSeconds));
            // pause returns false when stopped. Without a pause callback, the wait text is shown
            // but no time passes.
            if (context.pause && !context.pause(seconds)) {
                // Stopped during the wait: no application, and the row says
                // again what it said before.
                table.set_cell(index, TrialList::StateColumn, before);
                report.row({r, activity_id, ApplyOutcome::Stopped, 0, {}}, false, false, false);
                kind = app::EndKind::Stopped;
                report.end.resume_at = r;
                break;
            }
        }
        const Application application = apply_trial(endpoints, context.session, activity_id,
                                                    table.cell(index, TrialList::VendorColumn));
        table.set_cell(index, TrialList::StateColumn, outcome_text(application.outcome));
        // Recorded before the observer hears of it, so the day's count is current for the next
        // limit check.
        record_application(context, activity_id, application.outcome);
        const bool was_answered = answered(application.outcome);
        report.row({r, activity_id, application.outcome, 0, application.jd_text}, true,
                   was_answered, application.outcome == ApplyOutcome::Applied);
        if (outage.note(was_answered, r)) {
            kind = app::EndKind::NoReply;
            // The next run resumes at the first row of the unanswered streak, not after it.
            report.end.resume_at = outage.first_unanswered();
            break;
        }
    }
    if (kind == app::EndKind::Finished && outage.streak() > 0) {
        // The last rows got no reply: JD went quiet before the rule's count
        // was reached. Not a finished run; the next one starts there.
        kind = app::EndKind::NoReply;
        report.end.resume_at = outage.first_unanswered();
    }
    // Ticked rows that were all applied for before still count as ticked, so such a run ends
    // Finished.
    if (kind == app::EndKind::Finished && !ticked) kind = app::EndKind::NothingToDo;
    report.end.kind = kind;
    return report.finish();
}

std::optional<Text> row_application_refusal(const app::Session& session) {
    // The only reason to refuse is a missing login; nullopt means go ahead.
    if (session.logged_in.load()) return std::nullopt;
    return Text(texts::kLoginBeforeApply);
}

std::optional<ApplyOutcome> apply_for_row(TrialRunContext& context, int row) {
    app::ListTable& table = context.list.table();
    // row is 0-based here. Returns nullopt without a request when the row is out of range or the
    // session is not logged in.
    if (row < 0 || row >= table.row_count() || row_application_refusal(context.session))
        return std::nullopt;
    const Text activity_id = table.cell(row, TrialList::ActivityColumn);
    const Application application =
        apply_trial(TrialEndpoints::from(context.settings), context.session, activity_id,
                    table.cell(row, TrialList::VendorColumn));
    // The list may have changed during the request: the outcome goes to the
    // row of this trial, wherever it now stands.
    int target = row;
    // If the row still holds this trial, it is used; otherwise the first row with the same
    // activity ID is. If none has it, target stays -1 and no cell is written.
    if (target >= table.row_count() ||
        table.cell(target, TrialList::ActivityColumn) != activity_id) {
        target = -1;
        for (int r = 0; r < table.row_count(); ++r)
            if (table.cell(r, TrialList::ActivityColumn) == activity_id) {
                target = r;
                break;
            }
    }
    if (target >= 0)
        table.set_cell(target, TrialList::StateColumn, outcome_text(application.outcome));
    // The outcome is recorded even when its row has gone from the list.
    record_application(context, activity_id, application.outcome);
    if (context.observer && answered(application.outcome)) {
        // One row of its own, as the ledger counts every application.
        context.observer->run_started(app::Job::TrialApply);
        // target + 1 is the 1-based row, or 0 when the row vanished.
        context.observer->row({app::Job::TrialApply, target + 1, activity_id, true,
                               application.outcome == ApplyOutcome::Applied, 0});
        app::RunEnd end;
        end.counts.tried = end.counts.answered = 1;
        // Only answered outcomes get here, so answered always equals tried.
        end.counts.succeeded = application.outcome == ApplyOutcome::Applied ? 1 : 0;
        context.observer->run_ended(app::Job::TrialApply, end);
    }
    return application.outcome;
}

app::TaskPlan trial_collection_plan(TrialRunContext& context) {
    app::TaskPlan plan;
    plan.idle_caption = texts::kStartCollect;
    plan.running_caption = texts::kStopCollect;
    // The list is cleared before each collection. The application plan has no prepare and keeps
    // the list it was given.
    plan.prepare = [&context] { clear_trial_list(context); };
    // The lambdas capture context by reference, so the context must outlive the plan.
    plan.routine = [&context] { return run_trial_collection(context); };
    return plan;
}

app::TaskPlan trial_application_plan(TrialRunContext& context) {
    app::TaskPlan plan;
    plan.idle_caption = texts::kStartApply;
    plan.running_caption = texts::kStopApply;
    plan.routine = [&context] { return run_trial_application(context); };
    return plan;
}

void press_select_all(TrialRunContext& context) {
    // Ticking all rows is refused while any task runs, because the application run reads the check
    // boxes as it goes.
    if (running(context)) {
        context.notifier.message(Text(texts::kBusyOperate), Text(texts::kNoticeTitle));
        return;
    }
    // The caption carries the button's state. Reading "select all" means this press ticks every
    // row and flips the caption, and the next press unticks them.
    const bool select = context.controls.select_all_caption() == texts::kSelectAll;
    context.controls.set_select_all_caption(Text(select ? texts::kInvert : texts::kSelectAll));
    context.list.check_all(select);
}

void clear_trial_list(TrialRunContext& context) {
    context.list.clear();
    // Resets the caption so the first press after a new list ticks every row.
    context.controls.set_select_all_caption(Text(texts::kSelectAll));
}

}  // namespace beanpod::trials
