// The login flow against jdsim, without a window: the restore at start-up,
// the password login and its outcomes, the QR login and its states, the
// balance, the logout, the session check of the task rule, and what happens
// when JD's hosts give no reply at all.

#include "login/login_flow.h"

#include <gtest/gtest.h>
#include <filesystem>

#include <fstream>
#include <map>
#include <sstream>

#include "app/app_context.h"
#include "app/task_rule.h"
#include "hang_up_listener.h"
#include "jd_replies.h"
#include "login_fixture.h"
#include "recording_notifier.h"
#include "text/charset.h"

namespace beanpod::login {
namespace {

using beanpod::testing::open_session_cookies;
using beanpod::testing::reply_with;

Text gbk(std::string_view utf8) { return text::utf8_to_gbk(utf8); }

constexpr const char* kAccountPath = "/user/petName/getUserInfoForMiniJd.action";
constexpr const char* kLoginPath = "/uc/loginService";

// Everything the flow shows, as a command line would print it.
class RecordingView final : public LoginView {
public:
    void show_state(LoginState s) override { state = s; }
    void show_status(const Text& text) override { statuses.push_back(text); }
    void show_pending(bool p) override { pending = p; }
    void show_account_name(const Text& caption) override { name = caption; }
    void show_balance(const Text& caption) override { balances.push_back(caption); }
    void show_picture(PictureKind kind, const Picture& picture) override {
        pictures[kind] = picture.bytes;
    }
    void set_box(LoginBox box, const Text& text) override { boxes[box] = text; }
    void set_polling(bool p) override { polling = p; }

    Text status() const { return statuses.empty() ? Text() : statuses.back(); }
    Text balance() const { return balances.empty() ? Text() : balances.back(); }
    bool has_picture(PictureKind kind) const {
        auto it = pictures.find(kind);
        return it != pictures.end() && !it->second.empty();
    }

    LoginState state = LoginState::AccountLogin;
    std::vector<Text> statuses;
    std::vector<Text> balances;
    bool pending = false;
    Text name;
    std::map<PictureKind, Bytes> pictures;
    std::map<LoginBox, Text> boxes;
    bool polling = false;
};

class LoginFlowTest : public testing::LoginFixture {
protected:
    LoginFlowTest() {
        // Spaces are removed before sending, so JD's password has none.
        auto account = login.account();
        account.password = "s3cretpass";
        login.set_account(account);
        flow.set_refresh_pause(std::chrono::milliseconds(0));
    }

