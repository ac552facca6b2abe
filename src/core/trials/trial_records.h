#pragma once
// The trial applications of an account that JD answered, kept in a table of
// their own in the account's store file (beside its shop records), so that
// every process of the account (the window, a timer, a second terminal)
// counts the day's applications against the same figure and a later run
// skips trials already applied for. Every operation runs whole under the
// records' lock; SQLite's own locking keeps two processes apart.

#include <mutex>
#include <string>
#include <string_view>

#include "text/text.h"
#include "trials/trial_outcome.h"

struct sqlite3;

namespace beanpod::app {
class ShopStore;
}

namespace beanpod::trials {

struct ApplicationCounts {
    int all = 0;        // applications of the day that count (a "重复申请" does not)
    int succeeded = 0;  // of which "申请成功"
};

class TrialRecords final {
public:
    // The store names each account's file; it outlives the records.
    explicit TrialRecords(const app::ShopStore& store);
    ~TrialRecords();
    TrialRecords(const TrialRecords&) = delete;
    TrialRecords& operator=(const TrialRecords&) = delete;

    // The local date as "yyyy-MM-dd".
    static Text today();

    // Records an answered application (any other outcome is not recorded:
    // no reply is no verdict). False when it could not be written (logged).
    bool record(std::string_view account, std::string_view day, std::string_view activity_id,
                ApplyOutcome outcome);
    ApplicationCounts counts(std::string_view account, std::string_view day);
    // JD took an application for the trial from this account, on any day.
    bool applied_before(std::string_view account, std::string_view activity_id);

private:
    bool open_locked(std::string_view account);
    void close_locked();

    const app::ShopStore& store_;
    std::mutex mutex_;
    std::string open_account_;
    sqlite3* db_ = nullptr;
};

}  // namespace beanpod::trials
