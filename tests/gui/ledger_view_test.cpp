// The bean ledger's window: reached from the login panel once logged in,
// fed by the balance readings of the login against the stand-in server, and
// drawn over a year of daily runs.

#include <QTableWidget>

#include "ledger_view.h"
#include "ledger_year.h"
#include "login_test_support.h"

namespace beanpod::gui {
namespace {

using testing::wait_until;

class LedgerViewTest : public testing::LoginPanelTest {};

TEST_F(LedgerViewTest, TheLinkOpensTheLedgerWithTheBalancesRead) {
    context_->settings.write("cookies", open_session_cookies());
    start();
    ASSERT_TRUE(shown("标签_京豆账本"));
    // The window keeps the store closed until it is needed; the balance
    // read at the restore is in the ledger all the same.
    EXPECT_FALSE(context_->store.is_open());

    auto account = login.account();
    account.beans = "1300";
    login.set_account(account);
    QTest::mouseClick(find<QLabel>("标签_京豆刷新"), Qt::LeftButton);
    ASSERT_TRUE(settle());

    QTest::mouseClick(find<QLabel>("标签_京豆账本"), Qt::LeftButton);
    LedgerView* view = panel_->ledger_view();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    ASSERT_EQ(view->days().size(), static_cast<std::size_t>(LedgerView::kDays));
    EXPECT_EQ(view->days().back().balance, 1300);
    ASSERT_EQ(view->balances().size(), 2u);
    EXPECT_EQ(view->balances()[0].balance, 1234);
    EXPECT_EQ(view->runs_table()->rowCount(), 0);

    // A later reading reaches the open view by itself.
    account.beans = "1310";
    login.set_account(account);
    QTest::mouseClick(find<QLabel>("标签_京豆刷新"), Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_EQ(view->days().back().balance, 1310);

    // Logged out, the link goes and the ledger closes.
    find<QPushButton>("按钮_退出")->click();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(shown("标签_京豆账本"));
    EXPECT_TRUE(wait_until([&] { return !panel_->ledger_view() || !view->isVisible(); }));
}

TEST_F(LedgerViewTest, AYearOfDailyRunsOpensWithTheLastThirtyDays) {
    context_->session.set_account_name("year");
    context_->session.logged_in = true;
    ASSERT_TRUE(context_->store.open_store("year"));
    context_->session.store_open = true;
    const std::time_t now = std::time(nullptr);
    ASSERT_TRUE(beanpod::testing::fill_ledger_year(context_->store, now, 365));

    LedgerView view(*context_);
    view.show();
    ASSERT_EQ(view.days().size(), static_cast<std::size_t>(LedgerView::kDays));
    for (int i = 0; i < LedgerView::kDays; ++i) {
        const int back = LedgerView::kDays - 1 - i;
        const app::LedgerDay& day = view.days()[static_cast<std::size_t>(i)];
        for (int job = 0; job < app::kLedgerColumns; ++job) {
            long long beans = 0;
            for (int k = 0; k < beanpod::testing::kLedgerItemsPerRun; ++k)
                beans += beanpod::testing::ledger_year_beans(back, job, k);
            EXPECT_EQ(day.beans[job], beans) << day.day << " job " << job;
            EXPECT_EQ(day.runs[job], 1) << day.day;
        }
        EXPECT_EQ(day.balance, beanpod::testing::ledger_year_balance(back)) << day.day;
    }
    // The line starts at the reading before the thirty days.
    EXPECT_EQ(view.balances().front().balance,
              beanpod::testing::ledger_year_balance(LedgerView::kDays));
    QTableWidget* table = view.runs_table();
    ASSERT_EQ(table->rowCount(), LedgerView::kRuns);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("试用"));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("完成"));
    // Drawn without fault, and not blank.
    const QImage shot = view.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_NE(shot.pixel(shot.width() / 2, 120), shot.pixel(2, 2));
}

}  // namespace
}  // namespace beanpod::gui
