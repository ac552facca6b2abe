// Longest stall of the GUI event loop while a login panel request waits 3 s
// on a slow jdsim. A zero-interval timer beats whenever the loop is free;
// the longest gap between two beats is the longest time the window could
// not paint or answer. Printed as text, not part of the test suite.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/app_context.h"
#include "clickable_label.h"
#include "gui_notifier.h"
#include "jdsim.h"
#include "login_panel.h"
#include "login_service.h"
#include "main_window.h"
#include "point_settings_at.h"
#include "qr_service.h"

namespace {

using namespace beanpod;

constexpr int kSlowMs = 3000;

struct Figures {
    double longest_stall_ms = 0;
    double waited_ms = 0;
};

// Runs the event loop from `act` until the panel is idle again, timing the
// gaps between beats of a zero-interval timer.
Figures measure(gui::LoginPanel& panel, const std::function<void()>& act) {
    QElapsedTimer clock;
    QTimer beat;
    beat.setInterval(0);
    qint64 last = 0;
    qint64 longest = 0;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    bool seen_busy = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Some requests start a beat after the action (the QR tick).
        if (panel.busy()) {
            seen_busy = true;
        } else if (seen_busy || clock.elapsed() > 200) {
            loop.quit();
        }
    });
    clock.start();
    beat.start();
    act();
    const qint64 act_end = clock.nsecsElapsed();
    longest = std::max(longest, act_end - last);  // the handler itself counts
    last = act_end;
    poll.start();
    loop.exec();
    return {static_cast<double>(longest) / 1e6, static_cast<double>(clock.nsecsElapsed()) / 1e6};
}

jdsim::ScriptedReply slow(std::string body) {
    jdsim::ScriptedReply reply;
    reply.body = std::move(body);
    reply.delay = std::chrono::milliseconds(kSlowMs);
    return reply;
}

void print(const char* what, const Figures& f) {
    std::printf("%-40s longest stall %7.2f ms   (request waited %7.1f ms)\n", what, f.longest_stall_ms, f.waited_ms);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir sandbox;
    setenv("BEANPOD_CONFIG", (sandbox.path() + "/config.ini").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (sandbox.path() + "/data").toLocal8Bit().constData(), 1);

    jdsim::JdSim sim;
    jdsim::LoginService login(sim);
    jdsim::QrService qr(sim, login);
    gui::GuiNotifier notifier;
    app::AppContext context(notifier);
    jdsim::point_settings_at(sim, context.settings);

    gui::MainWindow window(context, notifier);
    auto* panel = new gui::LoginPanel(window);
    window.show();

    std::printf("login panel: GUI event loop while one request waits %d ms on jdsim\n", kSlowMs);
    sim.script("GET", "/new/login.aspx", slow("<input name=\"uuid\" value=\"u\"/>"));
    print("start-up restore (login page)", measure(*panel, [&] { window.prepare_main_window(); }));
    sim.clear_scripts();

    sim.script("POST", "/uc/loginService", slow("({\"pwd\":\"x\"})"));
    window.findChild<QLineEdit*>(QStringLiteral("编辑框_帐号"))->setText(QStringLiteral("beanpod_user"));
    window.findChild<QLineEdit*>(QStringLiteral("编辑框_密码"))->setText(QStringLiteral("wrong"));
    auto* button = window.findChild<QPushButton*>(QStringLiteral("按钮_登陆"));
    print("password login", measure(*panel, [&] { button->click(); }));
    sim.clear_scripts();

    sim.script("GET", "/show", slow("not a picture"));
    auto* qr_radio = window.findChild<QRadioButton*>(QStringLiteral("单选框_扫码登陆"));
    print("QR code picture", measure(*panel, [&] { qr_radio->click(); }));
    sim.clear_scripts();

    // A code of jdsim's own (its token set), so that the tick polls its state.
    window.findChild<QRadioButton*>(QStringLiteral("单选框_账号登陆"))->click();
    measure(*panel, [&] { qr_radio->click(); });
    sim.script("GET", "/check", slow("jQuery1({\"code\" : 201})"));
    QTimer* timer = window.qr_timer();
    print("QR state poll (one tick)", measure(*panel, [&] {
              // One tick at once, then the normal period again.
              QObject::connect(
                  timer, &QTimer::timeout, timer, [timer] { timer->start(1000); }, Qt::SingleShotConnection);
              timer->start(0);
          }));
    window.findChild<QRadioButton*>(QStringLiteral("单选框_账号登陆"))->click();
    sim.clear_scripts();

    sim.script("GET", "/2014/data/account/profile.action", slow("jQuery1({\"jingdou\":5,\"x\":1})"));
    auto* refresh = window.findChild<gui::ClickableLabel*>(QStringLiteral("标签_京豆刷新"));
    print("bean balance refresh", measure(*panel, [&] { emit refresh->left_pressed(); }));
    return 0;
}
