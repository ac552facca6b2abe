// The stored session at start-up, the logout, the bean balance and its
// refresh, the task rule's session hooks, and replies that are not what JD
// usually sends.

#include <QElapsedTimer>

#include "login_pictures.h"
#include "login_test_support.h"

namespace beanpod::gui {
namespace {

using testing::wait_until;

// This is the account-info query that start-up uses to test stored cookies.
constexpr const char* kAccountPath = "/user/petName/getUserInfoForMiniJd.action";

// store_login writes cookies, UserName and PassWord. The check helper confirms a prepared password
// login: boxes refilled from settings, and the login page's uuid and public key copied into the
// session.
class LoginSessionTest : public testing::LoginPanelTest {
protected:
    void store_login(const Text& cookies) {
        context_->settings.write("cookies", cookies);
        context_->settings.write("UserName", "stored user");
        context_->settings.write("PassWord", "stored pass");
    }
    QString text_of(const char* name) { return find<QLineEdit>(QString::fromUtf8(name))->text(); }
    void expect_account_login_with_stored_boxes() {
        EXPECT_EQ(panel_->panel_state(), LoginPanelState::AccountLogin);
        EXPECT_FALSE(context_->session.logged_in);
        EXPECT_EQ(text_of("编辑框_帐号"), "stored user");
        EXPECT_EQ(text_of("编辑框_密码"), "stored pass");
        EXPECT_EQ(context_->session.login_uuid, login.uuid());
        EXPECT_EQ(context_->session.login_pub_key, login.public_key());
    }
};

// Valid stored cookies are reused. The panel reaches LoggedIn with name, picture and balance, and
// /new/login.aspx is never requested.
TEST_F(LoginSessionTest, GoodStoredSessionIsPutBack) {
    store_login(open_session_cookies());
    start();
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::LoggedIn);
    EXPECT_TRUE(context_->session.logged_in);
    EXPECT_EQ(status(), "登陆成功");
    EXPECT_EQ(find<QLabel>("标签_登陆用户名")->text(), "用户名：beanpod_user");
    EXPECT_TRUE(has_picture("图片框_用户头像"));
    EXPECT_EQ(balance(), "1234");
    EXPECT_EQ(context_->session.account_name(), "beanpod_user");
    EXPECT_TRUE(context_->store.is_open());
    EXPECT_NE(context_->session.session_cookies.get().find("thor=" + login.last_session()),
              std::string::npos);
    EXPECT_TRUE(sim.requests_to("/new/login.aspx").empty());
}

// The first run uses cookies the simulator has expired, the second uses none. Both end in the
// prepared password login, and the second must not query the account at all.
TEST_F(LoginSessionTest, ExpiredOrMissingStoredSessionPreparesThePasswordLogin) {
    store_login(open_session_cookies());
    login.expire_sessions();
    start();
    expect_account_login_with_stored_boxes();
    EXPECT_EQ(balance(), "未登陆");

    store_login("");
    // After restart(), a fresh LoginPanel is made on *window_ and the request log is cleared, so
    // the check below sees only this start-up.
    restart();
    panel_ = new LoginPanel(*window_);
    sim.clear_requests();
    window_->prepare_main_window();
    ASSERT_TRUE(settle());
    expect_account_login_with_stored_boxes();
    EXPECT_TRUE(sim.requests_to(kAccountPath).empty()) << "no account query without stored cookies";
}

// Logout empties the stored cookies, closes the session on the simulator, drops thor from the
// session cookies, resets the radio buttons and boxes and closes the store.
TEST_F(LoginSessionTest, LogoutClearsTheStoredSessionAndTheBoxes) {
    store_login(open_session_cookies());
    start();
    const std::string thor = login.last_session();
    find<QPushButton>("按钮_退出")->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::AccountLogin);
    EXPECT_FALSE(context_->session.logged_in);
    EXPECT_EQ(context_->settings.read("cookies"), "");
    EXPECT_FALSE(login.session_open(thor));
    EXPECT_EQ(context_->session.session_cookies.get().find("thor="), std::string::npos);
    EXPECT_TRUE(find<QRadioButton>("单选框_账号登陆")->isChecked());
    EXPECT_FALSE(find<QRadioButton>("单选框_扫码登陆")->isChecked());
    for (const char* box : {"编辑框_帐号", "编辑框_密码", "编辑框_验证码"})
        EXPECT_EQ(text_of(box), "") << box;
    EXPECT_FALSE(context_->store.is_open());
    EXPECT_FALSE(context_->session.store_open);
    EXPECT_EQ(context_->session.login_uuid, login.uuid()) << "fresh login page values";

    // A later start-up still refills the boxes, which shows that logout leaves UserName and
    // PassWord in the settings.
    restart();
    panel_ = new LoginPanel(*window_);
    window_->prepare_main_window();
    ASSERT_TRUE(settle());
    expect_account_login_with_stored_boxes();
}

// session_valid reflects an expiry at once. The hook's logout returns the panel to AccountLogin
// but, unlike the logout button, keeps the store open.
TEST_F(LoginSessionTest, TaskRuleHooksTestTheSessionAndLogOut) {
    store_login(open_session_cookies());
    MainWindow& window = start();
    SessionHooks& hooks = window.session_hooks();
    ASSERT_TRUE(hooks.session_valid && hooks.logout);
    EXPECT_TRUE(hooks.session_valid());
    login.expire_sessions();
    EXPECT_FALSE(hooks.session_valid());
    hooks.logout();
    ASSERT_TRUE(settle());
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::AccountLogin);
    EXPECT_TRUE(context_->store.is_open()) << "the task rule's logout leaves the store open";
}

