#pragma once
// The whole login of one JD account, without a window: the restore of the
// stored login at start-up, the QR login and its polling, the password login
// with its captcha, loading the account after any login, the bean balance,
// the logout, and the session check of the task rule.
//
// The flow keeps the login's state and tells a LoginView what to show; the
// window's login panel and the command line each implement one. Every call
// comes from one thread, the caller's ("the flow's thread"), and every
// LoginView call is made on it. Only check_session() may be called from any
// thread.
//
// Requests: one at a time, in order. Each runs through the RequestRunner the
// caller chooses:
//   - run_here (the default) runs it at once on the calling thread, so every
//     call returns with its outcome shown: simple for a command line;
//   - a window runs `work` on a worker thread and calls `done` back on its
//     own thread when it ends (see LoginPanel), so the window keeps answering.
// A request that is already queued is not queued twice (a second login press
// while one is out sends nothing more); busy() says whether one is out.
//
// The QR login is polled: while polling() is true, call tick() about once a
// second (the window's timer "时钟1"; a command line's loop). The view hears
// of polling changes through set_polling().
//
// A command line logging in by QR code, all on one thread:
//     struct Printer : login::LoginView { ... print the texts ... };
//     Printer printer;
//     login::LoginFlow flow(context, printer);
//     flow.start();                       // restore the stored login
//     if (!context.session.logged_in) {
//         flow.choose_qr();               // the code comes as a Picture
//         while (flow.polling()) { sleep(1 s); flow.tick(); }
//     }
//
// No reply is never a verdict: a request that got no whole reply shows that
// the network failed, keeps what the user typed and keeps the stored login.

#include <any>
#include <chrono>
#include <deque>
#include <functional>

#include "app/task_rule.h"
#include "login/password_login.h"
#include "text/text.h"

namespace beanpod::app {
class AppContext;
}

namespace beanpod::login {

// Which way of logging in is on show, or the logged-in account.
enum class LoginState { AccountLogin, QrLogin, LoggedIn };
// The same states under the login panel's name for them.
using LoginPanelState = LoginState;

// The pictures the flow fetches.
enum class PictureKind { QrCode, Captcha, Avatar };

// The user's boxes of the password login.
enum class LoginBox { Account, Password, Captcha };

// A picture as JD sent it, and what the view made of it with the request
// (LoginView::prepare_picture). Empty bytes: clear the picture box.
struct Picture {
    Bytes bytes;
    std::any prepared;
};

// The texts the flow shows, in GBK.
namespace login_texts {
inline constexpr std::string_view kAccountLoginPrompt =
    "\xC7\xEB\xCA\xB9\xD3\xC3\xBE\xA9\xB6\xAB\xD5\xCB\xBA\xC5\xB5\xC7\xC2"
    "\xBD";  // 请使用京东账号登陆
inline constexpr std::string_view kQrLoginPrompt =
    "\xC7\xEB\xD3\xC3"
    "APP"
    "\xC9\xA8\xC2\xEB\xB5\xC7\xC2\xBD";  // 请用APP扫码登陆
inline constexpr std::string_view kLoggedIn = "\xB5\xC7\xC2\xBD\xB3\xC9\xB9\xA6";  // 登陆成功
inline constexpr std::string_view kQrWaiting =
    "\xB5\xC8\xB4\xFD\xBF\xCD\xBB\xA7\xB6\xCB\xC9\xA8\xC2\xEB";  // 等待客户端扫码
inline constexpr std::string_view kQrScanned =
    "\xC7\xEB\xD4\xDA\xBF\xCD\xBB\xA7\xB6\xCB\xC8\xB7\xC8\xCF\xB5\xC7\xC2\xBD";  // 请在客户端确认登陆
inline constexpr std::string_view kLoginFailed =
    "\xB5\xC7\xC2\xBD\xCA\xA7\xB0\xDC\xA3\xAC\xC7\xEB\xD6\xD8\xCA\xD4";  // 登陆失败，请重试
inline constexpr std::string_view kEnterCaptcha =
    "\xC7\xEB\xCA\xE4\xC8\xEB\xD1\xE9\xD6\xA4\xC2\xEB";  // 请输入验证码
inline constexpr std::string_view kNoCaptcha =
    "\xCE\xDE\xD0\xE8\xCA\xE4\xC8\xEB\xD1\xE9\xD6\xA4\xC2\xEB";  // 无需输入验证码
inline constexpr std::string_view kWrongPassword =
    "\xC3\xDC\xC2\xEB\xCA\xE4\xC8\xEB\xB4\xED\xCE\xF3";  // 密码输入错误
inline constexpr std::string_view kLoggingIn =
    "\xD5\xFD\xD4\xDA\xB5\xC7\xC2\xBD\xA1\xAD";  // 正在登陆…
// The status line after a request that got no reply.
inline constexpr std::string_view kNetworkFailed =
    "\xCD\xF8\xC2\xE7\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC";  // 网络连接失败
// Balance captions.
inline constexpr std::string_view kQuerying = "\xB2\xE9\xD1\xAF\xD6\xD0";             // 查询中
inline constexpr std::string_view kQueryFailed = "\xB2\xE9\xD1\xAF\xCA\xA7\xB0\xDC";  // 查询失败
// No account: at start-up without a login, and after a logout (the old
// account's balance must not stand beside an empty login form).
inline constexpr std::string_view kNotLoggedIn = "\xCE\xB4\xB5\xC7\xC2\xBD";  // 未登陆
inline constexpr std::string_view kBalanceNetworkFailed =
    "\xCD\xF8\xC2\xE7\xCA\xA7\xB0\xDC";  // 网络失败
// Before the account's name.
inline constexpr std::string_view kNamePrefix = "\xD3\xC3\xBB\xA7\xC3\xFB\xA3\xBA";  // 用户名：
}  // namespace login_texts

// What the flow shows. All calls on the flow's thread except prepare_picture.
class LoginView {
public:
    virtual ~LoginView() = default;
    // The panel's form: the boxes of one way of logging in, or the account.
    // In AccountLogin and QrLogin the matching way is the chosen one.
    virtual void show_state(LoginState state) = 0;
    // The status line ("标签_登陆状态").
    virtual void show_status(const Text& text) = 0;
    // A login request is out or queued: the login control shows it is busy.
    virtual void show_pending(bool pending) = 0;
    // "用户名：" and the account's name.
    virtual void show_account_name(const Text& caption) = 0;
    // The account's nickname as JD shows it (empty when JD named none); the
    // default shows nothing.
    virtual void show_nick_name(const Text& nick_name);
    virtual void show_balance(const Text& caption) = 0;
    virtual void show_picture(PictureKind kind, const Picture& picture) = 0;
    // Puts a text into one of the password login's boxes (empty: clears it).
    virtual void set_box(LoginBox box, const Text& text) = 0;
    // The QR code is being polled: tick() is wanted about once a second.
    virtual void set_polling(bool polling) = 0;
    // Called with the request, on whatever thread runs it: decode or scale
    // the picture here so that the view's thread never has to. Must not touch
    // the view's state. The default keeps nothing.
    virtual std::any prepare_picture(PictureKind kind, const Bytes& bytes) const;
    // False for a view that never shows the avatar: the account queries then
    // leave its download out. Called on whatever thread runs a request.
    virtual bool shows_avatar() const { return true; }
};

// How a request runs: `work` anywhere, then `done` on the flow's thread.
using RequestRunner = std::function<void(std::function<void()> work, std::function<void()> done)>;
// Both at once on the calling thread.
void run_here(std::function<void()> work, std::function<void()> done);

class LoginFlow final {
public:
    // `context` and `view` must outlive the flow.
    LoginFlow(app::AppContext& context, LoginView& view, RequestRunner runner = run_here);
    ~LoginFlow();
    LoginFlow(const LoginFlow&) = delete;
    LoginFlow& operator=(const LoginFlow&) = delete;

