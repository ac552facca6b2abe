#pragma once
// The two tasks of the trial tab: collecting the catalogue into the trial
// list, and applying for the checked rows at a set pace. Both read and write
// the tab through TrialRunControls, so a command line or a test drives them
// without widgets.

#include <functional>
#include <string_view>
#include "app/task_rule.h"
#include "trials/trial_catalogue.h"
#include "trials/trial_list.h"
#include "trials/trial_run_controls.h"

namespace beanpod::app {
class Notifier;
class Session;
class Settings;
}  // namespace beanpod::app

namespace beanpod::trials {

class TrialLog;

struct TrialRunContext {
    const app::Settings& settings;
    app::Session& session;
    TrialList& list;
    TrialRunControls& controls;
    app::Notifier& notifier;
    // Waits between applications on the task thread; false when a stop cut
    // the wait short.
    std::function<bool(long long seconds)> pause;
    // Today's applications of the logged-in account; may be null.
    TrialLog* log = nullptr;
    // Called after each application is recorded (the count shown beside the controls).
    std::function<void()> applications_changed{};
};

// The collection task. Whoever starts it has set task_running (TaskRunner
// does); it ends with task_running clear and the idle caption on the button.
void run_trial_collection(TrialRunContext& context);

// The outcome text for the reply of an apply request (first match decides):
// "申请成功", "重复申请", "请先登陆" → "未登陆", "操作不要太快哦" → "频繁操作",
// otherwise "申请失败".
Text application_outcome(std::string_view reply_text);

struct Application {
    Text outcome;           // the text written into "申请状态"
    bool answered = false;  // the apply request got a reply (else outcome is "网络错误")
};
// Follows the trial's shop, then applies for the trial, with the session's cookies.
Application apply_trial(const TrialEndpoints& endpoints, app::Session& session,
                        std::string_view activity_id, std::string_view vendor);

// The seconds to wait before a row: a fresh random 5..10 with the random
// interval, otherwise the delay box's number.
long long application_pause_seconds(const TrialRunControls& controls);

// The application task; same contract as the collection.
void run_trial_application(TrialRunContext& context);

// "申请该商品" for one row, at once: applies and writes the outcome into the
// row, recording it in the log. False (nothing done) when the row is gone.
bool apply_for_row(TrialRunContext& context, int row);

// "按钮_开始获取试用商品" and "按钮_开始申请试用" as tasks of the task rule:
// captions, no login needed, and for the collection the preparation (an
// empty list, the name column at full width, "全选" back on its button).
// `context` must outlive the rule.
app::TaskPlan trial_collection_plan(TrialRunContext& context);
app::TaskPlan trial_application_plan(TrialRunContext& context);

// "按钮_试用全选": refused while any task runs; otherwise "全选" checks every
// row and turns into "反选", which unchecks them all and turns back.
void press_select_all(TrialRunContext& context);
// "清空列表": no rows, the name column at full width, "全选" on its button.
void clear_trial_list(TrialRunContext& context);

}  // namespace beanpod::trials
