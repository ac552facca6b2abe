// Figures of the bean ledger's window over a year of daily runs of the three
// bean jobs (ten winning items each) and a balance reading a day: the time
// from "open" to the window painted (target under 100 ms), and the size of
// the account's store file that holds it.

#include <stdlib.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "../tests/support/ledger_year.h"
#include "app/app_context.h"
#include "gui_font.h"
#include "gui_notifier.h"
#include "ledger_view.h"

int main(int argc, char** argv) {
    using namespace beanpod;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setFont(gui::gui_font());
    QTemporaryDir sandbox;
    setenv("BEANPOD_CONFIG", (sandbox.path() + "/config.ini").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (sandbox.path() + "/data").toLocal8Bit().constData(), 1);

    gui::GuiNotifier notifier;
    app::AppContext context(notifier);
    context.session.set_account_name("bench");
    context.session.logged_in = true;
    if (!context.store.open_store("bench")) return 1;
    context.session.store_open = true;
    const int days = 365;
    if (!testing::fill_ledger_year(context.store, std::time(nullptr), days)) return 1;
    // As a later start finds it: the log folded into the file.
    context.store.close_store();
    context.session.store_open = false;
    context.session.store_deferred = true;
    const std::string path = context.store.path_for("bench");

    std::vector<double> times;
    for (int round = 0; round < 11; ++round) {
        QElapsedTimer timer;
        timer.start();
        auto* view = new gui::LedgerView(context);
        view->show();
        view->repaint();
        QApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        delete view;
        if (round == 0) {
            std::printf("first open (store opened and checked): %.1f ms\n", times.back());
            times.clear();
        }
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "ledger window over %d days x 3 jobs: open to painted, median %.1f ms, "
        "slowest %.1f ms (target < 100 ms)\n",
        days, times[times.size() / 2], times.back());
    context.store.close_store();
    // A balance read at login while the window keeps the store closed: the
    // store is opened (and checked) for that one write.
    context.session.store_open = false;
    context.session.store_deferred = true;
    QElapsedTimer brief;
    brief.start();
    const bool recorded = context.ledger.record_balance(123456);
    std::printf("balance reading with the store left closed: %.1f ms%s\n",
                double(brief.nsecsElapsed()) / 1e6, recorded ? "" : " (NOT RECORDED)");
    std::printf("store file: %.2f MB (%s)\n",
                double(std::filesystem::file_size(path)) / (1024.0 * 1024.0), path.c_str());
    return 0;
}
