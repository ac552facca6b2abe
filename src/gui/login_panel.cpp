#include "login_panel.h"

#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/app_context.h"
#include "clickable_label.h"
#include "gbk_text.h"
#include "login/account_info.h"
#include "login/bean_balance.h"
#include "login/logout_request.h"
#include "login/qr_login.h"
#include "main_window.h"
#include "picture_view.h"

namespace beanpod::gui {
namespace {

constexpr int kQrPeriodMs = 1000;
// The balance caption "查询中" stays at least this long, so it is seen.
constexpr auto kRefreshPause = std::chrono::milliseconds(300);

template <typename W>
W* child(QWidget& window, const char* name) {
    W* widget = window.findChild<W*>(QString::fromUtf8(name));
    Q_ASSERT(widget);
    return widget;
}

// Decoded and scaled into the box on the worker, so that a large picture
// never holds up the GUI thread. Bytes that are no picture give a null image.
QImage fit_picture(const Bytes& bytes, QSize box) {
    const QImage image = decode_image(bytes);
    if (image.isNull()) return {};
    if (image.width() <= box.width() && image.height() <= box.height()) return image;
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void show_image(QLabel* box, const QImage& image) {
    if (image.isNull()) {
        clear_picture(box);
    } else {
        box->setPixmap(QPixmap::fromImage(image));
    }
}

}  // namespace

LoginPanel::LoginPanel(MainWindow& window)
    : QObject(&window),
      window_(window),
      context_(window.context()),
      account_radio_(child<QRadioButton>(window, "单选框_账号登陆")),
      qr_radio_(child<QRadioButton>(window, "单选框_扫码登陆")),
      account_edit_(child<QLineEdit>(window, "编辑框_帐号")),
      password_edit_(child<QLineEdit>(window, "编辑框_密码")),
      captcha_edit_(child<QLineEdit>(window, "编辑框_验证码")),
      captcha_box_(child<ClickableLabel>(window, "图片框_验证码")),
      login_button_(child<QPushButton>(window, "按钮_登陆")),
      qr_box_(child<QLabel>(window, "图片框_二维码")),
      avatar_box_(child<QLabel>(window, "图片框_用户头像")),
      name_label_(child<QLabel>(window, "标签_登陆用户名")),
      logout_button_(child<QPushButton>(window, "按钮_退出")),
      status_label_(child<QLabel>(window, "标签_登陆状态")),
      balance_label_(child<QLabel>(window, "标签_京豆数量")),
      refresh_label_(child<ClickableLabel>(window, "标签_京豆刷新")),
      qr_timer_(window.qr_timer()) {
    setObjectName(QStringLiteral("LoginPanel"));
    // Auto-exclusion alone would look for the checked sibling among every
    // radio button below the window, the tabs' own included, and uncheck one
    // of those instead. The two ways of logging in form a group of their own.
    auto* ways = new QButtonGroup(this);
    ways->addButton(account_radio_);
    ways->addButton(qr_radio_);
    connect(qr_radio_, &QRadioButton::clicked, this, &LoginPanel::on_qr_radio_clicked);
    connect(account_radio_, &QRadioButton::clicked, this, &LoginPanel::on_account_radio_clicked);
    connect(qr_timer_, &QTimer::timeout, this, &LoginPanel::on_qr_tick);
    connect(captcha_box_, &ClickableLabel::left_pressed, this, &LoginPanel::on_captcha_pressed);
    connect(login_button_, &QPushButton::clicked, this, &LoginPanel::on_login_clicked);
    connect(refresh_label_, &ClickableLabel::left_pressed, this, &LoginPanel::on_refresh_pressed);
    connect(logout_button_, &QPushButton::clicked, this, &LoginPanel::on_logout_clicked);
    password_edit_->installEventFilter(this);

    SessionHooks& hooks = window.session_hooks();
    // The task rule's session test runs on the task button's worker.
    hooks.session_valid = [settings = context_.settings, &session = context_.session] {
        const login::AccountInfo info =
            login::query_account_info(settings, session.session_cookies);
        if (info.ok) session.set_account_name(info.name);
        return info.ok;
    };
    hooks.logout = [this] { logout(); };
    hooks.restore_session = [this] { restore_session(); };
}

LoginPanel::~LoginPanel() {
    // The window's widgets are already gone: nothing queued may run, and the
    // request in hand (bounded by its time-outs) only needs to end, since it
    // uses the context, which outlives the window.
    queue_.clear();
    if (worker_) {
        worker_->disconnect(this);
        worker_->wait();
        delete worker_;
    }
}

template <typename Result>
void LoginPanel::submit(std::function<Result()> work, std::function<void(Result&)> done) {
    auto result = std::make_shared<Result>();
    queue_.push_back({[result, work = std::move(work)] { *result = work(); },
                      [result, done = std::move(done)] { done(*result); }});
    pump();
}

void LoginPanel::pump() {
    if (worker_) return;
    if (queue_.empty()) {
        emit idle();
        return;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    current_done_ = std::move(job.done);
    worker_ = QThread::create(std::move(job.work));
    connect(worker_, &QThread::finished, this, [this] {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
        auto done = std::move(current_done_);
        current_done_ = nullptr;
        done();
        pump();
    });
    worker_->start();
}

void LoginPanel::set_panel_state(LoginPanelState state) {
    state_ = state;
    const bool account = state == LoginPanelState::AccountLogin;
    const bool qr = state == LoginPanelState::QrLogin;
    const bool logged_in = state == LoginPanelState::LoggedIn;
    account_radio_->setVisible(!logged_in);
    qr_radio_->setVisible(!logged_in);
    qr_box_->setVisible(qr);
    for (const char* name : {"标签_用户名", "标签_密码", "标签_验证码", "图片框_验证码",
                             "编辑框_密码", "编辑框_帐号", "编辑框_验证码", "按钮_登陆"}) {
        child<QWidget>(window_, name)->setVisible(account);
    }
    avatar_box_->setVisible(logged_in);
    name_label_->setVisible(logged_in);
    logout_button_->setVisible(logged_in);
    if (account) status_label_->setText(QStringLiteral("请使用京东账号登陆"));
    if (qr) status_label_->setText(QStringLiteral("请用APP扫码登陆"));
    if (logged_in) {
        context_.session.store_open = context_.store.open_store(context_.session.account_name());
    }
}

bool LoginPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == password_edit_ && event->type() == QEvent::FocusIn) on_password_focus();
    return QObject::eventFilter(watched, event);
}

// ---- start-up, account information, logout ------------------------------

void LoginPanel::restore_session() {
    struct Restore {
        bool ok = false;
        Text name;
        QImage avatar;
        login::BeanBalance balance;
        login::LoginPage page;
    };
    const Text stored = context_.settings.read("cookies");
    const QSize avatar_size = avatar_box_->size();
    auto& jar = context_.session.session_cookies;
    submit<Restore>(
        [settings = context_.settings, &jar, stored, avatar_size] {
            Restore r;
            if (!stored.empty()) {
                Text cookies = stored;
                const login::AccountInfo info = login::query_account_info(settings, cookies);
                if (info.ok) {
                    r.ok = true;
                    r.name = info.name;
                    r.avatar = fit_picture(info.avatar, avatar_size);
                    jar.set(cookies);  // as the query left it
                    r.balance = login::query_bean_balance(settings, jar);
                    return r;
                }
            }
            r.page = login::scrape_login_page(settings, jar);
            return r;
        },
        [this](Restore& r) {
            if (r.ok) {
                context_.session.logged_in = true;
                show_account(true, r.name, r.avatar);
                status_label_->setText(QStringLiteral("登陆成功"));
                show_balance(r.balance.ok, r.balance.balance);
                set_panel_state(LoginPanelState::LoggedIn);
                return;
            }
            account_edit_->setText(from_gbk(context_.settings.read("UserName")));
            password_edit_->setText(from_gbk(context_.settings.read("PassWord")));
            apply_login_page(r.page);
            // The window is up while the restore runs: a QR login chosen
            // meanwhile stays chosen (its code comes once this is done).
            if (state_ != LoginPanelState::QrLogin) set_panel_state(LoginPanelState::AccountLogin);
        });
}

void LoginPanel::show_account(bool ok, const Text& name, const QImage& avatar) {
    if (ok) context_.session.set_account_name(name);
    show_image(avatar_box_, avatar);
    name_label_->setText(QStringLiteral("用户名：") + from_gbk(name));
}

void LoginPanel::show_balance(bool ok, const Text& balance) {
    balance_label_->setText(ok ? from_gbk(balance) : QStringLiteral("查询失败"));
}

void LoginPanel::apply_login_page(const login::LoginPage& page) {
    context_.session.login_uuid = page.uuid;
    context_.session.login_sa_token = page.sa_token;
    context_.session.login_pub_key = page.pub_key;
}

void LoginPanel::logout() {
    auto& jar = context_.session.session_cookies;
    submit<login::LoginPage>(
        [settings = context_.settings, &jar] {
            login::request_logout(settings, jar);
            settings.write("cookies", "");
            return login::scrape_login_page(settings, jar);
        },
        [this](login::LoginPage& page) {
            apply_login_page(page);
            set_panel_state(LoginPanelState::AccountLogin);
            captcha_edit_->clear();
            password_edit_->clear();
            account_edit_->clear();
            clear_picture(captcha_box_);
            context_.session.logged_in = false;
            account_radio_->setChecked(true);
            qr_radio_->setChecked(false);
        });
}

void LoginPanel::on_logout_clicked() {
    if (busy()) return;
    logout();
    // Queued behind the logout, so the store closes once it is done.
    submit<bool>([] { return true; },
                 [this](bool&) {
                     context_.session.store_open = false;
                     context_.store.close_store();
                 });
}

void LoginPanel::on_refresh_pressed() {
    if (busy()) return;
    balance_label_->setText(QStringLiteral("查询中"));
    auto& jar = context_.session.session_cookies;
    submit<login::BeanBalance>(
        [settings = context_.settings, &jar] {
            std::this_thread::sleep_for(kRefreshPause);
            return login::query_bean_balance(settings, jar);
        },
        [this](login::BeanBalance& balance) { show_balance(balance.ok, balance.balance); });
}

// ---- QR login -------------------------------------------------------------

void LoginPanel::on_qr_radio_clicked() {
    if (!qr_radio_->isChecked() || context_.session.logged_in) return;
    set_panel_state(LoginPanelState::QrLogin);
    ++qr_round_;
    fetch_new_qr_code(true);
}

void LoginPanel::on_account_radio_clicked() {
    if (!account_radio_->isChecked() || context_.session.logged_in) return;
    set_panel_state(LoginPanelState::AccountLogin);
    qr_timer_->stop();
    ++qr_round_;
}

void LoginPanel::fetch_new_qr_code(bool start_timer) {
    struct Code {
        QImage image;
        Text token;
    };
    const int round = qr_round_;
    const QSize box = qr_box_->size();
    auto& jar = context_.session.session_cookies;
    submit<Code>(
        [settings = context_.settings, &jar, box] {
            login::QrCode code = login::fetch_qr_code(settings, jar);
            return Code{fit_picture(code.picture, box), code.token};
        },
        [this, round, start_timer](Code& code) {
            if (round != qr_round_ || state_ != LoginPanelState::QrLogin) return;
            show_image(qr_box_, code.image);
            context_.session.qr_token = code.token;
            if (start_timer) qr_timer_->start(kQrPeriodMs);
        });
}

void LoginPanel::on_qr_tick() {
    // A tick while a request is still out is skipped: ticks never nest.
    if (busy() || state_ != LoginPanelState::QrLogin) return;
    struct Tick {
        login::QrCheck check;
        bool validated = false;
        bool info_ok = false;
        Text name;
        QImage avatar;
        login::BeanBalance balance;
        bool new_code = false;
        QImage code_image;
        Text token;
    };
    const int round = qr_round_;
    const QSize qr_size = qr_box_->size();
    const QSize avatar_size = avatar_box_->size();
    auto& jar = context_.session.session_cookies;
    submit<Tick>(
        [settings = context_.settings, &jar, token = context_.session.qr_token, qr_size,
         avatar_size] {
            Tick t;
            t.check = login::check_qr_state(settings, jar, token);
            bool replace_code = t.check.state == login::QrState::Expired;
            if (t.check.state == login::QrState::Confirmed) {
                t.validated = login::validate_qr_ticket(settings, jar, t.check.ticket);
                if (t.validated) {
                    const login::AccountInfo info = login::query_account_info(settings, jar);
                    t.info_ok = info.ok;
                    t.name = info.name;
                    t.avatar = fit_picture(info.avatar, avatar_size);
                    t.balance = login::query_bean_balance(settings, jar);
                } else {
                    // A rejected ticket is spent: the user scans a new code.
                    replace_code = true;
                }
            }
            if (replace_code) {
                login::QrCode code = login::fetch_qr_code(settings, jar);
                t.new_code = true;
                t.code_image = fit_picture(code.picture, qr_size);
                t.token = code.token;
            }
            return t;
        },
        [this, round](Tick& t) {
            // A ticket JD has taken is a login, with its cookies already
            // stored: it is shown even when the user changed the way of
            // logging in while it was being validated.
            const bool accepted = t.check.state == login::QrState::Confirmed && t.validated &&
                                  !context_.session.logged_in;
            if (!accepted && (round != qr_round_ || state_ != LoginPanelState::QrLogin)) return;
            if (t.new_code) {
                show_image(qr_box_, t.code_image);
                context_.session.qr_token = t.token;
            }
            switch (t.check.state) {
                case login::QrState::Waiting:
                case login::QrState::Expired:
                    status_label_->setText(QStringLiteral("等待客户端扫码"));
                    break;
                case login::QrState::Scanned:
                    status_label_->setText(QStringLiteral("请在客户端确认登陆"));
                    break;
                case login::QrState::Confirmed:
                    context_.session.qr_ticket = t.check.ticket;
                    if (!t.validated) {
                        // Never "登陆成功" for a ticket JD refused: the panel
                        // stays here with a new code and goes on polling.
                        status_label_->setText(QStringLiteral("登陆失败，请重试"));
                        break;
                    }
                    show_account(t.info_ok, t.name, t.avatar);
                    show_balance(t.balance.ok, t.balance.balance);
                    set_panel_state(LoginPanelState::LoggedIn);
                    status_label_->setText(QStringLiteral("登陆成功"));
                    context_.session.logged_in = true;
                    qr_timer_->stop();
                    break;
                case login::QrState::NoMatch:
                    break;
            }
        });
}

// ---- password login -------------------------------------------------------

void LoginPanel::on_password_focus() {
    if (busy()) return;
    const Text account = text::remove_spaces(to_gbk(account_edit_->text()));
    if (account.empty()) return;
    struct Check {
        bool needed = false;
        QImage picture;
    };
    const QSize box = captcha_box_->size();
    auto& jar = context_.session.session_cookies;
    submit<Check>(
        [settings = context_.settings, &jar, account, uuid = context_.session.login_uuid, box] {
            Check c;
            c.needed = login::check_captcha_needed(settings, jar, account);
            if (c.needed)
                c.picture = fit_picture(login::fetch_captcha_image(settings, jar, uuid), box);
            return c;
        },
        [this](Check& c) {
            if (state_ != LoginPanelState::AccountLogin) return;
            if (c.needed) {
                show_image(captcha_box_, c.picture);
                status_label_->setText(QStringLiteral("请输入验证码"));
            } else {
                status_label_->setText(QStringLiteral("无需输入验证码"));
            }
        });
}

void LoginPanel::on_captcha_pressed() {
    if (busy() || state_ != LoginPanelState::AccountLogin) return;
    const QSize box = captcha_box_->size();
    auto& jar = context_.session.session_cookies;
    submit<QImage>(
        [settings = context_.settings, &jar, uuid = context_.session.login_uuid, box] {
            return fit_picture(login::fetch_captcha_image(settings, jar, uuid), box);
        },
        [this](QImage& picture) { show_image(captcha_box_, picture); });
}

void LoginPanel::on_login_clicked() {
    // A second press while a login (or any request) is out is ignored.
    if (busy() || state_ != LoginPanelState::AccountLogin) return;
    struct Outcome {
        login::LoginResult result = login::LoginResult::Failed;
        bool info_ok = false;
        Text name;
        QImage avatar;
        login::BeanBalance balance;
        QImage captcha;
    };
    const QString typed_account = account_edit_->text();
    const QString typed_password = password_edit_->text();
    const Text account = text::remove_spaces(to_gbk(typed_account));
    const Text password = text::remove_spaces(to_gbk(typed_password));
    const Text captcha = text::remove_spaces(to_gbk(captcha_edit_->text()));
    const login::LoginPage page{context_.session.login_uuid, context_.session.login_sa_token,
                                context_.session.login_pub_key};
    const QSize avatar_size = avatar_box_->size();
    const QSize captcha_size = captcha_box_->size();
    auto& jar = context_.session.session_cookies;
    submit<Outcome>(
        [settings = context_.settings, &jar, page, account, password, captcha, avatar_size,
         captcha_size] {
            Outcome o;
            o.result =
                login::submit_password_login(settings, jar, page, account, password, captcha);
            if (o.result == login::LoginResult::Success) {
                const login::AccountInfo info = login::query_account_info(settings, jar);
                o.info_ok = info.ok;
                o.name = info.name;
                o.avatar = fit_picture(info.avatar, avatar_size);
                o.balance = login::query_bean_balance(settings, jar);
            } else if (o.result == login::LoginResult::NeedCaptcha) {
                o.captcha =
                    fit_picture(login::fetch_captcha_image(settings, jar, page.uuid), captcha_size);
            }
            return o;
        },
        [this, typed_account, typed_password](Outcome& o) {
            switch (o.result) {
                case login::LoginResult::Success:
                    status_label_->setText(QStringLiteral("登陆成功"));
                    // As typed, spaces and all; the password is stored protected.
                    context_.settings.write("UserName", to_gbk(typed_account));
                    context_.settings.write("PassWord", to_gbk(typed_password));
                    show_account(o.info_ok, o.name, o.avatar);
                    show_balance(o.balance.ok, o.balance.balance);
                    set_panel_state(LoginPanelState::LoggedIn);
                    context_.session.logged_in = true;
                    break;
                case login::LoginResult::WrongPassword:
                    status_label_->setText(QStringLiteral("密码输入错误"));
                    password_edit_->clear();
                    captcha_edit_->clear();
                    clear_picture(captcha_box_);
                    break;
                case login::LoginResult::NeedCaptcha:
                    status_label_->setText(QStringLiteral("请输入验证码"));
                    captcha_edit_->clear();
                    show_image(captcha_box_, o.captcha);
                    break;
                case login::LoginResult::BadAccount:
                case login::LoginResult::Failed:
                    status_label_->setText(QStringLiteral("登陆失败，请重试"));
                    password_edit_->clear();
                    account_edit_->clear();
                    captcha_edit_->clear();
                    clear_picture(captcha_box_);
                    break;
            }
        });
}

}  // namespace beanpod::gui
