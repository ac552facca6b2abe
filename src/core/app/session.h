#pragma once
// The process-wide state of the logged-in JD account.

#include <atomic>
#include <mutex>
#include "web/cookies.h"

namespace beanpod::app {

// Fields written by the login flow and read by tasks. The
// cookie text has its own lock; the plain texts are guarded by `mutex` for
// the rare reads from a task thread (use the accessors).
class Session final {
public:
    web::SessionCookies session_cookies;
    std::atomic<bool> logged_in{false};
    std::atomic<bool> store_open{false};
    // The logged-in account's store is still to be opened, where it is
    // first needed (open_account_store in app/shop_store.h).
    std::atomic<bool> store_deferred{false};
    // The current run's "keep going" flag: the storage of the task runner's
    // stop token (TaskRunner::stop_token). Set only by the runner when it
    // starts a task; cleared by a stop request and when the task ends.
    // Routines test it between items; it does not say whether a task is
    // busy (TaskRunner::busy does: a stopped task may still finish its item).
    std::atomic<bool> task_running{false};

    Text account_name() const {
        std::lock_guard lock(mutex_);
        return account_name_;
    }
    void set_account_name(Text name) {
        std::lock_guard lock(mutex_);
        account_name_ = std::move(name);
    }

private:
    mutable std::mutex mutex_;
    Text account_name_;
};

}  // namespace beanpod::app
