/*
 * Keeps, in a table of the account's store file, every trial application JD answered, one row per
 * answer with its day and outcome code. It is used to count a day's applications and to tell
 * whether a trial was applied for before. The store names and creates the file; the records open
 * it read-write without creating it and add their table and indexes. One connection is held for
 * the account used last. A call for another account closes it and opens that account's file.
 */
#include "trials/trial_records.h"

#include <sqlite3.h>

#include "app/shop_store.h"
#include "log/log.h"
#include "script/time_text.h"

namespace beanpod::trials {
namespace {

// A table of its own in the store's file: the store never reads it, and a
// store file from before it gains it on first use.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS trial_applications ("
    " id INTEGER PRIMARY KEY,"
    " day TEXT NOT NULL,"
    " activity_id TEXT NOT NULL,"
    " outcome TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS trial_applications_day ON trial_applications(day);"
    "CREATE INDEX IF NOT EXISTS trial_applications_activity"
    " ON trial_applications(activity_id);";

// Statements with bound values only: nothing from a reply or a row ever
// becomes part of the SQL text.
struct Statement {
    // Null after a failed prepare; every caller checks it before binding or stepping.
    sqlite3_stmt* statement = nullptr;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) statement = nullptr;
    }
    // SQLite's finalize is a no-op on null, so a failed prepare needs no separate path.
    ~Statement() { sqlite3_finalize(statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void bind(int index, std::string_view text) {
        // The length is passed because a string_view may not end in a NUL. SQLITE_TRANSIENT copies
        // the bytes before the view can go away.
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
};

}  // namespace

TrialRecords::TrialRecords(const app::ShopStore& store) : store_(store) {}

TrialRecords::~TrialRecords() {
    std::lock_guard lock(mutex_);
    close_locked();
}

Text TrialRecords::today() { return script::format_time_text(1, 1); }

void TrialRecords::close_locked() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    open_account_.clear();
}

bool TrialRecords::open_locked(std::string_view account) {
    // The same account keeps its connection; switching accounts costs a close and a fresh open
    // with the schema step.
    if (db_ && open_account_ == account) return true;
    close_locked();
    const std::string path = store_.path_for(account);
    // The store makes its file (with the mode and journal it wants); the
    // records only ever add their table to it.
    if (path.empty() || !store_.make_store_file(account)) return false;
    sqlite3* db = nullptr;
    const bool ok =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK &&
        sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    // A failed open may still leave a handle that needs closing; a null one means SQLite could not
    // allocate it.
    if (!ok) {
        log::warning("trials",
                     "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
        sqlite3_close_v2(db);
        return false;
    }
    db_ = db;
    open_account_ = std::string(account);
    return true;
}

bool TrialRecords::record(std::string_view account, std::string_view day,
                          std::string_view activity_id, ApplyOutcome outcome) {
    // Checked before taking the lock, so unanswered outcomes never open the file.
    if (!answered(outcome)) return false;
    std::lock_guard lock(mutex_);
    if (!open_locked(account)) return false;
    Statement insert(
        db_, "INSERT INTO trial_applications(day, activity_id, outcome) VALUES(?1, ?2, ?3)");
    if (!insert.statement) return false;
    insert.bind(1, day);
    insert.bind(2, activity_id);
    // The stable outcome code is stored rather than the display text, which is what counts() and
    // applied_before() match.
    insert.bind(3, outcome_code(outcome));
    if (sqlite3_step(insert.statement) != SQLITE_DONE) {
        log::warning("trials",
                     "cannot write " + store_.path_for(account) + ": " + sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

ApplicationCounts TrialRecords::counts(std::string_view account, std::string_view day) {
    std::lock_guard lock(mutex_);
    if (!open_locked(account)) return {};
    Statement count(db_,
                    "SELECT COALESCE(SUM(outcome <> ?2), 0), COALESCE(SUM(outcome = ?3), 0)"
                    " FROM trial_applications WHERE day = ?1");
    if (!count.statement) return {};
    count.bind(1, day);
    count.bind(2, outcome_code(ApplyOutcome::AlreadyApplied));
    count.bind(3, outcome_code(ApplyOutcome::Applied));
    // Any failure gives zero counts, which reads as no applications that day.
    if (sqlite3_step(count.statement) != SQLITE_ROW) return {};
    return {sqlite3_column_int(count.statement, 0), sqlite3_column_int(count.statement, 1)};
}

bool TrialRecords::applied_before(std::string_view account, std::string_view activity_id) {
    std::lock_guard lock(mutex_);
    if (!open_locked(account)) return false;
    Statement find(db_,
                   "SELECT 1 FROM trial_applications WHERE activity_id = ?1"
                   " AND outcome IN (?2, ?3) LIMIT 1");
    if (!find.statement) return false;
    find.bind(1, activity_id);
    find.bind(2, outcome_code(ApplyOutcome::Applied));
    find.bind(3, outcome_code(ApplyOutcome::AlreadyApplied));
    // A failure to open or prepare reads as not applied before, so the run goes on to apply.
    return sqlite3_step(find.statement) == SQLITE_ROW;
}

}  // namespace beanpod::trials
