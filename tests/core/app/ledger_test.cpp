#include "app/ledger.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "app/session.h"
#include "app/shop_store.h"
#include "scratch_dir.h"

namespace beanpod::app {
namespace {

namespace fs = std::filesystem;

RowTally answered(Job job, long long row, std::string item, long long beans) {
    return {job, row, std::move(item), true, beans > 0, beans};
}

RowTally unanswered(Job job, long long row, std::string item) {
    return {job, row, std::move(item), false, false, 0};
}

class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_.set_account_name("alice");
        session_.logged_in = true;
        ASSERT_TRUE(store_.open_store("alice"));
    }

    const LedgerDay today() const {
        const auto days = ledger_.days(1);
        EXPECT_EQ(days.size(), 1u);
        return days.empty() ? LedgerDay{} : days.front();
    }

    beanpod::testing::ScratchDir scratch_;
    std::string directory_ = (scratch_.data_home() / "beanpod" / "softinfo").string();
    ShopStore store_{directory_};
    Session session_;
    Ledger ledger_{store_, session_};
};

TEST_F(LedgerTest, RunRowAndDailySumComeFromTheAnsweredRows) {
    ledger_.run_started(Job::Gifts);
    ledger_.row(answered(Job::Gifts, 1, "1000001", 5));
    ledger_.row(answered(Job::Gifts, 2, "1000002", 0));
    // No reply is no verdict: whatever beans it claims never count.
    RowTally silent = unanswered(Job::Gifts, 3, "1000003");
    silent.beans = 50;
    ledger_.row(silent);
    ledger_.row(answered(Job::Gifts, 4, "1000004", 3));
    ledger_.run_ended(Job::Gifts, {EndKind::Stopped, {}, 5});

    ledger_.run_started(Job::SignIn);
    ledger_.row(answered(Job::SignIn, 1, "77", 2));
    ledger_.run_ended(Job::SignIn, {EndKind::Finished, {}, 0});

    // Jobs that never win beans keep no run row.
    ledger_.run_started(Job::Reports);
    ledger_.run_ended(Job::Reports, {});

    const auto runs = ledger_.last_runs(10);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].job, "gifts");
    EXPECT_EQ(runs[1].tried, 4);
    EXPECT_EQ(runs[1].beans, 8);
    EXPECT_TRUE(runs[1].finished);
    EXPECT_EQ(runs[1].end_code, "stopped");
    EXPECT_GE(runs[1].ended, runs[1].started);
    EXPECT_EQ(runs[0].job, "signin");
    EXPECT_EQ(runs[0].beans, 2);

    const LedgerDay day = today();
    EXPECT_EQ(day.beans[static_cast<int>(LedgerColumn::Gifts)], 8);
    EXPECT_EQ(day.beans[static_cast<int>(LedgerColumn::SignIn)], 2);
    EXPECT_EQ(day.beans[static_cast<int>(LedgerColumn::Trials)], 0);
    EXPECT_EQ(day.total_runs(), 2);
    const std::string date = ShopStore::local_day(std::time(nullptr));
    EXPECT_EQ(ledger_.beans_between(date, date), 10);

    // Clearing the shop records leaves the ledger as it was.
    ASSERT_TRUE(store_.clear_records());
    EXPECT_EQ(today().total_beans(), 10);

    // Another account's store has a ledger of its own.
    ShopStore other_store(directory_);
    ASSERT_TRUE(other_store.open_store("bob"));
    Ledger other(other_store, session_);
    EXPECT_TRUE(other.last_runs(10).empty());
    EXPECT_EQ(other.days(1).front().total_beans(), 0);
}

TEST_F(LedgerTest, AResumedRunCountsEachItemOnce) {
    // The first run wins on two shops, then dies without ending.
    ledger_.run_started(Job::Gifts);
    ledger_.row(answered(Job::Gifts, 1, "1000001", 5));
    ledger_.row(answered(Job::Gifts, 2, "1000002", 3));
    ledger_.row(unanswered(Job::Gifts, 3, "1000003"));

    // The resumed run meets the second shop again, then goes on.
    Ledger resumed(store_, session_);
    resumed.run_started(Job::Gifts);
    resumed.row(answered(Job::Gifts, 2, "1000002", 3));
    resumed.row(answered(Job::Gifts, 3, "1000003", 4));
    resumed.row(answered(Job::Gifts, 4, "1000004", 0));
    resumed.run_ended(Job::Gifts, {});

    EXPECT_EQ(today().beans[static_cast<int>(LedgerColumn::Gifts)], 12);
    const auto runs = ledger_.last_runs(2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].beans, 4);
    EXPECT_EQ(runs[0].tried, 3);
    EXPECT_TRUE(runs[0].finished);
    EXPECT_EQ(runs[1].beans, 8);
    EXPECT_EQ(runs[1].tried, 3);
    EXPECT_FALSE(runs[1].finished);
    EXPECT_EQ(runs[1].ended, 0);

    // The same item in another job is another item.
    resumed.run_started(Job::TrialApply);
    resumed.row(answered(Job::TrialApply, 1, "1000002", 1));
    resumed.run_ended(Job::TrialApply, {});
    EXPECT_EQ(today().total_beans(), 13);
}

