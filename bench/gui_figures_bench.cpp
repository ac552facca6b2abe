// Figures of the window, printed as text (not part of the test suite):
//  - time from process start to the main window shown (offscreen, every
//    endpoint pointed at a closed loopback port);
//  - resident memory of the idle window;
//  - memory and time added by 100,000 rows in a list.
// With --shots DIR it also writes a picture of every tab into DIR.

#include <time.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app_context.h"
#include "gift_tab.h"
#include "gui_font.h"
#include "gui_notifier.h"
#include "list_view.h"
#include "main_window.h"

namespace {

// Milliseconds since the kernel started this process.
double ms_since_process_start() {
    // The whole file is read at once because the command name in parentheses may itself contain
    // spaces or ')', so the parse starts from the last ')'.
    std::ifstream stat("/proc/self/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    // Field 22 (starttime, in clock ticks since boot) counts from the field after ")".
    std::istringstream rest(content.substr(content.rfind(')') + 2));
    std::string field;
    // Skipping ") " leaves the stream at field 3; reading fields 3 to 21 (19 reads) puts the next
    // read on field 22.
    for (int i = 3; i < 22; ++i) rest >> field;
    unsigned long long start_ticks = 0;
    rest >> start_ticks;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double now_ms =
        static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    // Start ticks are divided by the clock rate: at 100 Hz, 250 ticks become 2500 ms after boot,
    // so the start is only known to 10 ms. CLOCK_BOOTTIME is used because it counts from boot, as
    // starttime does.
    return now_ms -
           static_cast<double>(start_ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Gives the VmRSS figure in KiB, or -1 when the line is not found.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Keeps the event loop running for ms milliseconds, each pass capped at 10 ms, so queued layout,
// paint and deletion work is done before a reading is taken.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace beanpod;
    // Read first, so the result shows how much of the start time passed before main.
    const double main_entered_ms = ms_since_process_start();
    // An explicit platform choice from the caller is kept; otherwise offscreen, set before
    // QApplication exists.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QString shots;
    // The bound i + 1 < argc ignores a trailing --shots with no value; a later --shots replaces an
    // earlier one.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--shots") shots = QString::fromLocal8Bit(argv[i + 1]);

    // A settings file of our own whose every host is a closed port.
    const QString sandbox =
        QDir::tempPath() + QStringLiteral("/beanpod-figures-") + QString::number(getpid());
    QDir().mkpath(sandbox);
    setenv("BEANPOD_CONFIG", (sandbox + QStringLiteral("/config.ini")).toLocal8Bit().constData(),
           1);
    setenv("XDG_DATA_HOME", (sandbox + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
    {
        settings::Settings settings(settings::Settings::default_path());
        // Sets each Role value from 0 through MAKER_SITE to the discard port on loopback; the
        // scope ends before the application is built.
        for (int r = 0; r <= static_cast<int>(settings::Role::MAKER_SITE); ++r)
            settings.set_endpoint(static_cast<settings::Role>(r), "127.0.0.1:9");
    }

    const double app_start_ms = ms_since_process_start();
    QApplication application(argc, argv);
    QApplication::setFont(gui::gui_font());
    gui::GuiNotifier notifier;
    app::AppContext context(notifier);
    const double window_start_ms = ms_since_process_start();
    gui::MainWindow window(context, notifier);
    window.prepare_main_window();
    const double window_built_ms = ms_since_process_start();
    window.show();
    // Waits until the platform window exists and is exposed; the extra pass after it delivers the
    // paint that the expose queued.
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QApplication::processEvents();
    QApplication::processEvents();
    const double shown_ms = ms_since_process_start();
    std::printf(
        "start to window shown: %.1f ms (process clock resolution %ld Hz; %.1f ms of it before "
        "main)\n",
        shown_ms, sysconf(_SC_CLK_TCK), main_entered_ms);

    std::printf(
        "  application and context %.1f ms, window built %.1f ms, shown and painted %.1f ms\n",
        window_start_ms - app_start_ms, window_built_ms - window_start_ms,
        shown_ms - window_built_ms);

    // Half a second of settling before memory is read, so start-up work still queued is not
    // counted.
    settle(500);
    const long idle_kib = resident_kib();
    std::printf("resident memory, idle window: %.1f MiB\n", static_cast<double>(idle_kib) / 1024.0);

    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        // Each tab gets 50 ms to lay out and paint before it is grabbed as tabN.png; the first tab
        // is selected again afterwards for the list figures.
        for (int tab = 0; tab < window.tabs()->count(); ++tab) {
            window.tabs()->setCurrentIndex(tab);
            settle(50);
            window.grab().save(shots + QStringLiteral("/tab%1.png").arg(tab));
        }
        window.tabs()->setCurrentIndex(0);
    }

    auto& list = window.gift_tab()->gift_list();
    // Rows are built before the timer starts, so fill_ms covers only appending, event processing
    // and painting.
    std::vector<std::vector<Text>> rows;
    rows.reserve(100000);
    for (int i = 1; i <= 100000; ++i)
        rows.push_back({std::to_string(i), std::to_string(1000000 + i),
                        "\xBE\xA9\xB6\xB9\xA1\xBE"
                        "5\xA1\xBF",
                        "\xB5\xC8\xB4\xFD\xC1\xEC\xC8\xA1", "2018-05-12 10:11:12"});
    QElapsedTimer timer;
    timer.start();
    list.append_rows(std::move(rows));
    QApplication::processEvents();
    window.gift_tab()->gift_view()->scrollToBottom();
    // Grabbing forces a paint of the rows at the bottom, so that paint is part of fill_ms.
    window.grab();
    const qint64 fill_ms = timer.elapsed();
    settle(300);
    // Bytes a row is the KiB difference × 1024 / 100000: 9766 KiB added gives about 100 bytes.
    const long full_kib = resident_kib();
    std::printf(
        "100,000 rows: shown and painted at the bottom in %lld ms; memory added %.1f MiB (%.0f "
        "bytes a row)\n",
        static_cast<long long>(fill_ms), static_cast<double>(full_kib - idle_kib) / 1024.0,
        static_cast<double>(full_kib - idle_kib) * 1024.0 / 100000.0);

    // Scrolling through the full list: the longest single step.
    auto* view = window.gift_tab()->gift_view();
    qint64 worst_us = 0;
    QElapsedTimer step;
    // Twenty steps, at rows 0, 5000, …, 95000; repaint paints at once, so each step's time
    // includes its paint.
    for (int row = 0; row < 100000; row += 5000) {
        step.start();
        view->scrollTo(view->model()->index(row, 0));
        view->viewport()->repaint();
        worst_us = std::max(worst_us, step.nsecsElapsed() / 1000);
    }
    std::printf("scroll and repaint at 100,000 rows: worst step %.2f ms\n",
                static_cast<double>(worst_us) / 1000.0);

    // The list is emptied before the window and application go out of scope; only the sandbox is
    // removed, not the shots folder.
    list.clear();
    QApplication::processEvents();
    QDir(sandbox).removeRecursively();
    return 0;
}
