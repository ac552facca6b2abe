#pragma once
// The gift collection run: over the rows of the gift list (list mode) or over
// consecutive shop IDs (exhaustive mode), query each shop's gift package,
// draw it where the rules allow, report it to the maker's service and write
// the outcome into the list. Each shop is reported as a typed row event and
// the run returns how it ended; the views turn both into what they show.

#include <atomic>
#include <functional>
#include "app/run_report.h"
#include "app/task_rule.h"
#include "app/task_runner.h"
#include "gifts/gift_list.h"
#include "gifts/gift_outcome.h"
#include "gifts/gift_run_controls.h"

namespace beanpod::app {
class Notifier;
class Session;
class ShopStore;
}  // namespace beanpod::app
namespace beanpod::settings {
class Settings;
}  // namespace beanpod::settings

namespace beanpod::gifts {

// Kept between runs for the lifetime of the program.
struct GiftRunState {
    std::atomic<int> resume_row{1};  // gift_resume_row: 1-based list row of the next list run
    std::atomic<int> last_mode{0};   // last_gift_mode: 0 none yet, 1 list, 2 exhaustive
};

struct GiftRunContext {
    const settings::Settings& settings;
    app::Session& session;
    app::ShopStore& store;
    GiftList& list;
    GiftRunControls& controls;
    GiftRunState& state;
    app::Notifier& notifier;
    // Waits between shops on the task thread; may return early on a stop.
    std::function<void(long long seconds)> pause;
    // The run's stop request (TaskRunner::stop_token); requests in hand end
    // when it is set.
    app::StopToken stop;
    // Gets every shop's row as it is done, on the task thread; may be empty.
    GiftRowSink rows = {};
    // Sees the run's start, its rows with a request and its end; may be null.
    app::RunObserver* observer = nullptr;
};

// The task routine. Whoever starts it has armed the stop token (TaskRunner
// does). It ends as Finished, Stopped, NoReply (the outage rule: the
// configured number of shops in a row got no reply), NothingToDo (an empty
// list) or Failed (the account's records could not be written); resume_at is
// the list row or the shop ID the next run starts at.
app::RunEnd run_gift_collection(GiftRunContext& context);

// The seconds to wait after a shop, drawn anew each time; 0 for no pause.
// With the start above the end the two bounds are used in order.
long long gift_pause_seconds(const GiftOptions& options);

// "按钮_开始领取" as a task of the task rule: its captions, the login it
// needs, a switch from a list run to the scan starting on an empty list, and
// run_gift_collection as the routine. The view sets `ended`. `context` must
// outlive the rule.
app::TaskPlan gift_task_plan(GiftRunContext& context);

}  // namespace beanpod::gifts
