#pragma once
// For the login panel's GUI tests: a jdsim with JD's passport and QR
// login, the window's settings pointed at it, and the panel on the window.

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "gbk_text.h"
#include "gui_test_support.h"
#include "hang_up_listener.h"
#include "jd_replies.h"
#include "jdsim.h"
#include "login_panel.h"
#include "login_service.h"
#include "point_settings_at.h"
#include "qr_service.h"

namespace beanpod::gui::testing {

using beanpod::testing::reply_with;

class LoginPanelTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        jdsim::point_settings_at(sim, context_->settings);
        // The panel removes every space before sending, so JD's password has none.
        auto account = login.account();
        account.password = "s3cretpass";
        login.set_account(account);
    }

    void TearDown() override {
        panel_ = nullptr;
        GuiTest::TearDown();
    }

    // A shown window with its panel, after the start-up restore has finished.
    MainWindow& start() {
        MainWindow& window = make_window();
        panel_ = new LoginPanel(window);
        window.prepare_main_window();
        window.show();
        EXPECT_TRUE(settle());
        return window;
    }

    // Waits until the panel has no request out or waiting.
    bool settle() {
        return wait_until([&] { return !panel_->busy(); });
    }

    Text open_session_cookies() { return beanpod::testing::open_session_cookies(login); }

    QString text_of(const char* name) { return find<QLineEdit>(QString::fromUtf8(name))->text(); }
    QString status() { return find<QLabel>("标签_登陆状态")->text(); }
    QString balance() { return find<QLabel>("标签_京豆数量")->text(); }
    bool shown(const char* name) { return !find<QWidget>(QString::fromUtf8(name))->isHidden(); }
    bool has_picture(const char* name) {
        const QLabel* box = find<QLabel>(QString::fromUtf8(name));
        return box && !box->pixmap().isNull();
    }
    QByteArray settings_file() {
        QFile file(QString::fromStdString(context_->settings.path()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    jdsim::JdSim sim;
    jdsim::LoginService login{sim};
    jdsim::QrService qr{sim, login};
    LoginPanel* panel_ = nullptr;  // owned by the window
};

}  // namespace beanpod::gui::testing