    void store_login(const Text& cookie_text) {
        settings.write("cookies", cookie_text);
        settings.write("UserName", "stored user");
        settings.write("PassWord", "stored pass");
    }
    std::string settings_file() const {
        std::ifstream in(settings.path(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Every JD host of the settings at one that gives no reply.
    void take_jd_down(const std::string& host) {
        for (settings::Role role :
             {settings::Role::JD_PASSPORT, settings::Role::JD_QR, settings::Role::JD_HOME,
              settings::Role::JD_AUTHCODE, settings::Role::JD_WWW})
            settings.set_endpoint(role, host);
    }
    void expect_logged_in() {
        EXPECT_EQ(flow.state(), LoginState::LoggedIn);
        EXPECT_EQ(view.state, LoginState::LoggedIn);
        EXPECT_TRUE(context.session.logged_in);
        EXPECT_EQ(view.status(), gbk("登陆成功"));
        EXPECT_EQ(view.name, gbk("用户名：beanpod_user"));
        EXPECT_TRUE(view.has_picture(PictureKind::Avatar));
        EXPECT_EQ(view.balance(), "1234");
        EXPECT_EQ(context.session.account_name(), "beanpod_user");
        EXPECT_TRUE(context.store.is_open());
        EXPECT_FALSE(view.polling);
    }

    beanpod::testing::RecordingNotifier notifier;
    app::AppContext context{notifier, settings.path(), (scratch.path() / "data").string()};
    RecordingView view;
    LoginFlow flow{context, view};

    // A second flow whose requests wait, as they do on a window's worker,
    // until run_held() runs them (and what they queue) in order.
    std::vector<std::pair<std::function<void()>, std::function<void()>>> held;
    RecordingView held_view;
    LoginFlow held_flow{context, held_view,
                        [this](std::function<void()> work, std::function<void()> done) {
                            held.emplace_back(std::move(work), std::move(done));
                        }};
    void run_held() {
        while (!held.empty()) {
            auto [work, done] = std::move(held.front());
            held.erase(held.begin());
            work();
            done();
        }
    }
};

TEST_F(LoginFlowTest, RestoreAtStartUp) {
    store_login(open_session_cookies(login));
    flow.start();
    expect_logged_in();
    EXPECT_TRUE(sim.requests_to("/new/login.aspx").empty());
    EXPECT_FALSE(view.pending);

    // An expired stored login prepares the password login with the stored boxes.
    LoginFlow later(context, view);
    context.session.logged_in = false;
    login.expire_sessions();
    later.start();
    EXPECT_EQ(view.state, LoginState::AccountLogin);
    EXPECT_FALSE(context.session.logged_in);
    EXPECT_EQ(view.boxes[LoginBox::Account], "stored user");
    EXPECT_EQ(view.boxes[LoginBox::Password], "stored pass");
    EXPECT_EQ(view.status(), gbk("请使用京东账号登陆"));
    EXPECT_EQ(later.login_page().uuid, login.uuid());
    EXPECT_EQ(later.login_page().pub_key, login.public_key());

    // Nothing stored: no account query at all.
    store_login("");
    sim.clear_requests();
    LoginFlow fresh(context, view);
    fresh.start();
    EXPECT_TRUE(sim.requests_to(kAccountPath).empty());
    EXPECT_EQ(fresh.state(), LoginState::AccountLogin);
}

TEST_F(LoginFlowTest, RestoreWithNoReplyKeepsTheStoredLogin) {
    store_login(open_session_cookies(login));
    jdsim::HangUpListener dropping;
    take_jd_down(dropping.host());
    const std::string before = settings_file();
    flow.start();
    EXPECT_EQ(flow.state(), LoginState::AccountLogin);
    EXPECT_EQ(view.status(), gbk("网络连接失败"));
    EXPECT_EQ(view.boxes[LoginBox::Account], "stored user");
    EXPECT_EQ(settings_file(), before) << "the stored cookies stay for the next start";
    EXPECT_GE(dropping.connections(), 2) << "account query and login page";
}

TEST_F(LoginFlowTest, PasswordLoginOutcomes) {
    flow.start();
    const struct {
        const char* name;
        std::string reply;  // scripted loginService reply; empty: jdsim's own answer
        const char* password;
        const char* status;
        bool account_cleared, password_cleared, captcha_shown;
    } cases[] = {
        {"wrong password", "", "nope", "密码输入错误", false, true, false},
        {"captcha needed", "({\"emptyAuthcode\":\"x\"})", "s3cretpass", "请输入验证码", false,
         false, true},
        {"bad account", "({\"username\":\"x\"})", "s3cretpass", "登陆失败，请重试", true, true,
         false},
        {"unknown reply", "({})", "s3cretpass", "登陆失败，请重试", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clear_scripts();
        if (!c.reply.empty()) sim.script("POST", kLoginPath, reply_with(c.reply));
        view.boxes.clear();
        view.pictures.clear();
        view.statuses.clear();
        flow.login("beanpod_user", c.password, "");
        EXPECT_EQ(view.statuses.front(), gbk("正在登陆…"));
        EXPECT_EQ(view.status(), gbk(c.status));
        EXPECT_EQ(view.boxes.count(LoginBox::Account) == 1, c.account_cleared);
        EXPECT_EQ(view.boxes.count(LoginBox::Password) == 1, c.password_cleared);
        EXPECT_EQ(view.has_picture(PictureKind::Captcha), c.captcha_shown);
        EXPECT_EQ(flow.state(), LoginState::AccountLogin);
        EXPECT_FALSE(context.session.logged_in);
    }
    sim.clear_scripts();
    flow.login("beanpod _user", "s3cret pass", "");
    expect_logged_in();
    EXPECT_EQ(settings.read("UserName"), "beanpod _user") << "stored as typed";
    EXPECT_EQ(settings.read("PassWord"), "s3cret pass");
    EXPECT_NE(settings.read("cookies").find("thor="), std::string::npos);
}

TEST_F(LoginFlowTest, PasswordLoginWithNoReplySaysSoAndKeepsTheBoxes) {
    flow.start();
    jdsim::HangUpListener dropping;
    take_jd_down(dropping.host());
    view.boxes.clear();
    flow.login("beanpod_user", "s3cretpass", "");
    EXPECT_EQ(view.statuses[view.statuses.size() - 2], gbk("正在登陆…"));
    EXPECT_EQ(view.status(), gbk("网络连接失败"));
    EXPECT_TRUE(view.boxes.empty()) << "what the user typed stays";
    EXPECT_FALSE(context.session.logged_in);

    flow.password_focused("beanpod_user");
    EXPECT_EQ(view.status(), gbk("网络连接失败")) << "not \"无需输入验证码\"";
}

TEST_F(LoginFlowTest, CaptchaAsJdAsksForIt) {
    login.require_captcha();
    flow.start();
    flow.password_focused(" beanpod_user ");
    EXPECT_EQ(view.status(), gbk("请输入验证码"));
    ASSERT_TRUE(view.has_picture(PictureKind::Captcha));
    EXPECT_EQ(sim.last_request_to("/verify/image")->query("uid"), flow.login_page().uuid);
    flow.login("beanpod_user", "s3cretpass", login.captcha_code());
    expect_logged_in();
}

// JD asks for a captcha once a few wrong passwords came in a row; the flow
// asks again at the next try and shows the picture.
TEST_F(LoginFlowTest, CaptchaAfterWrongPasswordsInARow) {
    login.require_captcha_after_wrong_passwords(3);
    flow.start();
    for (int i = 0; i < 3; ++i) {
        flow.password_focused("beanpod_user");
        EXPECT_FALSE(view.has_picture(PictureKind::Captcha)) << "try " << i;
        flow.login("beanpod_user", "wrong", "");
        EXPECT_EQ(view.status(), gbk("密码输入错误"));
    }
    flow.password_focused("beanpod_user");
    EXPECT_EQ(view.status(), gbk("请输入验证码"));
    ASSERT_TRUE(view.has_picture(PictureKind::Captcha));
    flow.login("beanpod_user", "s3cretpass", login.captcha_code());
    expect_logged_in();
}

// With a runner that holds the requests, as a window's worker does: a second
// login press while one waits sends nothing more, and the view hears that a
// request is pending.
TEST_F(LoginFlowTest, OneLoginAtATimeAndPendingShown) {
    held_flow.start();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(held_view.pending);
    held_flow.login("beanpod_user", "s3cretpass", "");
    held_flow.login("beanpod_user", "s3cretpass", "");
    EXPECT_EQ(held_view.status(), gbk("正在登陆…"));
    run_held();
    EXPECT_FALSE(held_view.pending);
    EXPECT_EQ(held_flow.state(), LoginState::LoggedIn);
    EXPECT_EQ(sim.requests_to(kLoginPath).size(), 1u);
}

// The password box taking the focus while the start-up restore is still out
// asks about the captcha all the same, once the restore has brought the login
// page; while a login is on its way it asks nothing.
TEST_F(LoginFlowTest, CaptchaCheckWaitsForTheRequestInHand) {
    login.require_captcha();
    held_flow.start();
    held_flow.password_focused("beanpod_user");
    run_held();
    EXPECT_EQ(sim.requests_to("/uc/showAuthCode").size(), 1u);
    EXPECT_EQ(held_view.status(), gbk("请输入验证码"));
    ASSERT_TRUE(held_view.has_picture(PictureKind::Captcha));
    const auto picture = sim.last_request_to("/verify/image");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->query("uid"), login.uuid()) << "the uuid the restore brought";

    login.require_captcha(false);
    held_flow.login("beanpod_user", "wrong", "");
    held_flow.password_focused("beanpod_user");
    run_held();
    EXPECT_EQ(sim.requests_to("/uc/showAuthCode").size(), 1u);
    EXPECT_EQ(held_view.status(), gbk("密码输入错误")) << "the login's own outcome stays";
}

// Leaving the QR login and coming back while its first code is still on its
// way ends with a code on show and the polling running, not an empty box.
TEST_F(LoginFlowTest, QrChosenAgainWhileItsCodeIsOnItsWay) {
    held_flow.start();
    run_held();
    held_flow.choose_qr();
    held_flow.choose_account();
    held_flow.choose_qr();
    run_held();
    EXPECT_EQ(held_flow.state(), LoginState::QrLogin);
    EXPECT_TRUE(held_view.has_picture(PictureKind::QrCode));
    EXPECT_TRUE(held_view.polling);
    EXPECT_EQ(held_flow.qr_token(), qr.latest_token());
    EXPECT_EQ(sim.requests_to("/show").size(), 2u) << "the second choice fetched its own code";
}

TEST_F(LoginFlowTest, QrLoginStates) {
    flow.start();
    flow.choose_qr();
    EXPECT_EQ(view.state, LoginState::QrLogin);
    EXPECT_TRUE(view.has_picture(PictureKind::QrCode));
    EXPECT_TRUE(view.polling);
    const std::string token = qr.latest_token();
    EXPECT_EQ(flow.qr_token(), token);

    flow.tick();
    EXPECT_EQ(view.status(), gbk("等待客户端扫码"));
    qr.scan(token);
    flow.tick();
    EXPECT_EQ(view.status(), gbk("请在客户端确认登陆"));

    // A refused ticket: never "登陆成功", a new code, polling goes on.
    qr.reject_tickets(true);
    qr.confirm(token);
    flow.tick();
    EXPECT_EQ(view.status(), gbk("登陆失败，请重试"));
    EXPECT_NE(flow.qr_token(), token);
    EXPECT_TRUE(view.polling);
    EXPECT_FALSE(context.session.logged_in);

    // An expired code is replaced.
    const std::string second = flow.qr_token();
    qr.expire(second);
    flow.tick();
    EXPECT_NE(flow.qr_token(), second);
    EXPECT_EQ(view.status(), gbk("等待客户端扫码"));

    qr.reject_tickets(false);
    qr.confirm(flow.qr_token());
    const std::string confirmed = flow.qr_token();
    flow.tick();
    expect_logged_in();
    EXPECT_EQ(flow.qr_ticket(), qr.ticket(confirmed));
    EXPECT_NE(settings.read("cookies").find("thor="), std::string::npos);
}

TEST_F(LoginFlowTest, QrLoginWithNoReplyKeepsPolling) {
    flow.start();
    jdsim::HangUpListener dropping;
    const std::string qr_host = settings.endpoint(settings::Role::JD_QR);
    settings.set_endpoint(settings::Role::JD_QR, dropping.host());
    flow.choose_qr();
    EXPECT_EQ(view.status(), gbk("网络连接失败"));
    EXPECT_TRUE(view.polling) << "the next tick fetches a code";
    EXPECT_TRUE(flow.qr_token().empty());

    settings.set_endpoint(settings::Role::JD_QR, qr_host);
    flow.tick();
    EXPECT_EQ(flow.qr_token(), qr.latest_token());
    EXPECT_TRUE(view.has_picture(PictureKind::QrCode));

    settings.set_endpoint(settings::Role::JD_QR, dropping.host());
    flow.tick();
    EXPECT_EQ(view.status(), gbk("网络连接失败"));
    EXPECT_TRUE(view.polling);
    EXPECT_EQ(flow.state(), LoginState::QrLogin);

    // Back to the password login: the polling stops.
    flow.choose_account();
    EXPECT_FALSE(view.polling);
    EXPECT_EQ(view.status(), gbk("请使用京东账号登陆"));
}

TEST_F(LoginFlowTest, BalanceRefresh) {
    store_login(open_session_cookies(login));
    flow.start();
    auto account = login.account();
    account.beans = "88";
    login.set_account(account);
    view.balances.clear();
    flow.refresh_balance();
    EXPECT_EQ(view.balances, (std::vector<Text>{gbk("查询中"), "88"}));

    login.expire_sessions();
    flow.refresh_balance();
    EXPECT_EQ(view.balance(), gbk("查询失败"));

    jdsim::HangUpListener dropping;
    take_jd_down(dropping.host());
    flow.refresh_balance();
    EXPECT_EQ(view.balance(), gbk("网络失败"));
}

TEST_F(LoginFlowTest, LogoutEmptiesTheStoredLoginAndTheBoxes) {
    store_login(open_session_cookies(login));
    flow.start();
    const std::string thor = login.last_session();
    flow.logout();
    EXPECT_EQ(flow.state(), LoginState::AccountLogin);
    EXPECT_FALSE(context.session.logged_in);
    EXPECT_EQ(settings.read("cookies"), "");
    EXPECT_FALSE(login.session_open(thor));
    EXPECT_EQ(context.session.session_cookies.get().find("thor="), std::string::npos);
    for (LoginBox box : {LoginBox::Account, LoginBox::Password, LoginBox::Captcha})
        EXPECT_EQ(view.boxes[box], "");
    EXPECT_FALSE(context.store.is_open());
    EXPECT_EQ(flow.login_page().uuid, login.uuid()) << "fresh login page values";
}

// A window leaves the shop records to where they are first needed: the login
// only makes the account's file, the first use opens the account's store, a
// logout drops the deferral, and a store already open goes over to the new
// account at once.
TEST_F(LoginFlowTest, StoreOpenedWhereFirstNeededWhenDeferred) {
    store_login(open_session_cookies(login));
    flow.set_store_opened_at_login(false);
    flow.start();
    EXPECT_TRUE(context.session.logged_in);
    EXPECT_FALSE(context.store.is_open());
    EXPECT_TRUE(std::filesystem::exists(context.store.path_for("beanpod_user")));
    EXPECT_FALSE(context.session.store_open);
    EXPECT_TRUE(app::open_account_store(context.session, context.store));
    EXPECT_TRUE(context.session.store_open);
    EXPECT_EQ(context.store.path_for("beanpod_user"),
              context.store.path_for(context.session.account_name()));
    EXPECT_TRUE(context.store.append_record(1, "5", "2018-05-14 16:17:12"));

    // Open already: a new login switches at once, as a deferral would not.
    context.store.open_store("someone else");
    LoginFlow again(context, view);
    again.set_store_opened_at_login(false);
    again.start();
    EXPECT_FALSE(context.session.store_deferred);
    EXPECT_EQ(context.store.record_count(), 1) << "beanpod_user's store, open again";

    flow.logout();
    EXPECT_FALSE(app::open_account_store(context.session, context.store));
    EXPECT_FALSE(context.store.is_open());
}

// The task rule's session check, driven by the flow: JD's verdict logs out,
// no reply keeps the login and its cookies in config.ini.
TEST_F(LoginFlowTest, TaskRuleSessionCheck) {
    store_login(open_session_cookies(login));
    flow.start();
    ASSERT_TRUE(context.session.logged_in);
    const app::SessionHooks hooks = flow.session_hooks();
    app::TaskPlan plan;
    plan.idle_caption = gbk("开始领取");
    plan.running_caption = gbk("停止领取");
    plan.needs_login = true;
    std::atomic<int> runs{0};
    plan.routine = [&] {
        ++runs;
        return app::RunEnd{};
    };
    app::TaskRule rule(context, hooks, plan, {});

    // JD's host down: refused connections and hung-up ones alike.
    const std::string passport = settings.endpoint(settings::Role::JD_PASSPORT);
    jdsim::HangUpListener dropping;
    for (const std::string& host : {dropping.host(), std::string("127.0.0.1:1")}) {
        SCOPED_TRACE(host);
        settings.set_endpoint(settings::Role::JD_PASSPORT, host);
        notifier.clear();
        const std::string before = settings_file();
        rule.press_and_check();
        ASSERT_TRUE(context.tasks.wait(std::chrono::seconds(10)));
        EXPECT_EQ(runs.load(), 0) << "nothing starts";
        ASSERT_EQ(notifier.messages().size(), 1u);
        EXPECT_EQ(notifier.messages()[0].text, gbk("网络连接失败，请检查网络后重试"));
        EXPECT_TRUE(context.session.logged_in);
        EXPECT_EQ(flow.state(), LoginState::LoggedIn);
        EXPECT_EQ(settings_file(), before);
        EXPECT_NE(settings.read("cookies").find("thor="), std::string::npos);
    }

    settings.set_endpoint(settings::Role::JD_PASSPORT, passport);
    rule.press_and_check();
    ASSERT_TRUE(context.tasks.wait(std::chrono::seconds(10)));
    EXPECT_EQ(runs.load(), 1) << "a valid session starts the task";

    login.expire_sessions();
    notifier.clear();
    rule.press_and_check();
    EXPECT_EQ(notifier.messages().back().text, gbk("登陆信息已过期，请重新登陆"));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(context.session.logged_in);
    EXPECT_EQ(flow.state(), LoginState::AccountLogin);
    EXPECT_EQ(settings.read("cookies"), "");
    EXPECT_TRUE(context.store.is_open()) << "the expired session's logout leaves the records open";
}

}  // namespace
}  // namespace beanpod::login
