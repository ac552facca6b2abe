// beanpod: start-up and shut-down of the window.

#include <malloc.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QIcon>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_context.h"
#include "beanpod_build_version.h"
#include "first_paint_report.h"
#include "gui_font.h"
#include "gui_notifier.h"
#include "log/log.h"
#include "login_panel.h"
#include "main_window.h"
#include "message_box.h"
#include "platform/paths.h"
#include "qt_translations.h"
#include "script/time_text.h"
#include "service/maker_service.h"
#include "service/version_gate.h"
#include "single_instance.h"
#include "web/web_request.h"

// GnuTLS is loaded with libraries of libcurl's whose protocols we never use
// (RTMP, LDAP), and by default sets itself up as it loads: its ASN.1 tables,
// random generator and crypto back-ends, over half a megabyte that stays for
// nothing, as every TLS connection of ours goes through OpenSSL. GnuTLS
// leaves this weak function for an application to override; a library that
// does use it still calls gnutls_global_init() itself.
extern "C" __attribute__((visibility("default"))) int _gnutls_global_init_skip() { return 1; }

namespace {

// Answered before Qt starts, so it works where there is no display (a
// package check, a terminal over ssh).
bool answered_version_or_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("beanpod %s\n", BEANPOD_FULL_VERSION);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "usage: beanpod [--version] [--help] [Qt options]\n"
                "The window of beanpod. Settings: $BEANPOD_CONFIG, or config.ini in\n"
                "$XDG_CONFIG_HOME/beanpod/. The same jobs from a terminal: beanpod-cli.\n");
            return true;
        }
    }
    return false;
}

QIcon application_icon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/beanpod/icons/beanpod-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace beanpod;
    if (answered_version_or_help(argc, argv)) return 0;
    // The window runs a few threads, mostly waiting: one heap for all of them
    // instead of an arena per thread, each keeping free pages of its own.
    mallopt(M_ARENA_MAX, 1);
    QApplication application(argc, argv);
    gui::report_first_paint_if_asked();  // for the start-up benchmark
    QApplication::setApplicationName(QStringLiteral("beanpod"));
    QApplication::setApplicationVersion(QStringLiteral(BEANPOD_VERSION));
    // The installed entry's name: the desktop matches the window to its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.beanpod.Beanpod"));
    QApplication::setWindowIcon(application_icon());
    QApplication::setFont(gui::gui_font());
    gui::install_qt_translations();

    gui::GuiNotifier notifier;
    app::AppContext context(notifier);
    // One window per settings file: a second start brings the first to the front.
    gui::SingleInstance instance(QString::fromStdString(context.settings.path()));
    switch (instance.claim()) {
        case gui::SingleInstance::Claim::First:
            break;
        case gui::SingleInstance::Claim::RaisedOther:
            return 0;
        case gui::SingleInstance::Claim::Refused:
            gui::MessageBox::show_message(nullptr, instance.reason(), QStringLiteral("提示信息"));
            return 1;
    }
    script::set_24_hour_locale(context.settings.clock_24_hour());
    // The diagnostic log stays off unless [日志] level names a level; it then
    // goes to beanpod.log in the data folder.
    const log::Level log_level =
        log::level_from_text(context.settings.read_value("\xC8\xD5\xD6\xBE", "level"));
    if (log_level != log::Level::off &&
        platform::make_directories(platform::data_directory(), 0700) &&
        log::to_file(platform::data_directory() + "/beanpod.log")) {
        log::set_level(log_level);
    }

    // Set up after the log, which decides whether OpenSSL loads its error
    // texts. The transport settings (the extra CA file that trusts a stand-in
    // server, time-outs, the body limit) apply to every request from the
    // first one on, the version check included.
    web::set_transport_config(web::transport_config_from([&](std::string_view key) {
        return context.settings.read_value(settings::Settings::kEndpointSection, key);
    }));

    // The version gate, before any window: a newer version may send the user
    // to the download page instead.
    const service::MakerService maker(service::MakerService::config_from(context.settings));
    if (!service::shows_window(service::run_version_gate(
            maker, notifier, service::download_page_url(context.settings)))) {
        return 0;
    }

    {
        gui::MainWindow window(context, notifier);
        QObject::connect(&instance, &gui::SingleInstance::raise_requested, &window,
                         &gui::MainWindow::raise_window);
        new gui::LoginPanel(window);  // owned by the window; restores the last login
        window.prepare_main_window();
        window.show();
        QApplication::exec();

        // The window is closed and the task asked to stop. A task, a login
        // request or a session check still waiting on a silent server ends
        // with the process instead of keeping an invisible process alive
        // until its time-outs; the settings were written at close.
        const QDeadlineTimer deadline(std::chrono::seconds(3));
        if (!context.tasks.wait(std::chrono::milliseconds(deadline.remainingTime())) ||
            !window.requests_end_by(deadline)) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }
    return 0;
}
