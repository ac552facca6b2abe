#pragma once
// Shared by the GUI tests: one QApplication per process, a fresh MainWindow
// per test over its own settings file and data directory, dialogs recorded
// instead of shown, and a polling wait.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/app_context.h"
#include "file_dialog.h"
#include "gui_font.h"
#include "gui_notifier.h"
#include "main_window.h"
#include "message_box.h"
#include "open_in_browser.h"
#include "wait_until.h"

namespace beanpod::gui::testing {

inline void ensure_application() {
    if (QApplication::instance()) return;
    // Headless unless a run asks for a platform of its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "beanpod-gui-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: a QApplication torn down among the other statics at
    // exit outlives parts of Qt it still uses.
    new QApplication(argc, argv);
    QApplication::setFont(gui_font());
}

// Processes events until `done` holds; false after `limit_ms`.
inline bool wait_until(const std::function<bool()>& done,
                       int limit_ms = static_cast<int>(::beanpod::testing::kWaitLimit.count())) {
    return ::beanpod::testing::wait_until(done, std::chrono::milliseconds(limit_ms), [] {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    });
}

// The text a label shows its reader, as Qt's accessibility reads it: a text
// the label takes for rich text comes out rendered (tags gone), a plain one
// as it is.
inline QString shown_text(QLabel* label) {
    QAccessibleInterface* read = label ? QAccessible::queryAccessibleInterface(label) : nullptr;
    return read ? read->text(QAccessible::Name) : QString();
}

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_application();
        ASSERT_TRUE(sandbox_.isValid());
        setenv("BEANPOD_CONFIG", (sandbox_.path() + "/config.ini").toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", (sandbox_.path() + "/data").toLocal8Bit().constData(), 1);
        MessageBox::set_recording(true);
        MessageBox::clear_shown();
        FileDialog::set_recording(true);
        record_browser_opens(true);
        clear_opened_urls();
        notifier_ = std::make_unique<GuiNotifier>();
        context_ = std::make_unique<app::AppContext>(*notifier_);
    }

    void TearDown() override {
        window_.reset();
        context_.reset();
        notifier_.reset();
    }

    // Every tab built, so that find() reaches the controls of all of them.
    MainWindow& make_window() {
        window_ = std::make_unique<MainWindow>(*context_, *notifier_);
        window_->build_all_tabs();
        return *window_;
    }

    // A new window over the same settings file, as at the next start.
    MainWindow& restart() {
        window_.reset();
        context_.reset();
        notifier_ = std::make_unique<GuiNotifier>();
        context_ = std::make_unique<app::AppContext>(*notifier_);
        return make_window();
    }

    template <typename T>
    T* find(const QString& name) {
        T* widget = window_->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    QString sandbox_path() const { return sandbox_.path(); }

    QTemporaryDir sandbox_;
    std::unique_ptr<GuiNotifier> notifier_;
    std::unique_ptr<app::AppContext> context_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace beanpod::gui::testing
