#pragma once
// What the window needs from the login panel, filled in by it: the task
// rule's session check and logout (app::SessionHooks), and the restore of
// the last login at start-up.

#include <functional>

#include "app/task_rule.h"

namespace beanpod::gui {

struct SessionHooks : app::SessionHooks {
    // check_session runs on a worker thread, never the GUI thread; logout
    // on the GUI thread. Unset check_session: the session counts as valid.

    // The last step of prepare_main_window; GUI thread.
    std::function<void()> restore_session;
    // Shows a text in the login panel's status line "标签_登陆状态" (a run
    // that JD stopped answering says so there); GUI thread.
    std::function<void(const Text&)> show_status;
};

}  // namespace beanpod::gui
