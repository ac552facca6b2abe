/*
 * Keeps a daily count for each kind in a daily_counts table inside an existing SQLite file, keyed
 * by local date and kind, so several processes add to one figure. The constructor opens the file,
 * creates the table and prepares a read statement and an upsert statement. If any of these steps
 * fails, the counter falls back to a count held in this process only. add_one collects steps in
 * pending_ and flush writes them through the upsert, whose RETURNING value becomes written_.
 * today() writes and then rereads, and the destructor flushes before closing.
 */
#include "daily_limit.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>

#include "log/log.h"

namespace beanpod::cli {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS daily_counts("
    "day TEXT NOT NULL, kind TEXT NOT NULL, count INTEGER NOT NULL, PRIMARY KEY(day, kind))";

}  // namespace

// localtime_r fills a local tm instead of localtime's shared static one; the 16-byte buffer holds
// the 10 characters of YYYY-MM-DD.
std::string local_day() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

DailyCounter::DailyCounter(const std::string& store_path, std::string kind, int limit)
    : kind_(std::move(kind)), limit_(limit) {
    // With no store path, db_ stays null and every count lives in in_memory_.
    if (store_path.empty()) return;
    // The file is the store's own: never created here, only opened. It is in
    // WAL mode (the store sets it); NORMAL, as the store uses, keeps a count
    // through a killed process without syncing the disk at every write.
    const bool ready =
        sqlite3_open_v2(store_path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_busy_timeout(db_, 5000) == SQLITE_OK &&
        sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db_, "SELECT count FROM daily_counts WHERE day = ?1 AND kind = ?2", -1,
                           &read_, nullptr) == SQLITE_OK &&
        // One statement, so two processes counting at once never lose a step.
        sqlite3_prepare_v2(db_,
                           "INSERT INTO daily_counts(day, kind, count) VALUES(?1, ?2, ?3) "
                           "ON CONFLICT(day, kind) DO UPDATE SET count = count + ?3 "
                           "RETURNING count",
                           -1, &add_, nullptr) == SQLITE_OK;
    // close() finalizes whatever was prepared and nulls db_, so persistent() reports false from
    // then on.
    if (!ready) {
        log::warning("cli", "daily counts cannot be kept in " + store_path);
        close();
    }
}

DailyCounter::~DailyCounter() {
    flush();
    close();
}

void DailyCounter::close() {
    sqlite3_finalize(read_);
    sqlite3_finalize(add_);
    sqlite3_close(db_);
    read_ = add_ = nullptr;
    db_ = nullptr;
}

int DailyCounter::run_counting(sqlite3_stmt* statement, const std::string& day, int steps) {
    int count = 0;
    sqlite3_bind_text(statement, 1, day.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, kind_.c_str(), -1, SQLITE_STATIC);
    // With steps at 0, parameter 3 stays unbound; the read statement has only two parameters.
    if (steps > 0) sqlite3_bind_int(statement, 3, steps);
    // Only the first row's count is taken; when the day has no row yet, the count stays 0.
    if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int(statement, 0);
    // Stepped to its end, so that a write is committed.
    while (sqlite3_step(statement) == SQLITE_ROW) {
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return count;
}

void DailyCounter::turn_day(const std::string& day) {
    flush();
    day_ = day;
    // Rereading picks up steps written by other processes for the new day, for example 40 written
    // by a timer job before this process's first step.
    written_ = run_counting(read_, day_);
    last_write_ = std::chrono::steady_clock::now();
}

int DailyCounter::today() {
    if (!db_) return in_memory_;
    flush();
    turn_day(local_day());
    return written_;
}

void DailyCounter::flush() {
    if (!db_ || pending_ == 0) return;
    const int count = run_counting(add_, day_, pending_);
    // A zero from the upsert is treated as a failed write. written_ then grows by the pending
    // steps, so this process still counts them, and pending_ is dropped either way.
    if (count == 0) {
        log::warning("cli", "a daily count could not be written");
        written_ += pending_;
    } else {
        written_ = count;
    }
    pending_ = 0;
    last_write_ = std::chrono::steady_clock::now();
}

int DailyCounter::add_one() {
    if (!db_) return ++in_memory_;
    // A date change flushes the old day's steps under their own date before counting on.
    if (const std::string day = local_day(); day != day_) turn_day(day);
    ++pending_;
    const int left = limit_ - (written_ + pending_);
    // Example: limit 500 with written 100 and pending 1 leaves 399, and 399/16 gives a batch of
    // 24. With 20 left the batch is 1, so every step is written; a negative remainder also clamps
    // to 1.
    const int batch = std::clamp(left / 16, 1, 64);
    if (pending_ >= batch ||
        std::chrono::steady_clock::now() - last_write_ >= std::chrono::seconds(1))
        flush();
    // The result includes unwritten steps, so the caller's limit check never lags behind this
    // process's own steps.
    return written_ + pending_;
}

}  // namespace beanpod::cli
