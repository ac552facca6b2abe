#pragma once
// Daily limits per account, so that an unattended job never runs an account
// into JD's own limits: the day's count of follows (gift draws) and trial
// applications, kept in a table of their own in the account's shop record
// file, so that every process working for the account (timer, script, a
// second terminal) counts against the same figure.

#include <chrono>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace beanpod::cli {

class DailyCounter final {
public:
    // `store_path`: the account's record file (ShopStore::path_for); `kind`:
    // "follows" or "applies"; `limit`: the day's most, which decides how
    // often the count is written (see add_one).
    DailyCounter(const std::string& store_path, std::string kind, int limit);
    // Writes what is still counted in this process only.
    ~DailyCounter();
    DailyCounter(const DailyCounter&) = delete;
    DailyCounter& operator=(const DailyCounter&) = delete;

    // False when the file could not take the table; the count then lives in
    // this process only.
    bool persistent() const { return db_ != nullptr; }
    // Today's count (local date), as the file has it now plus this
    // process's unwritten steps.
    int today();
    // Adds one to today's count and returns the new count. A write per step
    // would cost a fast run more than its requests: far from the limit the
    // steps are written in small batches (at most a sixteenth of what is
    // left, 64 at most, and at least once a second), close to it every
    // step, so that other processes see the count in time.
    int add_one();
    // Writes the steps counted so far.
    void flush();

private:
    void close();
    // Binds today and the kind, steps the statement to its end and returns
    // the count it yields (0 when none).
    int run_counting(sqlite3_stmt* statement, const std::string& day, int steps = 0);
    // The day changed since the last step: the steps go to their own day.
    void turn_day(const std::string& day);

    std::string kind_;
    int limit_ = 0;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* read_ = nullptr;
    sqlite3_stmt* add_ = nullptr;
    int in_memory_ = 0;
    std::string day_;  // the day of written_ and pending_
    int written_ = 0;  // the file's count as last read or written
    int pending_ = 0;  // steps not written yet
    std::chrono::steady_clock::time_point last_write_{};
};

// The local date as "YYYY-MM-DD".
std::string local_day();

}  // namespace beanpod::cli
