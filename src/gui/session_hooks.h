#pragma once
// What the window needs from the login panel, filled in by it: the session
// check before a task that needs a login, the logout after an expired
// session, and the restore of the last login at start-up.

#include <functional>

namespace beanpod::gui {

struct SessionHooks {
    // Tests the session's cookie text with the account information query.
    // Runs on a worker thread, never the GUI thread. Unset: the session counts as valid.
    std::function<bool()> session_valid;
    // The logout after an expired session; GUI thread.
    std::function<void()> logout;
    // The last step of prepare_main_window; GUI thread.
    std::function<void()> restore_session;
};

}  // namespace beanpod::gui
