#pragma once
// The login panel: the window's view of login::LoginFlow (login/login_flow.h),
// which holds every rule of the login. The panel passes the user's actions
// to the flow and shows what the flow reports on the controls that
// build_login_panel made.
//
// The flow's requests run on a worker thread, one at a time; their outcome
// comes back to the GUI thread, which alone touches widgets. Pictures are
// decoded and scaled on the worker, so that a large one never holds up the
// window. Enter in the account, password or captcha box, or on the focused
// 登陆 button, logs in; the button is disabled while a request is out.

#include <QDeadlineTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <memory>

#include "login/login_flow.h"
#include "login_panel_view.h"

class QThread;
class QTimer;

namespace beanpod::app {
class AppContext;
}

namespace beanpod::gui {

class LedgerView;

class MainWindow;

class LoginPanel final : public QObject, private login::LoginView {
    Q_OBJECT
public:
    // Connects the window's login controls and fills the window's session
    // hooks (session check, logout, restore). Owned by the window.
    explicit LoginPanel(MainWindow& window);
    ~LoginPanel() override;

    login::LoginState panel_state() const { return flow_->state(); }
    login::LoginFlow& flow() { return *flow_; }

    // Puts the stored session back (logged in) or prepares the password login.
    void restore_session() { flow_->start(); }
    // The user's logout.
    void logout() { flow_->logout(); }

    // A request is running or waiting.
    bool busy() const { return flow_->busy(); }
    // Whether the request in hand (if any) has ended by `deadline`.
    bool request_ends_by(QDeadlineTimer deadline) const;

signals:
    // Every request's result has been applied and none waits.
    void idle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // login::LoginView
    void show_state(login::LoginState state) override;
    void show_status(const Text& text) override;
    void show_pending(bool pending) override;
    void show_account_name(const Text& caption) override;
    void show_balance(const Text& caption) override;
    void show_picture(login::PictureKind kind, const login::Picture& picture) override;
    void set_box(login::LoginBox box, const Text& text) override;
    void set_polling(bool polling) override;
    std::any prepare_picture(login::PictureKind kind, const Bytes& bytes) const override;

    void run_request(std::function<void()> work, std::function<void()> done);
    void press_login();
    void open_ledger();

    app::AppContext& context_;
    const LoginControls controls_;
    QTimer* qr_timer_;
    // Fixed box sizes, read by the worker when it scales a picture.
    const QSize qr_size_;
    const QSize captcha_size_;
    const QSize avatar_size_;
    QThread* worker_ = nullptr;
    std::unique_ptr<login::LoginFlow> flow_;
    QWidget* window_ = nullptr;
    // The bean ledger's window, made when first opened.
    QPointer<LedgerView> ledger_view_;

public:
    // The bean ledger's window while it is open; null otherwise.
    LedgerView* ledger_view() const;
};

}  // namespace beanpod::gui
