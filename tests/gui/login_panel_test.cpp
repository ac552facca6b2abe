// The login panel as the view of the login flow: which control does what,
// what the panel shows for the flow's states, Enter in the boxes, the busy
// login button, and the window's session hooks. The flow's outcomes for each
// of JD's replies are tested in the core (login_flow_test).

#include <QElapsedTimer>
#include <QFocusEvent>

#include "login_pictures.h"
#include "login_test_support.h"

namespace beanpod::gui {
namespace {

using login::LoginState;
using testing::reply_with;
using testing::wait_until;

// Path of the account reply that a restored login requests; tests hold or script replies on it
// through sim.
constexpr const char* kAccountPath = "/user/petName/getUserInfoForMiniJd.action";

class LoginPanelTest : public testing::LoginPanelTest {
protected:
    // Puts stored cookies and credentials in the sandboxed settings so the next start restores
    // from them. RestoredLoginAndLogout expects the credentials back in the boxes after a logout
    // and restart.
    void store_login(const Text& cookies) {
        context_->settings.write("cookies", cookies);
        context_->settings.write("UserName", "stored user");
        context_->settings.write("PassWord", "stored pass");
    }
    void type(const QString& account, const QString& password) {
        find<QLineEdit>("编辑框_帐号")->setText(account);
        find<QLineEdit>("编辑框_密码")->setText(password);
    }
    // Checks the whole logged-in view: the state, the status text, the name label, the avatar, the
    // balance of 1234, and which controls are shown or hidden.
    void expect_logged_in_panel() {
        EXPECT_EQ(panel_->panel_state(), LoginState::LoggedIn);
        EXPECT_EQ(status(), "登陆成功");
        EXPECT_EQ(find<QLabel>("标签_登陆用户名")->text(), "用户名：beanpod_user");
        EXPECT_TRUE(has_picture("图片框_用户头像"));
        EXPECT_EQ(balance(), "1234");
        for (const char* name : {"图片框_用户头像", "标签_登陆用户名", "按钮_退出"})
            EXPECT_TRUE(shown(name)) << name;
        for (const char* name :
             {"单选框_账号登陆", "单选框_扫码登陆", "编辑框_帐号", "按钮_登陆", "图片框_二维码"})
            EXPECT_FALSE(shown(name)) << name;
    }
};

TEST_F(LoginPanelTest, RestoredLoginAndLogout) {
    store_login(open_session_cookies());
    start();
    expect_logged_in_panel();

    find<QPushButton>("按钮_退出")->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(panel_->panel_state(), LoginState::AccountLogin);
    // Logging out clears the stored cookies, yet UserName and PassWord stay and fill the boxes
    // after the restart below.
    EXPECT_EQ(context_->settings.read("cookies"), "");
    EXPECT_TRUE(find<QRadioButton>("单选框_账号登陆")->isChecked());
    EXPECT_FALSE(find<QRadioButton>("单选框_扫码登陆")->isChecked());
    for (const char* box : {"编辑框_帐号", "编辑框_密码", "编辑框_验证码"})
        EXPECT_EQ(text_of(box), "") << box;
    EXPECT_TRUE(shown("按钮_登陆"));
    EXPECT_FALSE(shown("按钮_退出"));
    EXPECT_FALSE(context_->store.is_open());
    // The old account's balance goes with it.
    EXPECT_EQ(balance(), "未登陆");

    restart();
    // The panel is made over the new window before prepare_main_window, in the same order the
    // other restarts use.
    panel_ = new LoginPanel(*window_);
    window_->prepare_main_window();
    ASSERT_TRUE(settle());
    EXPECT_EQ(text_of("编辑框_帐号"), "stored user");
    EXPECT_EQ(text_of("编辑框_密码"), "stored pass");
    // "stored pass" has eleven characters, counting the space, so eleven stars.
    EXPECT_EQ(find<QLineEdit>("编辑框_密码")->displayText(), QStringLiteral("***********"))
        << "one star a character, as the system shows a password";
    EXPECT_EQ(balance(), "未登陆");
}

// Enter in any of the three boxes, or on the focused 登陆 button, logs in as
// a click does.
TEST_F(LoginPanelTest, EnterLogsIn) {
    // Each way gets a fresh start with the cookies cleared, so each one begins at the account form
    // rather than at the previous round's logged-in panel.
    const char* const ways[] = {"click", "编辑框_帐号", "编辑框_密码", "编辑框_验证码",
                                "按钮_登陆"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        context_->settings.write("cookies", "");
        restart();
        panel_ = new LoginPanel(*window_);
        window_->prepare_main_window();
        window_->show();
        ASSERT_TRUE(settle());
        type(QStringLiteral("beanpod_user"), QStringLiteral("s3cret pass"));
        ASSERT_TRUE(settle());
        if (std::string(way) == "click") {
            find<QPushButton>("按钮_登陆")->click();
        } else {
            QWidget* target = find<QWidget>(QString::fromUtf8(way));
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
        }
        ASSERT_TRUE(settle());
        EXPECT_EQ(panel_->panel_state(), LoginState::LoggedIn);
        EXPECT_EQ(status(), "登陆成功");
    }
}

TEST_F(LoginPanelTest, PendingLoginShowsItselfAndSendsOnce) {
    start();
    // The login's reply is held until the second press has been made.
    auto held = std::make_shared<jdsim::ReplyGate>();
    // The gate holds the login reply, and the scripted wrong-password reply answers once.
    sim.hold("/uc/loginService", held);
    auto wrong = reply_with("({\"pwd\":\"x\"})");
    wrong.times = 1;
    sim.script("POST", "/uc/loginService", wrong);
    type(QStringLiteral("beanpod_user"), QStringLiteral("wrong"));
    find<QPushButton>("按钮_登陆")->click();
    // The status and the disabled button appear right after the click, before any reply comes.
    EXPECT_EQ(status(), "正在登陆…");
    EXPECT_FALSE(find<QPushButton>("按钮_登陆")->isEnabled()) << "the button shows the request out";
    // A second press while the request is out; the single request counted at the end shows it sent
    // nothing.
    QTest::keyClick(find<QLineEdit>("编辑框_密码"), Qt::Key_Return);
    held->open();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(find<QPushButton>("按钮_登陆")->isEnabled());
    EXPECT_EQ(status(), "密码输入错误");
    EXPECT_EQ(sim.requests_to("/uc/loginService").size(), 1u);
}

TEST_F(LoginPanelTest, ALoginRequestInHandIsSeenBeforeTheWindowGoes) {
    // On close the program waits a bounded time for this before it exits
    // rather than lingering, unseen, until a silent server's time-outs.
    MainWindow& window = start();
    // With nothing in flight, requests_end_by holds even with a zero deadline. It fails within 50
    // ms while the held login is out and holds again after the reply.
    ASSERT_TRUE(window.requests_end_by(QDeadlineTimer(0)));
    auto held = std::make_shared<jdsim::ReplyGate>();
    sim.hold("/uc/loginService", held);
    auto wrong = reply_with("({\"pwd\":\"x\"})");
    wrong.times = 1;
    sim.script("POST", "/uc/loginService", wrong);
    type(QStringLiteral("beanpod_user"), QStringLiteral("wrong"));
    find<QPushButton>("按钮_登陆")->click();
    EXPECT_FALSE(window.requests_end_by(QDeadlineTimer(50)));
    held->open();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(window.requests_end_by(QDeadlineTimer(0)));
    EXPECT_EQ(status(), "密码输入错误");
}

TEST_F(LoginPanelTest, NoReplySaysTheNetworkFailedAndKeepsTheAccount) {
    start();
    jdsim::HangUpListener dropping;
    // Both the passport and home endpoints point at the hanging-up listener, so no reply arrives.
    // The status turns to 网络连接失败, and the typed account and password stay in the boxes.
    context_->settings.set_endpoint(settings::Role::JD_PASSPORT, dropping.host());
    context_->settings.set_endpoint(settings::Role::JD_HOME, dropping.host());
    type(QStringLiteral("beanpod_user"), QStringLiteral("s3cret pass"));
    find<QPushButton>("按钮_登陆")->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), "网络连接失败");
    EXPECT_EQ(text_of("编辑框_帐号"), "beanpod_user");
    EXPECT_EQ(text_of("编辑框_密码"), "s3cret pass");
    EXPECT_EQ(panel_->panel_state(), LoginState::AccountLogin);
}

