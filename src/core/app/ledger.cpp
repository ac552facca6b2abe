/*
 * Records each bean-winning run of the account, and its items' beans, in the store's ledger tables
 * as the task reports them, and reads them back as days, runs and balance readings. run_started
 * writes a run row and keeps its id per job under the mutex. row and run_ended act only on a job
 * with such a kept run, so a run whose row could not be written leaves no trace. Database work
 * runs on the store's connection without the mutex held, and prepared statements go through the
 * local Statement wrapper, which turns a failed prepare into a first step that reports
 * SQLITE_ERROR.
 */
#include "app/ledger.h"

#include <sqlite3.h>

#include <algorithm>

#include "app/session.h"
#include "app/shop_store.h"
#include "log/log.h"

namespace beanpod::app {
namespace {

// A prepared statement that finalizes itself.
class Statement final {
public:
    // A failed prepare is logged and leaves the handle null; step then reports SQLITE_ERROR, so
    // callers see the failure at their first step.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            log::error("ledger", std::string("cannot prepare: ") + sqlite3_errmsg(db));
            statement_ = nullptr;
        }
    }
    // sqlite3_finalize accepts a null handle, so a statement that never prepared needs no check
    // here.
    ~Statement() { sqlite3_finalize(statement_); }
    // Not copyable: two copies would finalize the same handle.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }
    Statement& bind(int index, long long value) {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    Statement& bind(int index, std::string_view value) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the bound view need not outlive
        // the call; the explicit size means the text needs no terminating null.
        sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return statement_ ? sqlite3_step(statement_) : SQLITE_ERROR; }
    long long integer(int column) const { return sqlite3_column_int64(statement_, column); }
    // The length comes from sqlite3_column_bytes, read after the text pointer, so embedded nulls
    // are kept; a NULL column reads as an empty string.
    std::string text(int column) const {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return value
                   ? std::string(value,
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                   : std::string();
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// True only when the whole SQL ran; the error text stays on the connection for sqlite3_errmsg.
bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs `work` in one write transaction, committed when it returns true.
bool in_transaction(sqlite3* db, const std::function<bool()>& work) {
    // IMMEDIATE takes the write lock at the start, so a conflict with another writer shows here,
    // before any of `work` runs.
    if (!exec(db, "BEGIN IMMEDIATE")) {
        log::error("ledger", std::string("cannot write: ") + sqlite3_errmsg(db));
        return false;
    }
    if (work() && exec(db, "COMMIT")) return true;
    log::error("ledger", std::string("write failed: ") + sqlite3_errmsg(db));
    // After a failed step or COMMIT the transaction may still be open or already gone; ROLLBACK is
    // run only while one is open (autocommit off).
    if (!sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
    return false;
}

// Maps a stored job code to its column through ledger_column, so the codes of jobs without a
// column, and unknown text, give none.
std::optional<LedgerColumn> column_of_code(std::string_view job_code_text) {
    for (const Job job : {Job::Gifts, Job::SignIn, Job::TrialCollect, Job::TrialApply})
        if (job_code(job) == job_code_text) return ledger_column(job);
    return std::nullopt;
}

// A balance as JD writes it: digits, perhaps signed, perhaps quoted or spaced.
std::optional<long long> balance_value(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '"')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '"')) text.remove_suffix(1);
    // Example: a quoted "-1234" with spaces around it is trimmed to -1234; the sign is taken here
    // and the digits give -1234.
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // An empty rest (a lone sign or nothing) fails; at most 15 digits keep the value far below the
    // long long limit, so the loop cannot overflow.
    if (text.empty() || text.size() > 15) return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        // Any other character, such as a decimal point, a comma or a second sign, fails the whole
        // text.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

}  // namespace

// TrialApply goes to Trials; TrialCollect, Reports and Login give none.
std::optional<LedgerColumn> ledger_column(Job job) {
    switch (job) {
        case Job::Gifts:
            return LedgerColumn::Gifts;
        case Job::SignIn:
            return LedgerColumn::SignIn;
        case Job::TrialApply:
            return LedgerColumn::Trials;
        case Job::TrialCollect:
        case Job::Reports:
        case Job::Login:
            return std::nullopt;
    }
    // Reached only for a value outside the enumerators.
    return std::nullopt;
}

std::string_view column_code(LedgerColumn column) {
    switch (column) {
        case LedgerColumn::Gifts:
            return "gifts";
        case LedgerColumn::SignIn:
            return "signin";
        case LedgerColumn::Trials:
            return "trials";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

// The inverse of column_code: "trials" gives Trials, and any other text gives none.
std::optional<LedgerColumn> column_from_code(std::string_view code) {
    for (const LedgerColumn column :
         {LedgerColumn::Gifts, LedgerColumn::SignIn, LedgerColumn::Trials})
        if (column_code(column) == code) return column;
    return std::nullopt;
}

Ledger::Ledger(ShopStore& store, Session& session) : store_(store), session_(session) {}

// True when open_account_store succeeds or the store was open already.
bool Ledger::store_ready() { return open_account_store(session_, store_) || store_.is_open(); }

void Ledger::run_started(Job job) {
    // Jobs without a column are never recorded, so row and run_ended find no run for them and
    // return at once.
    if (!ledger_column(job)) return;
    {
        std::lock_guard lock(mutex_);
        // Forgets any run still open for the job first: if the new row cannot be written, the
        // job's rows and end are dropped rather than added to the old run.
        open_runs_.erase(job);
    }
    if (!store_ready()) return;
    long long run = 0;
    store_.with_connection([&](sqlite3* db) {
        Statement insert(db, "INSERT INTO ledger_runs(job, started) VALUES(?1, ?2)");
        insert.bind(1, job_code(job)).bind(2, static_cast<long long>(std::time(nullptr)));
        if (insert.step() != SQLITE_DONE) {
            log::error("ledger", std::string("cannot start a run row: ") + sqlite3_errmsg(db));
            return false;
        }
        run = sqlite3_last_insert_rowid(db);
        return true;
    });
    // run stays 0 unless the insert succeeded, and then no open run is kept for the job.
    if (run == 0) return;
    std::lock_guard lock(mutex_);
    open_runs_[job] = run;
}

void Ledger::row(const RowTally& tally) {
    long long run = 0;
    {
        std::lock_guard lock(mutex_);
        const auto found = open_runs_.find(tally.job);
        // Rows of a job without an open run are dropped.
        if (found == open_runs_.end()) return;
        run = found->second;
    }
    // No reply is no verdict: such an item is tried, never won.
    const long long beans = tally.answered ? tally.beans : 0;
    const std::time_t now = std::time(nullptr);
    const std::string day = ShopStore::local_day(now);
    // Items without an id get one unique to the run and row: run 42, row 7 gives "#42-7".
    const std::string item = tally.item_id.empty()
                                 ? "#" + std::to_string(run) + "-" + std::to_string(tally.row)
                                 : std::string(tally.item_id);
    const std::string_view job = job_code(tally.job);
    store_.with_connection([&](sqlite3* db) {
        // The tried count and the item's beans are written in one transaction, so a failure leaves
        // neither.
        return in_transaction(db, [&] {
            Statement tried(db, "UPDATE ledger_runs SET tried = tried + 1 WHERE id = ?1");
            if (tried.bind(1, run).step() != SQLITE_DONE) return false;
            // Tried but won nothing: only the tried count changes.
            if (beans <= 0) return true;
            Statement earlier(db,
                              "SELECT run, beans FROM ledger_items "
                              "WHERE job = ?1 AND item = ?2 AND day = ?3");
            earlier.bind(1, job).bind(2, item).bind(3, day);
            const int found = earlier.step();
            if (found != SQLITE_ROW && found != SQLITE_DONE) return false;
            // 0 when the item has no entry for this job and day yet.
            const long long earlier_run = found == SQLITE_ROW ? earlier.integer(0) : 0;
            // Counted already (a resumed run meeting the item again): the
            // larger answer stands, in the run that got it.
            if (found == SQLITE_ROW && earlier.integer(1) >= beans) return true;
            // INSERT OR REPLACE lets this entry take the place of the day's earlier, smaller one
            // for the item, moving it to this run.
            Statement put(db,
                          "INSERT OR REPLACE INTO ledger_items(job, item, day, run, beans, time) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
            put.bind(1, job).bind(2, item).bind(3, day).bind(4, run).bind(5, beans).bind(
                6, static_cast<long long>(now));
            if (put.step() != SQLITE_DONE) return false;
            // Both runs' totals are summed again from their items: if run 5 had the item at 3
            // beans and run 9 now gets 5, run 5 drops by 3 and run 9 rises by 5.
            Statement sum(db,
                          "UPDATE ledger_runs SET beans = (SELECT coalesce(sum(beans), 0) "
                          "FROM ledger_items WHERE run = ledger_runs.id) WHERE id IN (?1, ?2)");
            return sum.bind(1, run).bind(2, earlier_run).step() == SQLITE_DONE;
        });
    });
}

void Ledger::run_ended(Job job, const RunEnd& end) {
    long long run = 0;
    std::function<void()> wanted;
    {
        std::lock_guard lock(mutex_);
        const auto found = open_runs_.find(job);
        if (found == open_runs_.end()) return;
        run = found->second;
        // The run leaves open_runs_ before its row is closed, so a later row for the job is
        // dropped even if the close fails.
        open_runs_.erase(found);
        // The callback is copied under the lock and called only after the lock is released and the
        // store work is done, so it may call back into the ledger.
        wanted = balance_wanted_;
    }
    long long beans = 0;
    store_.with_connection([&](sqlite3* db) {
        Statement close(db,
                        "UPDATE ledger_runs SET ended = ?2, end_code = ?3, finished = 1 "
                        "WHERE id = ?1 RETURNING beans");
        close.bind(1, run)
            .bind(2, static_cast<long long>(std::time(nullptr)))
            .bind(3, end_code(end.kind));
        // RETURNING gives one row with the run's bean total and then DONE; a run id with no row
        // gives DONE at once, and beans stays 0.
        int rc = close.step();
        if (rc == SQLITE_ROW) {
            beans = close.integer(0);
            rc = close.step();
        }
        if (rc != SQLITE_DONE)
            log::error("ledger", std::string("cannot end a run row: ") + sqlite3_errmsg(db));
        return rc == SQLITE_DONE;
    });
    // The balance is asked for again only after a run that won beans, and only when a callback is
    // set.
    if (beans > 0 && wanted) wanted();
}

void Ledger::set_balance_wanted(std::function<void()> wanted) {
    std::lock_guard lock(mutex_);
    balance_wanted_ = std::move(wanted);
}

bool Ledger::record_balance_text(std::string_view balance_text, std::time_t at) {
    const auto value = balance_value(balance_text);
    // Text that is not a whole number is not kept and gives false.
    return value && record_balance(*value, at);
}

bool Ledger::write_balance(long long balance, std::time_t at) {
    return store_.with_connection([&](sqlite3* db) {
        Statement insert(db, "INSERT INTO ledger_balances(time, balance) VALUES(?1, ?2)");
        insert.bind(1, static_cast<long long>(at)).bind(2, balance);
        return insert.step() == SQLITE_DONE;
    });
}

bool Ledger::record_balance(long long balance, std::time_t at) {
    if (store_.is_open()) return write_balance(balance, at);
    // A closed store that the login did not leave for later takes no write.
    if (!session_.store_deferred.load()) return false;
    // The login left the store for later (the window keeps its memory low
    // until a run needs it): open it for this one write only.
    ShopStore brief(store_.directory());
    // The brief store is opened on the same directory with the same notice handler and lives only
    // for this call; the write goes through a second Ledger built on it.
    brief.set_notice_handler(store_.notice_handler());
    if (!brief.open_store(session_.account_name())) return false;
    Ledger writer(brief, session_);
    return writer.write_balance(balance, at);
}

// Relies on mktime normalizing: a tm_mday of 1 less 1 becomes the last day of the month before,
// and a negative days_back gives a later day, so -1 is the next midnight. tm_isdst -1 lets mktime
// decide whether summer time holds at that midnight.
std::time_t Ledger::day_start(std::time_t now, int days_back) {
    std::tm local{};
    ::localtime_r(&now, &local);
    local.tm_mday -= days_back;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::vector<LedgerDay> Ledger::days(int count, std::time_t now) const {
    std::vector<LedgerDay> out;
    if (count <= 0) return out;
    std::map<std::string, std::size_t> index;
    // Entries go oldest first: with count 3, back runs 2, 1, 0 and now's day comes last; index
    // maps each day string to its place in out.
    for (int back = count - 1; back >= 0; --back) {
        LedgerDay day;
        // Noon, clear of any change of summer time at midnight.
        day.day = ShopStore::local_day(day_start(now, back) + 12 * 3600);
        index[day.day] = out.size();
        out.push_back(std::move(day));
    }
    // first is the oldest day's midnight and after is the midnight that follows now's day;
    // together they bound the runs by start time.
    const std::time_t first = day_start(now, count - 1);
    const std::time_t after = day_start(now, -1);
    const bool read = store_.with_connection([&](sqlite3* db) {
        Statement beans(db,
                        "SELECT day, job, sum(beans) FROM ledger_items "
                        "WHERE day >= ?1 AND day <= ?2 GROUP BY day, job");
        beans.bind(1, out.front().day).bind(2, out.back().day);
        int rc = 0;
        while ((rc = beans.step()) == SQLITE_ROW) {
            const auto at = index.find(beans.text(0));
            const auto column = column_of_code(beans.text(1));
            if (at != index.end() && column)
                out[at->second].beans[static_cast<int>(*column)] += beans.integer(2);
        }
        if (rc != SQLITE_DONE) return false;
        // Runs are counted under the local day of their start, so a run that crosses midnight
        // counts for the day it began.
        Statement runs(db,
                       "SELECT started, job FROM ledger_runs WHERE started >= ?1 AND started < ?2");
        runs.bind(1, static_cast<long long>(first)).bind(2, static_cast<long long>(after));
        while ((rc = runs.step()) == SQLITE_ROW) {
            const auto at =
                index.find(ShopStore::local_day(static_cast<std::time_t>(runs.integer(0))));
            const auto column = column_of_code(runs.text(1));
            if (at != index.end() && column) ++out[at->second].runs[static_cast<int>(*column)];
        }
        return rc == SQLITE_DONE;
    });
    // Any failed read gives no days at all, not a partial table.
    if (!read) return {};
    // The balance at each day's end: the last reading up to then.
    const std::vector<BalanceReading> readings = balances_since(first);
    std::size_t next = 0;
    std::optional<long long> balance;
    for (int back = count - 1, i = 0; back >= 0; --back, ++i) {
        // end is the next day's midnight. Readings before it are taken in order, the balance
        // carries over days without a reading, and read_today is set only by a reading at or after
        // this day's own midnight.
        const std::time_t end = day_start(now, back - 1);
        while (next < readings.size() && readings[next].time < end) {
            balance = readings[next].balance;
            if (readings[next].time >= day_start(now, back)) out[i].read_today = true;
            ++next;
        }
        out[i].balance = balance;
    }
    return out;
}

// Unfinished runs read as ended 0 with an empty end code, through coalesce; rows read before a
// failed step stay in the result.
std::vector<LedgerRun> Ledger::last_runs(int limit) const {
    std::vector<LedgerRun> out;
    store_.with_connection([&](sqlite3* db) {
        Statement runs(db,
                       "SELECT id, job, started, coalesce(ended, 0), coalesce(end_code, ''), "
                       "tried, beans, finished FROM ledger_runs ORDER BY id DESC LIMIT ?1");
        runs.bind(1, static_cast<long long>(limit));
        int rc = 0;
        while ((rc = runs.step()) == SQLITE_ROW) {
            LedgerRun run;
            run.id = runs.integer(0);
            run.job = runs.text(1);
            run.started = static_cast<std::time_t>(runs.integer(2));
            run.ended = static_cast<std::time_t>(runs.integer(3));
            run.end_code = runs.text(4);
            run.tried = runs.integer(5);
            run.beans = runs.integer(6);
            run.finished = runs.integer(7) != 0;
            out.push_back(std::move(run));
        }
        return rc == SQLITE_DONE;
    });
    return out;
}

std::vector<BalanceReading> Ledger::balances_since(std::time_t since) const {
    std::vector<BalanceReading> out;
    store_.with_connection([&](sqlite3* db) {
        // Ties in time go to the larger rowid, so of two readings in one second the one written
        // last counts.
        Statement before(db,
                         "SELECT time, balance FROM ledger_balances WHERE time < ?1 "
                         "ORDER BY time DESC, rowid DESC LIMIT 1");
        before.bind(1, static_cast<long long>(since));
        int rc = before.step();
        // A failed first query gives an empty result.
        if (rc == SQLITE_ROW)
            out.push_back({static_cast<std::time_t>(before.integer(0)), before.integer(1)});
        else if (rc != SQLITE_DONE)
            return false;
        Statement readings(db,
                           "SELECT time, balance FROM ledger_balances WHERE time >= ?1 "
                           "ORDER BY time, rowid");
        readings.bind(1, static_cast<long long>(since));
        while ((rc = readings.step()) == SQLITE_ROW)
            out.push_back({static_cast<std::time_t>(readings.integer(0)), readings.integer(1)});
        return rc == SQLITE_DONE;
    });
    return out;
}

// Day strings are compared as text, which works because "YYYY-MM-DD" sorts like the date; a failed
// read gives 0.
long long Ledger::beans_between(const std::string& first_day, const std::string& last_day) const {
    long long beans = 0;
    store_.with_connection([&](sqlite3* db) {
        Statement sum(
            db, "SELECT coalesce(sum(beans), 0) FROM ledger_items WHERE day >= ?1 AND day <= ?2");
        sum.bind(1, first_day).bind(2, last_day);
        if (sum.step() != SQLITE_ROW) return false;
        beans = sum.integer(0);
        return true;
    });
    return beans;
}

}  // namespace beanpod::app