TEST_F(LedgerTest, BalanceReadingsAndTheBalanceAtEachDaysEnd) {
    const std::time_t now = std::time(nullptr);
    const std::time_t two_days_ago = Ledger::day_start(now, 2) + 3600;
    EXPECT_TRUE(ledger_.record_balance_text("1200", two_days_ago));
    EXPECT_TRUE(ledger_.record_balance_text("1250", now));
    // Only whole numbers are readings: JD's "failed" caption or an empty
    // balance is not.
    for (const char* not_a_balance : {"", "\xB2\xE9\xD1\xAF\xCA\xA7\xB0\xDC", "12a", "1,2"})
        EXPECT_FALSE(ledger_.record_balance_text(not_a_balance, now)) << not_a_balance;

    const auto days = ledger_.days(4, now);
    ASSERT_EQ(days.size(), 4u);
    EXPECT_FALSE(days[0].balance);
    EXPECT_EQ(days[1].balance, 1200);
    EXPECT_TRUE(days[1].read_today);
    EXPECT_EQ(days[2].balance, 1200);  // carried over a day without reading
    EXPECT_FALSE(days[2].read_today);
    EXPECT_EQ(days[3].balance, 1250);

    const auto readings = ledger_.balances_since(Ledger::day_start(now, 1));
    ASSERT_EQ(readings.size(), 2u);  // the one before, where the line starts
    EXPECT_EQ(readings[0].balance, 1200);
    EXPECT_EQ(readings[1].balance, 1250);
}

TEST_F(LedgerTest, ARunThatWonAsksForTheBalanceOnce) {
    int asked = 0;
    ledger_.set_balance_wanted([&] { ++asked; });
    ledger_.run_started(Job::SignIn);
    ledger_.row(answered(Job::SignIn, 1, "1", 0));
    ledger_.run_ended(Job::SignIn, {});
    EXPECT_EQ(asked, 0);
    ledger_.run_started(Job::SignIn);
    ledger_.row(answered(Job::SignIn, 1, "2", 1));
    ledger_.run_ended(Job::SignIn, {});
    EXPECT_EQ(asked, 1);
}

TEST_F(LedgerTest, AStoreLeftForLaterIsOpenedWhereTheLedgerNeedsIt) {
    store_.close_store();
    session_.store_deferred = true;
    // A balance read at login goes in without keeping the store open.
    EXPECT_TRUE(ledger_.record_balance(900));
    EXPECT_FALSE(store_.is_open());
    // A run opens it, as a list run does.
    ledger_.run_started(Job::SignIn);
    EXPECT_TRUE(store_.is_open());
    EXPECT_TRUE(session_.store_open.load());
    ledger_.row(answered(Job::SignIn, 1, "1", 2));
    ledger_.run_ended(Job::SignIn, {});
    EXPECT_EQ(today().balance, 900);
    EXPECT_EQ(today().total_beans(), 2);
}

// Child side: one run whose every row wins a bean, each reported once the
// ledger has taken it. Never returns.
[[noreturn]] void win_until_killed(const std::string& directory, int report_fd) {
    ShopStore store(directory);
    Session session;
    session.set_account_name("crash");
    if (!store.open_store("crash")) _exit(2);
    Ledger ledger(store, session);
    ledger.run_started(Job::Gifts);
    for (int row = 1; row < 1000000; ++row) {
        ledger.row(answered(Job::Gifts, row, std::to_string(1000000 + row), 1));
        if (::write(report_fd, &row, sizeof row) != sizeof row) _exit(3);
    }
    _exit(0);
}

TEST_F(LedgerTest, ARunKilledMidwayStaysUnfinishedAndKeepsEveryWonItem) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        win_until_killed(directory_, fds[1]);
    }
    ::close(fds[1]);
    int reported = 0;
    int row = 0;
    while (reported < 40 && ::read(fds[0], &row, sizeof row) == sizeof row) ++reported;
    ASSERT_EQ(reported, 40) << "the child ended early";
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    while (::read(fds[0], &row, sizeof row) == sizeof row) ++reported;
    ::close(fds[0]);

    ShopStore store(directory_);
    ASSERT_TRUE(store.open_store("crash"));
    Session session;
    const auto runs = Ledger(store, session).last_runs(5);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].finished);
    EXPECT_EQ(runs[0].ended, 0);
    EXPECT_TRUE(runs[0].end_code.empty());
    // Every reported row is in; at most the one in flight at the kill beside.
    EXPECT_GE(runs[0].beans, reported);
    EXPECT_LE(runs[0].beans, reported + 1);
    EXPECT_EQ(runs[0].tried, runs[0].beans);
}

}  // namespace
}  // namespace beanpod::app
