#pragma once
// The gift collection run: over the rows of the gift list (list mode) or over
// consecutive shop IDs (exhaustive mode), query each shop's gift package,
// draw it where the rules allow, report it to the maker's service and write
// the outcome into the list.

#include <atomic>
#include <functional>
#include "gifts/gift_list.h"
#include "gifts/gift_run_controls.h"

namespace beanpod::app {
class Notifier;
class Session;
class Settings;
class ShopStore;
}  // namespace beanpod::app

namespace beanpod::gifts {

// Kept between runs for the lifetime of the program.
struct GiftRunState {
    std::atomic<int> resume_row{1};  // gift_resume_row: 1-based list row of the next list run
    std::atomic<int> last_mode{0};   // last_gift_mode: 0 none yet, 1 list, 2 exhaustive
};

struct GiftRunContext {
    const app::Settings& settings;
    app::Session& session;
    app::ShopStore& store;
    GiftList& list;
    GiftRunControls& controls;
    GiftRunState& state;
    app::Notifier& notifier;
    // Waits between shops on the task thread; may return early on a stop.
    std::function<void(long long seconds)> pause;
};

// The task routine. Whoever starts it has set task_running (TaskRunner does);
// it ends with task_running clear and the idle caption on the button.
void run_gift_collection(GiftRunContext& context);

// The seconds to wait after a shop, drawn anew each time; 0 for no pause.
// With the start above the end the two bounds are used in order.
long long gift_pause_seconds(const GiftRunControls& controls);

// "按钮_开始领取" pressed, in two steps so that the session check (a request)
// can run off the GUI thread: begin returns true when the check is needed,
// and complete then gets its outcome.
struct GiftButtonHooks {
    std::function<bool()> session_valid;  // query_account_info with the session's cookies
    std::function<void()> logout;         // the login panel's logout
    std::function<bool(std::function<void()>)> start_task;  // TaskRunner::start_task_thread
};
bool begin_gift_press(GiftRunContext& context);
void complete_gift_press(GiftRunContext& context, bool session_valid, const GiftButtonHooks& hooks);
// Both steps in one, the session check made on the calling thread.
void press_gift_button(GiftRunContext& context, const GiftButtonHooks& hooks);

}  // namespace beanpod::gifts