    // ---- what the user does ----
    // At start-up: puts the stored session back (logged in), or prepares
    // the password login with the stored account and password.
    void start();
    // The way of logging in chosen.
    void choose_qr();
    void choose_account();
    // One poll of the QR code's scan state (when polling()).
    void tick();
    // The password box got the focus: asks JD whether the account needs a
    // captcha and shows its picture when it does.
    void password_focused(const Text& account);
    // A new captcha picture.
    void refresh_captcha();
    // The password login with the texts as typed (spaces are removed before
    // sending; on success they are stored as typed).
    void login(const Text& account, const Text& password, const Text& captcha);
    // The balance again ("刷新").
    void refresh_balance();
    // The user's logout: JD's side, the stored cookies emptied, fresh login
    // page values, the password login with empty boxes, the records closed.
    void logout();

    // ---- for the task rule ----
    // Tests the session's cookies with JD; a request, callable from any
    // thread. Valid also takes JD's name of the account.
    app::SessionCheck check_session();
    // The logout after JD called the session invalid: as logout(), but the
    // account's records stay open.
    void logout_expired();
    // Both, for app::SessionHooks.
    app::SessionHooks session_hooks();

    // ---- state ----
    LoginState state() const { return state_; }
    // A request is out or waiting.
    bool busy() const { return in_flight_ || !queue_.empty(); }
    bool polling() const { return polling_; }
    // The login page's values and the QR code's token and ticket in use.
    const LoginPage& login_page() const { return page_; }
    const Text& qr_token() const { return qr_token_; }
    const Text& qr_ticket() const { return qr_ticket_; }
    // How long "查询中" stays at least after "刷新" (so that it is seen).
    void set_refresh_pause(std::chrono::milliseconds pause) { refresh_pause_ = pause; }
    // Whether a login opens the account's shop records at once (the
    // default). Without, a login leaves them to app::open_account_store()
    // where they are first needed, so a session that never runs a list never
    // sets up SQLite; a store already open for an account is still switched
    // at once, as any write in flight must go to the right account.
    void set_store_opened_at_login(bool opened) { store_opened_at_login_ = opened; }

private:
    enum class Job { Restore, QrCode, QrTick, CaptchaCheck, Captcha, Login, Balance, Logout };
    struct Queued {
        Job job;
        std::function<void()> work;
        std::function<void()> done;
    };
    struct Account;
    template <typename Result>
    bool submit(Job job, std::function<Result()> work, std::function<void(Result&)> done);
    bool queued(Job job) const;
    void pump();
    void update_pending();

    void set_state(LoginState state);
    void set_polling(bool polling);
    void fetch_qr_code();
    void show_logged_in(const Account& account);
    void do_logout(bool close_store);

    app::AppContext& context_;
    LoginView& view_;
    RequestRunner runner_;
    LoginState state_ = LoginState::AccountLogin;
    bool polling_ = false;
    // Bumped whenever the user changes between the two ways of logging in,
    // so a QR result of an earlier round is dropped.
    int qr_round_ = 0;
    LoginPage page_;
    Text qr_token_;
    Text qr_ticket_;
    std::chrono::milliseconds refresh_pause_{300};
    bool store_opened_at_login_ = true;

    std::deque<Queued> queue_;
    bool in_flight_ = false;
    Job in_flight_job_ = Job::Restore;
    bool pending_shown_ = false;
};

}  // namespace beanpod::login
