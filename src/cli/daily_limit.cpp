#include "daily_limit.h"

#include <sqlite3.h>

#include <ctime>

#include "log/log.h"

namespace beanpod::cli {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS daily_counts("
    "day TEXT NOT NULL, kind TEXT NOT NULL, count INTEGER NOT NULL, PRIMARY KEY(day, kind))";

}  // namespace

std::string local_day() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

DailyCounter::DailyCounter(const std::string& store_path, std::string kind)
    : kind_(std::move(kind)) {
    if (store_path.empty()) return;
    // The file is the store's own: never created here, only opened. It is in
    // WAL mode (the store sets it); NORMAL, as the store uses, keeps a count
    // through a killed process without syncing the disk once per row, which
    // would cost a run more than its requests.
    const bool ready =
        sqlite3_open_v2(store_path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_busy_timeout(db_, 5000) == SQLITE_OK &&
        sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db_, "SELECT count FROM daily_counts WHERE day = ?1 AND kind = ?2", -1,
                           &read_, nullptr) == SQLITE_OK &&
        // One statement, so two processes counting at once never lose a step.
        sqlite3_prepare_v2(db_,
                           "INSERT INTO daily_counts(day, kind, count) VALUES(?1, ?2, 1) "
                           "ON CONFLICT(day, kind) DO UPDATE SET count = count + 1 "
                           "RETURNING count",
                           -1, &add_, nullptr) == SQLITE_OK;
    if (!ready) {
        log::warning("cli", "daily counts cannot be kept in " + store_path);
        close();
    }
}

DailyCounter::~DailyCounter() { close(); }

void DailyCounter::close() {
    sqlite3_finalize(read_);
    sqlite3_finalize(add_);
    sqlite3_close(db_);
    read_ = add_ = nullptr;
    db_ = nullptr;
}

int DailyCounter::run_counting(sqlite3_stmt* statement) const {
    const std::string day = local_day();
    int count = 0;
    sqlite3_bind_text(statement, 1, day.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, kind_.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int(statement, 0);
    // Stepped to the end, so a RETURNING statement's change is committed.
    while (sqlite3_step(statement) == SQLITE_ROW) {
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return count;
}

int DailyCounter::today() const { return db_ ? run_counting(read_) : in_memory_; }

int DailyCounter::add_one() {
    if (!db_) return ++in_memory_;
    const int count = run_counting(add_);
    if (count == 0) {
        log::warning("cli", "a daily count could not be written");
        return ++in_memory_;
    }
    return count;
}

}  // namespace beanpod::cli
