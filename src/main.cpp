// beanpod: start-up and shut-down of the window.

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/app_context.h"
#include "gui_font.h"
#include "gui_notifier.h"
#include "main_window.h"

int main(int argc, char** argv) {
    using namespace beanpod;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("beanpod"));
    QApplication::setApplicationVersion(QStringLiteral(BEANPOD_VERSION));
    QApplication::setFont(gui::gui_font());

    gui::GuiNotifier notifier;
    app::AppContext context(notifier);

    {
        gui::MainWindow window(context, notifier);
        window.prepare_main_window();
        window.show();
        QApplication::exec();

        // The window is closed and the task asked to stop. A task still in a
        // request ends with the process instead of holding the exit up; the
        // settings were written at close.
        if (!context.tasks.wait(std::chrono::seconds(3))) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }
    return 0;
}