TEST_F(LoginPanelTest, CaptchaOnPasswordFocusAndOnItsPicture) {
    login.require_captcha();
    start();
    find<QLineEdit>("编辑框_帐号")->setText(QStringLiteral("beanpod_user"));
    // The focus is sent as a FocusIn event straight to the password box. With an account typed,
    // that alone brings up the captcha prompt and picture.
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(find<QLineEdit>("编辑框_密码"), &focus);
    ASSERT_TRUE(settle());
    EXPECT_EQ(status(), "请输入验证码");
    EXPECT_TRUE(has_picture("图片框_验证码"));
    const auto before = sim.requests_to("/verify/image").size();
    QTest::mouseClick(find<QLabel>("图片框_验证码"), Qt::LeftButton);
    ASSERT_TRUE(settle());
    // Clicking the captcha picture fetches exactly one more image.
    EXPECT_EQ(sim.requests_to("/verify/image").size(), before + 1);
}

TEST_F(LoginPanelTest, QrLoginPolledByTheTimer) {
    MainWindow& window = start();
    find<QRadioButton>("单选框_扫码登陆")->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(panel_->panel_state(), LoginState::QrLogin);
    EXPECT_TRUE(shown("图片框_二维码"));
    EXPECT_FALSE(shown("按钮_登陆"));
    EXPECT_TRUE(has_picture("图片框_二维码"));
    EXPECT_TRUE(window.qr_timer()->isActive());
    // The poll interval is shortened so the scan and confirm are noticed quickly. The flow's token
    // must match the latest one issued.
    window.qr_timer()->setInterval(20);
    const std::string token = qr.latest_token();
    EXPECT_EQ(panel_->flow().qr_token(), token);
    qr.scan(token);
    ASSERT_TRUE(wait_until([&] { return status() == "请在客户端确认登陆"; }));
    qr.confirm(token);
    ASSERT_TRUE(wait_until([&] { return panel_->panel_state() == LoginState::LoggedIn; }));
    ASSERT_TRUE(settle());
    expect_logged_in_panel();
    // Once logged in, the QR poll timer stops.
    EXPECT_FALSE(window.qr_timer()->isActive());
}

