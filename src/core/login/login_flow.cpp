#include "login/login_flow.h"

#include <thread>

#include "app/app_context.h"
#include "login/account_info.h"
#include "login/bean_balance.h"
#include "login/logout_request.h"
#include "login/qr_login.h"

namespace beanpod::login {

std::any LoginView::prepare_picture(PictureKind, const Bytes&) const { return {}; }
void LoginView::show_nick_name(const Text&) {}

void run_here(std::function<void()> work, std::function<void()> done) {
    if (work) work();
    if (done) done();
}

// The logged-in account as it is shown after any login.
struct LoginFlow::Account {
    bool info_ok = false;  // JD named the account
    Text name;
    Text nick_name;
    Picture avatar;
    BeanBalance balance;
};

namespace {

Picture picture_of(const LoginView& view, PictureKind kind, Bytes bytes) {
    Picture picture;
    if (!bytes.empty()) picture.prepared = view.prepare_picture(kind, bytes);
    picture.bytes = std::move(bytes);
    return picture;
}

Text balance_caption(const BeanBalance& balance) {
    if (balance.ok) return balance.balance;
    return Text(balance.answered ? login_texts::kQueryFailed : login_texts::kBalanceNetworkFailed);
}

}  // namespace

LoginFlow::LoginFlow(app::AppContext& context, LoginView& view, RequestRunner runner)
    : context_(context),
      view_(view),
      runner_(runner ? std::move(runner) : RequestRunner(run_here)) {}

LoginFlow::~LoginFlow() = default;

// ---- the request queue ------------------------------------------------------

template <typename Result>
bool LoginFlow::submit(Job job, std::function<Result()> work, std::function<void(Result&)> done) {
    if (queued(job)) return false;
    auto result = std::make_shared<Result>();
    queue_.push_back({job, [result, work = std::move(work)] { *result = work(); },
                      [result, done = std::move(done)] { done(*result); }});
    pump();
    return true;
}

bool LoginFlow::queued(Job job) const {
    if (in_flight_ && in_flight_job_ == job) return true;
    for (const Queued& q : queue_)
        if (q.job == job) return true;
    return false;
}

void LoginFlow::pump() {
    if (in_flight_) return;
    if (queue_.empty()) {
        update_pending();
        return;
    }
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    in_flight_ = true;
    in_flight_job_ = next.job;
    update_pending();
    runner_(std::move(next.work), [this, done = std::move(next.done)] {
        in_flight_ = false;
        done();
        pump();
    });
}

void LoginFlow::update_pending() {
    const bool now = busy();
    if (now == pending_shown_) return;
    pending_shown_ = now;
    view_.show_pending(now);
}

// ---- shared steps -------------------------------------------------------------

void LoginFlow::set_state(LoginState state) {
    state_ = state;
    view_.show_state(state);
    if (state == LoginState::AccountLogin)
        view_.show_status(Text(login_texts::kAccountLoginPrompt));
    if (state == LoginState::QrLogin) view_.show_status(Text(login_texts::kQrLoginPrompt));
    if (state != LoginState::LoggedIn) return;
    if (store_opened_at_login_ || context_.store.is_open()) {
        context_.session.store_deferred = false;
        context_.session.store_open = context_.store.open_store(context_.session.account_name());
    } else {
        // The file is there from the login on, as with a store opened at once.
        context_.store.make_store_file(context_.session.account_name());
        context_.session.store_open = false;
        context_.session.store_deferred = true;
    }
}

void LoginFlow::set_polling(bool polling) {
    if (polling == polling_) return;
    polling_ = polling;
    view_.set_polling(polling);
}

namespace {

// Everything shown of an account once JD has taken a login: its name and
// avatar (from `info`, already queried) and its balance.
template <typename AccountT>
AccountT load_account(const settings::Settings& settings, web::SessionCookies& jar,
                      const LoginView& view, const AccountInfo& info) {
    AccountT account;
    account.info_ok = info.ok;
    account.name = info.name;
    account.nick_name = info.nick_name;
    account.avatar = picture_of(view, PictureKind::Avatar, info.avatar);
    account.balance = query_bean_balance(settings, jar);
    return account;
}

}  // namespace

void LoginFlow::show_logged_in(const Account& account) {
    if (account.info_ok) context_.session.set_account_name(account.name);
    context_.session.logged_in = true;
    set_polling(false);
    view_.show_picture(PictureKind::Avatar, account.avatar);
    view_.show_account_name(Text(login_texts::kNamePrefix) + account.name);
    view_.show_nick_name(account.nick_name);
    view_.show_balance(balance_caption(account.balance));
    set_state(LoginState::LoggedIn);
    view_.show_status(Text(login_texts::kLoggedIn));
    // After set_state: the account's store is the one the reading goes to.
    if (account.balance.ok) context_.ledger.record_balance_text(account.balance.balance);
}

// ---- start-up -----------------------------------------------------------------

void LoginFlow::start() {
    struct Restore {
        bool ok = false;
        bool no_reply = false;
        Account account;
        LoginPage page;
    };
    const Text stored = context_.settings.read("cookies");
    submit<Restore>(
        Job::Restore,
        [settings = context_.settings, &jar = context_.session.session_cookies, &view = view_,
         stored] {
            Restore r;
            if (!stored.empty()) {
                Text cookies = stored;
                const AccountInfo info = query_account_info(settings, cookies, view.shows_avatar());
                if (info.ok) {
                    jar.set(cookies);  // as the query left it
                    r.ok = true;
                    r.account = load_account<Account>(settings, jar, view, info);
                    return r;
                }
                // No reply is no verdict: the stored login stays for the next start.
                r.no_reply = !info.answered;
            }
            r.page = scrape_login_page(settings, jar);
            if (!r.page.answered) r.no_reply = true;
            return r;
        },
        [this](Restore& r) {
            if (r.ok) {
                show_logged_in(r.account);
                return;
            }
            view_.set_box(LoginBox::Account, context_.settings.read("UserName"));
            view_.set_box(LoginBox::Password, context_.settings.read("PassWord"));
            page_ = r.page;
            // A QR login chosen while this ran stays chosen.
            if (state_ == LoginState::QrLogin) return;
            set_state(LoginState::AccountLogin);
            if (r.no_reply) view_.show_status(Text(login_texts::kNetworkFailed));
        });
}

// ---- session check and logout ----------------------------------------------------

app::SessionCheck LoginFlow::check_session() {
    const AccountInfo info = query_account_info(context_.settings, context_.session.session_cookies,
                                                view_.shows_avatar());
    if (!info.answered) return app::SessionCheck::NoReply;
    if (!info.ok) return app::SessionCheck::Expired;
    context_.session.set_account_name(info.name);
    return app::SessionCheck::Valid;
}

app::SessionHooks LoginFlow::session_hooks() {
    return {[this] { return check_session(); }, [this] { logout_expired(); }};
}

void LoginFlow::logout() { do_logout(true); }

void LoginFlow::logout_expired() { do_logout(false); }

void LoginFlow::do_logout(bool close_store) {
    submit<LoginPage>(
        Job::Logout,
        [settings = context_.settings, &jar = context_.session.session_cookies] {
            request_logout(settings, jar);
            settings.write("cookies", "");
            return scrape_login_page(settings, jar);
        },
        [this, close_store](LoginPage& page) {
            page_ = page;
            qr_token_.clear();
            set_polling(false);
            context_.session.logged_in = false;
            set_state(LoginState::AccountLogin);
            for (LoginBox box : {LoginBox::Captcha, LoginBox::Password, LoginBox::Account})
                view_.set_box(box, {});
            view_.show_picture(PictureKind::Captcha, {});
            view_.show_balance(Text(login_texts::kNotLoggedIn));
            if (close_store) {
                context_.session.store_deferred = false;
                context_.session.store_open = false;
                context_.store.close_store();
            }
        });
}

void LoginFlow::refresh_balance() {
    if (queued(Job::Balance)) return;
    view_.show_balance(Text(login_texts::kQuerying));
    submit<BeanBalance>(
        Job::Balance,
        [settings = context_.settings, &jar = context_.session.session_cookies,
         pause = refresh_pause_] {
            if (pause.count() > 0) std::this_thread::sleep_for(pause);
            return query_bean_balance(settings, jar);
        },
        [this](BeanBalance& balance) {
            // Recorded first, so that a view showing the ledger finds it.
            if (balance.ok && context_.session.logged_in.load())
                context_.ledger.record_balance_text(balance.balance);
            view_.show_balance(balance_caption(balance));
        });
}

// ---- QR login ---------------------------------------------------------------------

void LoginFlow::choose_qr() {
    if (context_.session.logged_in.load()) return;
    set_state(LoginState::QrLogin);
    ++qr_round_;
    qr_token_.clear();
    fetch_qr_code();
}

void LoginFlow::choose_account() {
    if (context_.session.logged_in.load()) return;
    set_state(LoginState::AccountLogin);
    set_polling(false);
    ++qr_round_;
}

namespace {
struct QrFetch {
    Picture picture;
    Text token;
    bool answered = false;
};

QrFetch fetch_code(const settings::Settings& settings, web::SessionCookies& jar,
                   const LoginView& view) {
    QrCode code = fetch_qr_code(settings, jar);
    return {picture_of(view, PictureKind::QrCode, std::move(code.picture)), code.token,
            code.answered};
}
}  // namespace

void LoginFlow::fetch_qr_code() {
    const int round = qr_round_;
    submit<QrFetch>(
        Job::QrCode,
        [settings = context_.settings, &jar = context_.session.session_cookies, &view = view_] {
            return fetch_code(settings, jar, view);
        },
        [this, round](QrFetch& code) {
            if (state_ != LoginState::QrLogin) return;
            // The QR login was left and chosen again while this code was on
            // its way: that choice found this request out and sent none of
            // its own, so it gets its new code now.
            if (round != qr_round_) {
                fetch_qr_code();
                return;
            }
            view_.show_picture(PictureKind::QrCode, code.picture);
            qr_token_ = code.token;
            // Polling goes on without a code too: the next tick fetches one.
            if (!code.answered) view_.show_status(Text(login_texts::kNetworkFailed));
            set_polling(true);
        });
}

void LoginFlow::tick() {
    // A tick while a request is still out is skipped: ticks never nest.
    if (busy() || state_ != LoginState::QrLogin) return;
    if (qr_token_.empty()) {
        fetch_qr_code();
        return;
    }
    struct Tick {
        QrCheck check;
        bool validated = false;
        bool ticket_answered = true;
        Account account;
        bool new_code = false;
        QrFetch code;
    };
    const int round = qr_round_;
    submit<Tick>(
        Job::QrTick,
        [settings = context_.settings, &jar = context_.session.session_cookies, &view = view_,
         token = qr_token_] {
            Tick t;
            t.check = check_qr_state(settings, jar, token);
            bool replace_code = t.check.state == QrState::Expired;
            if (t.check.state == QrState::Confirmed) {
                t.validated = validate_qr_ticket(settings, jar, t.check.ticket, &t.ticket_answered);
                if (t.validated) {
                    t.account = load_account<Account>(
                        settings, jar, view,
                        query_account_info(settings, jar, view.shows_avatar()));
                } else if (t.ticket_answered) {
                    // A refused ticket is spent: the user scans a new code.
                    replace_code = true;
                }
            }
            if (replace_code) {
                t.new_code = true;
                t.code = fetch_code(settings, jar, view);
            }
            return t;
        },
        [this, round](Tick& t) {
            // A ticket JD has taken is a login, its cookies already stored:
            // it is shown even when the user changed the way of logging in
            // while it was being validated.
            const bool accepted = t.check.state == QrState::Confirmed && t.validated &&
                                  !context_.session.logged_in.load();
            if (!accepted && (round != qr_round_ || state_ != LoginState::QrLogin)) return;
            if (t.new_code) {
                view_.show_picture(PictureKind::QrCode, t.code.picture);
                qr_token_ = t.code.token;
            }
            if (!t.check.answered) {
                view_.show_status(Text(login_texts::kNetworkFailed));
                return;
            }
            switch (t.check.state) {
                case QrState::Waiting:
                case QrState::Expired:
                    view_.show_status(Text(login_texts::kQrWaiting));
                    break;
                case QrState::Scanned:
                    view_.show_status(Text(login_texts::kQrScanned));
                    break;
                case QrState::Confirmed:
                    qr_ticket_ = t.check.ticket;
                    if (!t.validated) {
                        // Never "登陆成功" for a ticket JD refused: a new code
                        // is on show and polling goes on.
                        view_.show_status(Text(t.ticket_answered ? login_texts::kLoginFailed
                                                                 : login_texts::kNetworkFailed));
                        break;
                    }
                    show_logged_in(t.account);
                    break;
                case QrState::NoMatch:
                    break;
            }
        });
}

// ---- password login ------------------------------------------------------------------

void LoginFlow::password_focused(const Text& typed_account) {
    // Every time the box gets the focus, also while another request is out
    // (the start-up restore, a captcha picture): the check waits its turn. A
    // login on its way answers for the captcha itself, and a check after it
    // would only overwrite its outcome.
    if (queued(Job::Login)) return;
    const Text account = text::remove_spaces(typed_account);
    if (account.empty()) return;
    struct Check {
        bool needed = false;
        bool answered = false;
        Picture picture;
    };
    submit<Check>(
        Job::CaptchaCheck,
        [settings = context_.settings, &jar = context_.session.session_cookies, &view = view_, this,
         account] {
            Check c;
            c.needed = check_captcha_needed(settings, jar, account, &c.answered);
            // Read when the request runs: a restore or logout queued before
            // it brings the login page's values.
            if (c.needed)
                c.picture = picture_of(view, PictureKind::Captcha,
                                       fetch_captcha_image(settings, jar, page_.uuid));
            return c;
        },
        [this](Check& c) {
            if (state_ != LoginState::AccountLogin) return;
            if (!c.answered) {
                view_.show_status(Text(login_texts::kNetworkFailed));
            } else if (c.needed) {
                view_.show_picture(PictureKind::Captcha, c.picture);
                view_.show_status(Text(login_texts::kEnterCaptcha));
            } else {
                view_.show_status(Text(login_texts::kNoCaptcha));
            }
        });
}

void LoginFlow::refresh_captcha() {
    if (state_ != LoginState::AccountLogin) return;
    submit<Picture>(
        Job::Captcha,
        [settings = context_.settings, &jar = context_.session.session_cookies, &view = view_,
         this] {
            // Read when the request runs: a logout queued before it brings new page values.
            return picture_of(view, PictureKind::Captcha,
                              fetch_captcha_image(settings, jar, page_.uuid));
        },
        [this](Picture& picture) { view_.show_picture(PictureKind::Captcha, picture); });
}

void LoginFlow::login(const Text& typed_account, const Text& typed_password,
                      const Text& typed_captcha) {
    // A second press while a login is out or waiting sends nothing more.
    if (state_ != LoginState::AccountLogin || queued(Job::Login)) return;
    struct Outcome {
        LoginResult result = LoginResult::Failed;
        Account account;
        Picture captcha;
    };
    view_.show_status(Text(login_texts::kLoggingIn));
    submit<Outcome>(
        Job::Login,
        [settings = context_.settings, &jar = context_.session.session_cookies, &view = view_, this,
         account = text::remove_spaces(typed_account),
         password = text::remove_spaces(typed_password),
         captcha = text::remove_spaces(typed_captcha)] {
            // Read when the request runs, after any request queued before it.
            const LoginPage page = page_;
            Outcome o;
            o.result = submit_password_login(settings, jar, page, account, password, captcha);
            if (o.result == LoginResult::Success) {
                o.account = load_account<Account>(
                    settings, jar, view, query_account_info(settings, jar, view.shows_avatar()));
            } else if (o.result == LoginResult::NeedCaptcha) {
                o.captcha = picture_of(view, PictureKind::Captcha,
                                       fetch_captcha_image(settings, jar, page.uuid));
            }
            return o;
        },
        [this, typed_account, typed_password](Outcome& o) {
            switch (o.result) {
                case LoginResult::Success:
                    // As typed, spaces and all; the password is stored protected.
                    context_.settings.write("UserName", typed_account);
                    context_.settings.write("PassWord", typed_password);
                    show_logged_in(o.account);
                    break;
                case LoginResult::WrongPassword:
                    view_.show_status(Text(login_texts::kWrongPassword));
                    view_.set_box(LoginBox::Password, {});
                    view_.set_box(LoginBox::Captcha, {});
                    view_.show_picture(PictureKind::Captcha, {});
                    break;
                case LoginResult::NeedCaptcha:
                    view_.show_status(Text(login_texts::kEnterCaptcha));
                    view_.set_box(LoginBox::Captcha, {});
                    view_.show_picture(PictureKind::Captcha, o.captcha);
                    break;
                case LoginResult::BadAccount:
                case LoginResult::Failed:
                    view_.show_status(Text(login_texts::kLoginFailed));
                    view_.set_box(LoginBox::Password, {});
                    view_.set_box(LoginBox::Account, {});
                    view_.set_box(LoginBox::Captcha, {});
                    view_.show_picture(PictureKind::Captcha, {});
                    break;
                case LoginResult::NoReply:
                    // Only the network failed: what the user typed stays.
                    view_.show_status(Text(login_texts::kNetworkFailed));
                    break;
            }
        });
}

}  // namespace beanpod::login
