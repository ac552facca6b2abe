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
    // The file is the store's own: never created here, only opened.
    if (sqlite3_open_v2(store_path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(db_, 5000) != SQLITE_OK ||
        sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        log::warning("cli", "daily counts cannot be kept in " + store_path);
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

DailyCounter::~DailyCounter() { sqlite3_close(db_); }

int DailyCounter::today() const {
    if (!db_) return in_memory_;
    sqlite3_stmt* statement = nullptr;
    int count = 0;
    if (sqlite3_prepare_v2(db_, "SELECT count FROM daily_counts WHERE day = ?1 AND kind = ?2", -1,
                           &statement, nullptr) == SQLITE_OK) {
        const std::string day = local_day();
        sqlite3_bind_text(statement, 1, day.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, kind_.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    return count;
}

int DailyCounter::add_one() {
    if (!db_) return ++in_memory_;
    sqlite3_stmt* statement = nullptr;
    // One statement, so two processes counting at once never lose a step.
    const char* sql =
        "INSERT INTO daily_counts(day, kind, count) VALUES(?1, ?2, 1) "
        "ON CONFLICT(day, kind) DO UPDATE SET count = count + 1 RETURNING count";
    int count = 0;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK) {
        const std::string day = local_day();
        sqlite3_bind_text(statement, 1, day.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, kind_.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    if (count == 0) {
        log::warning("cli", "a daily count could not be written");
        return ++in_memory_;
    }
    return count;
}

}  // namespace beanpod::cli
