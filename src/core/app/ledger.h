#pragma once
// The bean ledger: what every run of the account won, day by day, and the
// balance whenever it was read. Kept in the account's store file (tables
// beside the shop records, app/shop_store.h), so it is per account, outlives
// a clearing of the shop records, and survives a killed process: a run's
// row is written when it starts and each item's beans as JD answers, so a
// run that never ended reads as unfinished and keeps every item it had won.
//
// An item's beans are keyed by job, item and day: a resumed run (or a second
// process) that meets the same item again the same day never counts it twice.

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/run_report.h"

namespace beanpod::app {

class ShopStore;
class Session;

// The ledger's three bean columns; the trial runs (collection and
// application) share one.
enum class LedgerColumn { Gifts, SignIn, Trials };
inline constexpr int kLedgerColumns = 3;
// The column a job's beans go to; empty for jobs that never win beans.
std::optional<LedgerColumn> ledger_column(Job job);
// "gifts", "signin", "trials": the command line's names of the columns.
std::string_view column_code(LedgerColumn column);
std::optional<LedgerColumn> column_from_code(std::string_view code);

struct LedgerRun {
    long long id = 0;
    std::string job;          // job_code
    std::time_t started = 0;  // Unix time
    std::time_t ended = 0;    // 0 while unfinished
    std::string end_code;     // app::end_code; empty while unfinished
    long long tried = 0;      // items a request was made for
    long long beans = 0;      // beans won, summed from its items
    bool finished = false;    // the run ended and said how
};

struct LedgerDay {
    std::string day;  // "YYYY-MM-DD", local
    long long beans[kLedgerColumns] = {0, 0, 0};
    long long runs[kLedgerColumns] = {0, 0, 0};
    // The last balance read on or before the end of the day; none before the first reading.
    std::optional<long long> balance;
    bool read_today = false;  // a balance was read on this very day

    long long total_beans() const { return beans[0] + beans[1] + beans[2]; }
    long long total_runs() const { return runs[0] + runs[1] + runs[2]; }
};

struct BalanceReading {
    std::time_t time = 0;
    long long balance = 0;
};

class Ledger final : public RunObserver {
public:
    Ledger(ShopStore& store, Session& session);

    // RunObserver, on the task thread. A run of a job that wins no beans is
    // not kept. The account's store is opened here when its login left that
    // for later.
    void run_started(Job job) override;
    void row(const RowTally& tally) override;
    void run_ended(Job job, const RunEnd& end) override;

    // A balance as JD showed it (the caption's text, GBK): kept when it is a
    // whole number. Opens the account's store only for the write when the
    // login left it closed.
    bool record_balance_text(std::string_view balance_text, std::time_t at = std::time(nullptr));
    bool record_balance(long long balance, std::time_t at = std::time(nullptr));
    // Called (on the task thread) after a run that won beans ended, so that
    // the balance is read once more; whoever reads it records it here.
    void set_balance_wanted(std::function<void()> wanted);

    // Reading, from the open store (empty when none is open).
    // The `count` days ending with the day of `now`, oldest first, each
    // day present even when nothing happened.
    std::vector<LedgerDay> days(int count, std::time_t now = std::time(nullptr)) const;
    // The last `limit` runs, newest first.
    std::vector<LedgerRun> last_runs(int limit) const;
    // Every balance reading since `since`, oldest first, with the last one
    // before it first when there is one (where the line starts).
    std::vector<BalanceReading> balances_since(std::time_t since) const;
    // Beans won from the local day `first_day` to `last_day` ("YYYY-MM-DD").
    long long beans_between(const std::string& first_day, const std::string& last_day) const;

    // The local midnight that starts the day `days_back` days before `now`'s.
    static std::time_t day_start(std::time_t now, int days_back = 0);

private:
    bool store_ready();
    bool write_balance(long long balance, std::time_t at);

    ShopStore& store_;
    Session& session_;
    mutable std::mutex mutex_;
    std::map<Job, long long> open_runs_;  // job -> its run row
    std::function<void()> balance_wanted_;
};

}  // namespace beanpod::app
