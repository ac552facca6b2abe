#pragma once
// Daily limits per account, so that an unattended job never runs an account
// into JD's own limits: the day's count of follows (gift draws) and trial
// applications, kept in a table of their own in the account's shop record
// file, so that every process working for the account (timer, script, a
// second terminal) counts against the same figure.

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace beanpod::cli {

class DailyCounter final {
public:
    // `store_path`: the account's record file (ShopStore::path_for); `kind`:
    // "follows" or "applies".
    DailyCounter(const std::string& store_path, std::string kind);
    ~DailyCounter();
    DailyCounter(const DailyCounter&) = delete;
    DailyCounter& operator=(const DailyCounter&) = delete;

    // False when the file could not take the table; the count then lives in
    // this process only.
    bool persistent() const { return db_ != nullptr; }
    // Today's count (local date).
    int today() const;
    // Adds one to today's count and returns the new count.
    int add_one();

private:
    void close();
    // Steps a statement that yields the count (binding today and the kind).
    int run_counting(sqlite3_stmt* statement) const;

    std::string kind_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* read_ = nullptr;
    sqlite3_stmt* add_ = nullptr;
    int in_memory_ = 0;
};

// The local date as "YYYY-MM-DD".
std::string local_day();

}  // namespace beanpod::cli
