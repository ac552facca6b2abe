/*
 * Counts an account's trial applications in a SQLite file of its own, named from the store's file
 * name for the account plus ".trials", in the given directory. One connection is held for the
 * account used last. open_locked reuses it for the same account; for another account it closes it
 * and opens that account's file, creating the directory, file and tables when absent. record adds
 * one row per call with the outcome text given. counts tallies a day's rows and, of those, the
 * ones whose outcome equals the success text.
 */
#include "trials/trial_log.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/shop_store.h"
#include "log/log.h"
#include "script/time_text.h"
#include "trials/trial_texts.h"

namespace beanpod::trials {
namespace {

// The index on day serves the per-day count in counts(). IF NOT EXISTS lets this run on every open
// against a file that already has the table.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS applications ("
    " id INTEGER PRIMARY KEY,"
    " day TEXT NOT NULL,"
    " activity_id TEXT NOT NULL,"
    " outcome TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS applications_day ON applications(day);";

// Statements with bound values only: nothing from a reply or a row ever
// becomes part of the SQL text.
struct Statement {
    // Left null when preparation fails; callers check it before binding or stepping.
    sqlite3_stmt* statement = nullptr;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) statement = nullptr;
    }
    // SQLite's finalize accepts a null statement, so a failed prepare needs no special case here.
    ~Statement() { sqlite3_finalize(statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void bind(int index, std::string_view text) {
        // The length is passed explicitly because a string_view need not end in a NUL.
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end before the step.
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
};

}  // namespace

TrialLog::TrialLog(std::string directory) : directory_(std::move(directory)) {}

TrialLog::~TrialLog() {
    std::lock_guard lock(mutex_);
    close_locked();
}

// Both an empty account and an account the store cannot name give an empty path, which open_locked
// treats as failure.
std::string TrialLog::path_for(std::string_view account) const {
    const std::string name = app::ShopStore::file_name_for(account);
    if (name.empty()) return {};
    return directory_ + "/" + name + ".trials";
}

Text TrialLog::today() { return script::format_time_text(1, 1); }

void TrialLog::close_locked() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    open_account_.clear();
}

bool TrialLog::open_locked(std::string_view account) {
    // Repeated calls for one account keep the open connection; alternating between two accounts
    // reopens the file on every call.
    if (db_ && open_account_ == account) return true;
    close_locked();
    const std::string path = path_for(account);
    if (path.empty()) return false;
    std::error_code error;
    // A failure to create the directory is ignored here and shows up as a failed open just below.
    std::filesystem::create_directories(directory_, error);
    sqlite3* db = nullptr;
    // The steps are chained with &&, so the first failure skips the rest. The 5000 ms busy timeout
    // waits out another writer, and WAL lets readers and a writer share the file.
    const bool ok =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK &&
        sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    // The handle may be set even when the open failed, so it is closed here too; a null handle
    // means SQLite could not allocate one.
    if (!ok) {
        log::warning("trials",
                     "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
        sqlite3_close_v2(db);
        return false;
    }
    ::chmod(path.c_str(), 0600);
    db_ = db;
    open_account_ = std::string(account);
    return true;
}

bool TrialLog::record(std::string_view account, std::string_view day, std::string_view activity_id,
                      std::string_view outcome) {
    std::lock_guard lock(mutex_);
    if (!open_locked(account)) return false;
    // The statement is prepared anew on each call and finalized when it leaves scope.
    Statement insert(db_, "INSERT INTO applications(day, activity_id, outcome) VALUES(?1, ?2, ?3)");
    if (!insert.statement) return false;
    insert.bind(1, day);
    insert.bind(2, activity_id);
    insert.bind(3, outcome);
    if (sqlite3_step(insert.statement) != SQLITE_DONE) {
        log::warning("trials", "cannot write " + path_for(account) + ": " + sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

ApplicationCounts TrialLog::counts(std::string_view account, std::string_view day) {
    std::lock_guard lock(mutex_);
    if (!open_locked(account)) return {};
    // COALESCE turns the SUM of a day with no rows (NULL) into 0. Outcome is compared with the
    // success text, so only rows recorded with that exact text count as succeeded.
    Statement count(db_,
                    "SELECT COUNT(*), COALESCE(SUM(outcome = ?2), 0) FROM applications"
                    " WHERE day = ?1");
    if (!count.statement) return {};
    count.bind(1, day);
    count.bind(2, texts::kSuccess);
    // Any failure returns zero counts, which reads the same as a day without applications.
    if (sqlite3_step(count.statement) != SQLITE_ROW) return {};
    return {sqlite3_column_int(count.statement, 0), sqlite3_column_int(count.statement, 1)};
}

}  // namespace beanpod::trials
