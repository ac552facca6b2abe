#pragma once
// The login panel's behaviour: its three states, the QR login polled by
// "时钟1", the password login with its captcha, the account's avatar, name
// and bean balance, the logout, and the restore of the last login at
// start-up. The controls themselves are made by login_panel_view.
//
// Every request runs on a worker thread; its result comes back to the GUI
// thread, which alone touches widgets and the session's plain fields. One
// request at a time: presses of the panel's controls while one runs are
// ignored (a second login is never sent), a QR tick that finds one running
// is skipped (ticks never nest), and the logout and the restore wait their
// turn.

#include <QImage>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>

#include "login/password_login.h"
#include "text/text.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QThread;
class QTimer;

namespace beanpod::app {
class AppContext;
}

namespace beanpod::gui {

class ClickableLabel;
class MainWindow;

enum class LoginPanelState { AccountLogin, QrLogin, LoggedIn };

class LoginPanel final : public QObject {
    Q_OBJECT
public:
    // Finds the panel's controls on `window`, connects them and fills the
    // window's session hooks (session check, logout, restore). Owned by the window.
    explicit LoginPanel(MainWindow& window);
    ~LoginPanel() override;

    LoginPanelState panel_state() const { return state_; }
    void set_panel_state(LoginPanelState state);

    // Puts the stored session back (logged in) or prepares the password login.
    void restore_session();
    // The logout: JD's side, the stored cookies emptied, fresh login page
    // values, the account-login state with empty boxes.
    void logout();

    // A request is running or waiting.
    bool busy() const { return worker_ != nullptr || !queue_.empty(); }

signals:
    // Every request's result has been applied and none waits.
    void idle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Job {
        std::function<void()> work;  // worker thread
        std::function<void()> done;  // GUI thread, after work
    };
    template <typename Result>
    void submit(std::function<Result()> work, std::function<void(Result&)> done);
    void pump();

    void on_qr_radio_clicked();
    void on_account_radio_clicked();
    void on_qr_tick();
    void on_password_focus();
    void on_captcha_pressed();
    void on_login_clicked();
    void on_refresh_pressed();
    void on_logout_clicked();

    // Fetches a new QR code, shows it and sets the token; starts "时钟1" when
    // `start_timer` and the panel is still polling this code's round.
    void fetch_new_qr_code(bool start_timer);
    void show_account(bool ok, const Text& name, const QImage& avatar);
    void show_balance(bool ok, const Text& balance);
    void apply_login_page(const login::LoginPage& page);

    MainWindow& window_;
    app::AppContext& context_;
    LoginPanelState state_ = LoginPanelState::AccountLogin;
    // Bumped whenever the user changes between the two ways of logging in,
    // so a QR result of an earlier round is dropped.
    int qr_round_ = 0;

    QRadioButton* account_radio_;
    QRadioButton* qr_radio_;
    QLineEdit* account_edit_;
    QLineEdit* password_edit_;
    QLineEdit* captcha_edit_;
    ClickableLabel* captcha_box_;
    QPushButton* login_button_;
    QLabel* qr_box_;
    QLabel* avatar_box_;
    QLabel* name_label_;
    QPushButton* logout_button_;
    QLabel* status_label_;
    QLabel* balance_label_;
    ClickableLabel* refresh_label_;
    QTimer* qr_timer_;

    std::deque<Job> queue_;
    QThread* worker_ = nullptr;
    std::function<void()> current_done_;
};

}  // namespace beanpod::gui
