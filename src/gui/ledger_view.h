#pragma once
// The bean ledger's window, opened from the login panel's "账本" link: the
// beans won per day of the last 30 days as bars per job, the balance over
// the same days as a line, and a table of the last runs. Drawn with
// QPainter in the window's palette; everything it shows is read from the
// ledger in a few queries when it opens or is told to reload.

#include <QWidget>
#include <vector>

#include "app/ledger.h"

class QLabel;
class QTableWidget;

namespace beanpod::app {
class AppContext;
}

namespace beanpod::gui {

class LedgerChart;

class LedgerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDays = 30;
    static constexpr int kRuns = 50;

    LedgerView(app::AppContext& context, QWidget* parent = nullptr);

    // Reads the ledger again (opening the account's store when the login
    // left it for later) and repaints.
    void reload();

    // What is shown, for tests.
    const std::vector<app::LedgerDay>& days() const { return days_; }
    const std::vector<app::BalanceReading>& balances() const { return balances_; }
    const std::vector<app::LedgerRun>& runs() const { return runs_; }
    QTableWidget* runs_table() const { return table_; }

private:
    app::AppContext& context_;
    std::vector<app::LedgerDay> days_;
    std::vector<app::BalanceReading> balances_;
    std::vector<app::LedgerRun> runs_;
    LedgerChart* chart_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableWidget* table_ = nullptr;
};

}  // namespace beanpod::gui