TEST_F(LoginPanelTest, QrChosenWhileTheStartUpRestoreRunsStaysChosen) {
    context_->settings.write("cookies", "thor=expired");
    context_->settings.write("UserName", "stored user");
    // The restore's account reply is held until the code login is chosen.
    auto held = std::make_shared<jdsim::ReplyGate>();
    sim.hold(kAccountPath, held);
    // The restore gets an empty user-info reply, once, and only after the QR choice has been made.
    auto expired = reply_with("jsonpUserinfo({})");
    expired.times = 1;
    sim.script("GET", kAccountPath, expired);
    MainWindow& window = make_window();
    panel_ = new LoginPanel(window);
    window.prepare_main_window();
    window.show();
    ASSERT_TRUE(panel_->busy()) << "the restore is still out";
    find<QRadioButton>("单选框_扫码登陆")->click();
    held->open();
    ASSERT_TRUE(settle());
    // The late restore reply does not undo the QR choice: the state, the radio button, the picture
    // and the timer all stay, and the account box keeps the stored user.
    EXPECT_EQ(panel_->panel_state(), LoginState::QrLogin);
    EXPECT_TRUE(find<QRadioButton>("单选框_扫码登陆")->isChecked());
    EXPECT_TRUE(has_picture("图片框_二维码"));
    EXPECT_TRUE(window.qr_timer()->isActive());
    EXPECT_EQ(text_of("编辑框_帐号"), "stored user");

    find<QRadioButton>("单选框_账号登陆")->click();
    ASSERT_TRUE(settle());
    // Going back to the account login stops the QR timer.
    EXPECT_FALSE(window.qr_timer()->isActive());
    EXPECT_TRUE(shown("按钮_登陆"));
}

TEST_F(LoginPanelTest, RefreshShowsQueryingThenTheBalance) {
    store_login(open_session_cookies());
    start();
    auto account = login.account();
    account.beans = "88";
    login.set_account(account);
    QTest::mouseClick(find<QLabel>("标签_京豆刷新"), Qt::LeftButton);
    // The balance reads 查询中 right after the click, before the reply, and then the new 88.
    EXPECT_EQ(balance(), "查询中");
    ASSERT_TRUE(settle());
    EXPECT_EQ(balance(), "88");
}

