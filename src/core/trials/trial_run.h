#pragma once
// The two tasks of the trial tab: collecting the catalogue into the trial
// list, and applying for the ticked rows at a set pace. Both read the tab's
// settings through TrialRunControls and write the list; they report each
// trial as a typed row event and return how they ended, so a command line or
// a test drives them without widgets and without reading a text.

#include <functional>
#include <optional>
#include <string_view>

#include "app/outage_rule.h"
#include "app/run_report.h"
#include "app/task_rule.h"
#include "trials/trial_catalogue.h"
#include "trials/trial_list.h"
#include "trials/trial_options.h"
#include "trials/trial_outcome.h"
#include "trials/trial_run_controls.h"

namespace beanpod::app {
class Notifier;
class Session;
}  // namespace beanpod::app
namespace beanpod::settings {
class Settings;
}  // namespace beanpod::settings

namespace beanpod::trials {

class TrialRecords;

struct TrialRunContext {
    const settings::Settings& settings;
    app::Session& session;
    TrialList& list;
    TrialRunControls& controls;
    app::Notifier& notifier;
    // Waits between applications on the task thread; false when a stop cut
    // the wait short.
    std::function<bool(long long seconds)> pause;
    // The account's applications (the day's count, trials applied for); may be null.
    TrialRecords* records = nullptr;
    // Called after each application is recorded (the count shown beside the controls).
    std::function<void()> applications_changed{};
    // Sees every run's start, rows and end; may be null.
    app::RunObserver* observer = nullptr;
    // Where each run sends its rows; either may be empty.
    app::RowSink<CollectOutcome> collect_rows{};
    app::RowSink<ApplyOutcome> apply_rows{};
    // The most applications of a day (0: none of ours); the run ends as
    // LimitReached when the account's count of the day reaches it.
    int daily_limit = 0;
    // After this many trials in a row without a reply the run ends as
    // NoReply (app::OutageRule).
    int outage_limit = app::OutageRule::kDefaultLimit;
};

// The collection task: the list filled from the catalogue. Ends as NoReply
// when the catalogue's first page (or, later, several trials in a row) got
// no whole reply; as Stopped when a stop came; otherwise Finished.
app::RunEnd run_trial_collection(TrialRunContext& context);

// The outcome for the reply text of an apply request (first match decides):
// "申请成功", "重复申请", "请先登陆" → NotLoggedIn, "操作不要太快哦" → TooFast,
// otherwise Refused.
ApplyOutcome application_outcome(std::string_view reply_text);

struct Application {
    ApplyOutcome outcome = ApplyOutcome::NoReply;
    Text jd_text;  // JD's "message", one line, when the reply carries one
};
// Follows the trial's shop, then applies for the trial, with the session's
// cookies. A reply that did not come back whole is NoReply.
Application apply_trial(const TrialEndpoints& endpoints, app::Session& session,
                        std::string_view activity_id, std::string_view vendor);

// The seconds to wait before a row: a fresh random 5..10 with the random
// interval, otherwise the delay box's number, never below 5.
long long application_pause_seconds(const TrialRunControls& controls);

// The application task: rows not ticked are passed over, trials the
// account applied for before are not applied for again, the pause comes
// before every row but the list's first. Ends as NothingToDo with an empty
// list or nothing ticked, LimitReached at the day's limit, NoReply after
// several trials in a row without a reply or when the last ones got none
// (resume_at: the first of them),
// Stopped on a stop (resume_at: the row not applied for), else Finished.
app::RunEnd run_trial_application(TrialRunContext& context);

// "申请该商品" needs the account: the message when it cannot be made
// ("请先使用京东账号登陆再进行操作"), nothing when it can.
std::optional<Text> row_application_refusal(const app::Session& session);
// "申请该商品" for one row, at once: applies, writes the outcome into the
// row and records it. Nothing (no request) when the row is gone or no
// account is logged in.
std::optional<ApplyOutcome> apply_for_row(TrialRunContext& context, int row);

// "按钮_开始获取试用商品" and "按钮_开始申请试用" as tasks of the task rule:
// captions, no login needed, and for the collection the preparation (an
// empty list, the name column at full width, "全选" back on its button).
// The view adds `ended` (the end message). `context` must outlive the rule.
app::TaskPlan trial_collection_plan(TrialRunContext& context);
app::TaskPlan trial_application_plan(TrialRunContext& context);

// "按钮_试用全选": refused while any task runs; otherwise "全选" checks every
// row and turns into "反选", which unchecks them all and turns back.
void press_select_all(TrialRunContext& context);
// "清空列表": no rows, the name column at full width, "全选" on its button.
void clear_trial_list(TrialRunContext& context);

}  // namespace beanpod::trials