// A click on the refresh label shows the querying text first and the new balance no sooner than
// 300 ms later. With the sessions expired, the same click ends in the failure text.
TEST_F(LoginSessionTest, RefreshShowsQueryingThenTheBalance) {
    store_login(open_session_cookies());
    start();
    auto account = login.account();
    account.beans = "88";
    login.set_account(account);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(find<QLabel>("标签_京豆刷新"), Qt::LeftButton);
    EXPECT_EQ(balance(), "查询中");
    ASSERT_TRUE(wait_until([&] { return balance() != "查询中"; }));
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_EQ(balance(), "88");

    login.expire_sessions();
    QTest::mouseClick(find<QLabel>("标签_京豆刷新"), Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_EQ(balance(), "查询失败");
}

// Stored session, then replies that JD does not usually send: the panel
// ends logged in or ready for the password login, never crashed, and the
// settings file as it was.
TEST_F(LoginSessionTest, OddAccountRepliesAtStartUp) {
    // The image is 2600 × 2600 RGB pixels of pseudo-random bytes from a linear congruential
    // generator, 20,280,000 raw bytes, and the PNG stays near that size.
    const std::string big_avatar = [] {
        // About 20 MB of PNG: noise does not compress.
        const int side = 2600;
        std::string rgb(static_cast<std::size_t>(side) * side * 3, '\0');
        unsigned seed = 12345;
        for (char& c : rgb) {
            seed = seed * 1103515245u + 12345u;
            // Only the top eight bits of the state are kept, the best-mixed bits of this
            // generator.
            c = static_cast<char>(seed >> 24);
        }
        return jdsim::encode_rgb_png(rgb, side, side);
    }();
    // This checks the premise that the PNG really exceeds 19 MB.
    ASSERT_GT(big_avatar.size(), 19'000'000u);
    const std::string good =
        "jsonpUserinfo({\"nickName\":\"n\",\"realName\":\"r\",\"imgUrl\":\"//" + sim.https_host() +
        "/i.imageUpload/avatar.png\"})";
    // Each case gives an account reply, an optional avatar body and the expected login and picture
    // outcome. An empty avatar leaves the avatar route unscripted.
    const struct {
        const char* name;
        std::string account_reply;
        std::string avatar;
        bool logged_in;
        bool avatar_shown;
    } cases[] = {
        {"no call marker", "({\"nickName\":\"n\",\"realName\":\"r\"})", "", false, false},
        {"')' in the name", "jsonpUserinfo({\"nickName\":\"n\",\"realName\":\"a)b\"})", "", false,
         false},
        {"not JSON", "jsonpUserinfo(<html>)", "", false, false},
        {"non-image avatar", good, "<html>not found</html>", true, false},
        {"20 MB avatar", good, big_avatar, true, true},
    };
    // Every case clears the scripts, stores fresh cookies, snapshots the settings file and
    // restarts, so no case leaks into the next. settle gets 30000 ms for the large avatar.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clear_scripts();
        sim.script("GET", kAccountPath, reply_with(c.account_reply));
        if (!c.avatar.empty()) sim.script("GET", "/i.imageUpload/avatar.png", reply_with(c.avatar));
        store_login(open_session_cookies());
        const QByteArray before = settings_file();
        restart();
        panel_ = new LoginPanel(*window_);
        window_->prepare_main_window();
        window_->show();
        ASSERT_TRUE(settle(30000));
        EXPECT_EQ(context_->session.logged_in, c.logged_in);
        EXPECT_EQ(panel_->panel_state(),
                  c.logged_in ? LoginPanelState::LoggedIn : LoginPanelState::AccountLogin);
        EXPECT_EQ(has_picture("图片框_用户头像"), c.avatar_shown);
        if (c.logged_in) {
            // The label shows realName "r" from the good reply, not nickName.
            EXPECT_EQ(find<QLabel>("标签_登陆用户名")->text(), "用户名：r");
        } else {
            EXPECT_EQ(text_of("编辑框_帐号"), "stored user");
        }
        // No odd reply may touch the settings file, whether or not the login is kept.
        EXPECT_EQ(settings_file(), before);
    }
}

// With the passport endpoint hanging up, both start-up requests fail. The panel prepares the
// password login with the stored account, login_uuid stays empty because no login page arrived,
// and the file is unchanged.
TEST_F(LoginSessionTest, DroppedConnectionAtStartUpKeepsTheSettingsFile) {
    store_login(open_session_cookies());
    jdsim::HangUpListener dropping;
    context_->settings.set_endpoint(app::Role::JD_PASSPORT, dropping.host());
    const QByteArray before = settings_file();
    start();
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::AccountLogin);
    EXPECT_EQ(text_of("编辑框_帐号"), "stored user");
    EXPECT_EQ(context_->session.login_uuid, "");
    EXPECT_EQ(settings_file(), before);
    EXPECT_GE(dropping.connections(), 2) << "account query and login page";
}

}  // namespace
}  // namespace beanpod::gui