// Pictures are decoded on the worker: a 20 MB avatar is shown scaled, bytes
// that are no picture show none.
// The name and the balance come from JD's replies: markup in them is shown
// as written, never rendered.
TEST_F(LoginPanelTest, MarkupInTheAccountRepliesIsShownAsWritten) {
    // The name and the balance carry markup. Reading through accessibility must give the raw
    // strings, so neither label renders them.
    auto account = login.account();
    account.real_name = "<b>beanpod</b>";
    account.beans = "<img src=\"x.png\">";
    login.set_account(account);
    store_login(open_session_cookies());
    start();
    ASSERT_EQ(panel_->panel_state(), LoginState::LoggedIn);
    EXPECT_EQ(testing::shown_text(find<QLabel>("标签_登陆用户名")),
              QStringLiteral("用户名：<b>beanpod</b>"));
    EXPECT_EQ(testing::shown_text(find<QLabel>("标签_京豆数量")),
              QStringLiteral("<img src=\"x.png\">"));
}

TEST_F(LoginPanelTest, AvatarPictures) {
    const std::string big_avatar = [] {
        // 2600 × 2600 × 3 gives 20,280,000 bytes of RGB noise.
        const int side = 2600;  // about 20 MB of PNG: noise does not compress
        std::string rgb(static_cast<std::size_t>(side) * side * 3, '\0');
        unsigned seed = 12345;
        for (char& c : rgb) {
            // A linear congruential step. Each byte takes the seed's top eight bits, so the data
            // is the same on every run.
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 24);
        }
        return jdsim::encode_rgb_png(rgb, side, side);
    }();
    // The avatar URL starts with "//" and points at sim's https host.
    const std::string good =
        "jsonpUserinfo({\"nickName\":\"n\",\"realName\":\"r\",\"imgUrl\":\"//" + sim.https_host() +
        "/i.imageUpload/avatar.png\"})";
    // Two rounds: HTML bytes must leave the avatar empty, and the large PNG must show, scaled
    // within its label.
    for (const auto& [avatar, shown_picture] :
         {std::pair{std::string("<html>not found</html>"), false}, std::pair{big_avatar, true}}) {
        // Clearing the scripts lets each round's replies replace the last round's.
        sim.clear_scripts();
        sim.script("GET", kAccountPath, reply_with(good));
        sim.script("GET", "/i.imageUpload/avatar.png", reply_with(avatar));
        store_login(open_session_cookies());
        restart();
        panel_ = new LoginPanel(*window_);
        window_->prepare_main_window();
        window_->show();
        ASSERT_TRUE(settle());
        EXPECT_EQ(panel_->panel_state(), LoginState::LoggedIn);
        EXPECT_EQ(find<QLabel>("标签_登陆用户名")->text(), "用户名：r");
        EXPECT_EQ(has_picture("图片框_用户头像"), shown_picture);
        if (shown_picture) {
            const QSize box = find<QLabel>("图片框_用户头像")->size();
            const QSize picture = find<QLabel>("图片框_用户头像")->pixmap().size();
            EXPECT_LE(picture.width(), box.width());
            EXPECT_LE(picture.height(), box.height());
        }
    }
}

TEST_F(LoginPanelTest, WindowSessionHooksComeFromTheFlow) {
    store_login(open_session_cookies());
    MainWindow& window = start();
    SessionHooks& hooks = window.session_hooks();
    ASSERT_TRUE(hooks.check_session && hooks.logout && hooks.restore_session);
    // check_session reports Valid, then Expired once the server expires sessions. logout returns
    // the panel to the account login.
    EXPECT_EQ(hooks.check_session(), app::SessionCheck::Valid);
    login.expire_sessions();
    EXPECT_EQ(hooks.check_session(), app::SessionCheck::Expired);
    hooks.logout();
    ASSERT_TRUE(settle());
    EXPECT_EQ(panel_->panel_state(), LoginState::AccountLogin);
    // The window opens the store where it is first needed, not at login.
    EXPECT_TRUE(app::open_account_store(context_->session, context_->store))
        << "the task rule's logout leaves the store to the account";
    EXPECT_TRUE(context_->store.is_open());
}

}  // namespace
}  // namespace beanpod::gui
