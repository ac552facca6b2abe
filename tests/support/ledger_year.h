/*
 * Fills a store with many days of ledger data for tests to check against. fill_ledger_year
 * prepares three insert statements, for runs, items and balances, and walks from the oldest day to
 * today. For each day it inserts three runs, ten items per run linked by the run's rowid, and then
 * one balance. The first failed step stops the loop, and nothing is committed unless every insert
 * succeeded. ledger_year_beans and ledger_year_balance let a test compute the expected numbers
 * itself.
 */
#pragma once
// A ledger of many days for the view's test and benchmark: every day one
// finished run of each bean job, each winning on ten items, and a balance
// read after the runs. Written straight into the store's tables in one
// transaction, days back from `now`.

#include <sqlite3.h>

#include <ctime>
#include <string>

#include "app/ledger.h"
#include "app/shop_store.h"

namespace beanpod::testing {

// The number of items in each run; the run's bean total is the sum of its items.
inline constexpr int kLedgerItemsPerRun = 10;

// Beans of item `k` of job column `job` on the day `back` days ago.
inline long long ledger_year_beans(int back, int job, int k) { return 1 + (back + job + k) % 5; }

// The balance drops by 7 for each day back: today 100000, 30 days back 99790.
inline long long ledger_year_balance(int back) { return 100000 - 7LL * back; }

// Returns false and rolls back when any prepare, insert or the commit fails.
inline bool fill_ledger_year(app::ShopStore& store, std::time_t now, int days) {
    static const char* const kJobs[] = {"gifts", "signin", "trials_apply"};
    return store.with_connection([&](sqlite3* db) {
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        sqlite3_stmt* run = nullptr;
        sqlite3_stmt* item = nullptr;
        sqlite3_stmt* balance = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO ledger_runs(job, started, ended, end_code, tried, beans, "
                           "finished) VALUES(?1, ?2, ?3, 'finished', 100, ?4, 1)",
                           -1, &run, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO ledger_items(job, item, day, run, beans, time) "
                           "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                           -1, &item, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO ledger_balances(time, balance) VALUES(?1, ?2)", -1,
                           &balance, nullptr);
        // A failed prepare skips the loop; finalize accepts null, so the cleanup below still runs.
        bool ok = run && item && balance;
        // Going from oldest to newest makes rowids grow with time.
        for (int back = days - 1; ok && back >= 0; --back) {
            const std::time_t start = app::Ledger::day_start(now, back) + 9 * 3600;
            const std::string day = app::ShopStore::local_day(start);
            for (int job = 0; ok && job < 3; ++job) {
                long long beans = 0;
                // For back 0 and job 0, items k = 0..9 give 1,2,3,4,5,1,2,3,4,5, so the run holds
                // 30 beans.
                for (int k = 0; k < kLedgerItemsPerRun; ++k)
                    beans += ledger_year_beans(back, job, k);
                // Jobs start half an hour apart, each run lasts 600 seconds, and its items are 10
                // seconds apart.
                const std::time_t at = start + job * 1800;
                sqlite3_bind_text(run, 1, kJobs[job], -1, SQLITE_STATIC);
                sqlite3_bind_int64(run, 2, at);
                sqlite3_bind_int64(run, 3, at + 600);
                sqlite3_bind_int64(run, 4, beans);
                ok = sqlite3_step(run) == SQLITE_DONE;
                sqlite3_reset(run);
                // The rowid of the run just inserted; reset does not change it. Items use it as
                // their run.
                const long long run_id = sqlite3_last_insert_rowid(db);
                for (int k = 0; ok && k < kLedgerItemsPerRun; ++k) {
                    // The same ten item ids are used for every day and job.
                    const std::string id = std::to_string(1000000 + k);
                    sqlite3_bind_text(item, 1, kJobs[job], -1, SQLITE_STATIC);
                    // The id and day strings change every iteration, so SQLite keeps its own copy;
                    // the job names are static.
                    sqlite3_bind_text(item, 2, id.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(item, 3, day.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_int64(item, 4, run_id);
                    sqlite3_bind_int64(item, 5, ledger_year_beans(back, job, k));
                    sqlite3_bind_int64(item, 6, at + 10 * k);
                    ok = sqlite3_step(item) == SQLITE_DONE;
                    sqlite3_reset(item);
                }
            }
            // Three hours after the first run starts, so after all three runs have ended.
            sqlite3_bind_int64(balance, 1, start + 3 * 3600);
            sqlite3_bind_int64(balance, 2, ledger_year_balance(back));
            ok = ok && sqlite3_step(balance) == SQLITE_DONE;
            sqlite3_reset(balance);
        }
        sqlite3_finalize(run);
        sqlite3_finalize(item);
        sqlite3_finalize(balance);
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return ok;
    });
}

}  // namespace beanpod::testing
