// Password login on the login panel: the captcha check when the password box
// gets the focus, the captcha picture, and every LoginResult's effect.

#include <QFocusEvent>

#include "login_test_support.h"

namespace beanpod::gui {
namespace {

using testing::wait_until;

class LoginPasswordTest : public testing::LoginPanelTest {
protected:
    void type(const QString& account, const QString& password, const QString& captcha = {}) {
        find<QLineEdit>("编辑框_帐号")->setText(account);
        find<QLineEdit>("编辑框_密码")->setText(password);
        find<QLineEdit>("编辑框_验证码")->setText(captcha);
    }
    void press_login() {
        find<QPushButton>("按钮_登陆")->click();
        ASSERT_TRUE(settle());
    }
    void focus_password() {
        QFocusEvent event(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(find<QLineEdit>("编辑框_密码"), &event);
        ASSERT_TRUE(settle());
    }
    QString text_of(const char* name) { return find<QLineEdit>(QString::fromUtf8(name))->text(); }
    void require_captcha() {
        auto account = login.account();
        account.captcha_required = true;
        login.set_account(account);
    }
};

// The stored settings keep the spaces as typed, but the sent form has them removed: "beanpod
// _user" is sent as loginname "beanpod_user", and "s3cret pass" is stored as typed yet decrypts
// from nloginpwd as "s3cretpass".
TEST_F(LoginPasswordTest, SuccessStoresTheBoxesAsTypedAndSendsThemWithoutSpaces) {
    start();
    type("beanpod _user", "s3cret pass");
    press_login();
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::LoggedIn);
    EXPECT_EQ(status(), "登陆成功");
    EXPECT_TRUE(context_->session.logged_in);
    EXPECT_EQ(context_->settings.read("UserName"), "beanpod _user");
    EXPECT_EQ(context_->settings.read("PassWord"), "s3cret pass");
    // settings_file() returns the file's raw bytes, so finding no plain "s3cret" shows PassWord is
    // written in another form even though read() gives back the typed text.
    EXPECT_EQ(settings_file().indexOf("s3cret"), -1) << "the password is stored protected";
    EXPECT_NE(context_->settings.read("cookies").find("thor="), std::string::npos);
    // The label holds the name without the space, not the text left in the account box.
    EXPECT_EQ(find<QLabel>("标签_登陆用户名")->text(), "用户名：beanpod_user");
    EXPECT_TRUE(has_picture("图片框_用户头像"));
    EXPECT_EQ(balance(), "1234");
    EXPECT_TRUE(context_->store.is_open());

    const auto sent = sim.last_request_to("/uc/loginService");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->form("loginname"), "beanpod_user");
    // login.decrypt_password recovers the plain text from the sent nloginpwd field, so the check
    // sees exactly what the panel submitted.
    EXPECT_EQ(login.decrypt_password(sent->form("nloginpwd")), "s3cretpass");
}

// The account's password is set to "secret" before start(). Each step below then picks its outcome
// by what it types: a wrong password, an unknown account, a reply with no markers, and a password
// that matches once its space is stripped.
TEST_F(LoginPasswordTest, EachRefusalHasItsEffect) {
    auto account = login.account();
    account.password = "secret";
    login.set_account(account);
    start();

    type("beanpod_user", "wrong one", "ab");
    press_login();
    // A wrong password keeps the account box but empties the password and captcha boxes, and no
    // captcha picture is shown.
    EXPECT_EQ(status(), "密码输入错误");
    EXPECT_EQ(text_of("编辑框_帐号"), "beanpod_user");
    EXPECT_EQ(text_of("编辑框_密码"), "");
    EXPECT_EQ(text_of("编辑框_验证码"), "");
    EXPECT_FALSE(has_picture("图片框_验证码"));

    // An unknown account empties all three boxes, including the account.
    type("nobody", "secret", "ab");
    press_login();
    EXPECT_EQ(status(), "登陆失败，请重试");
    EXPECT_EQ(text_of("编辑框_帐号"), "");
    EXPECT_EQ(text_of("编辑框_密码"), "");
    EXPECT_EQ(text_of("编辑框_验证码"), "");

    // A reply without any of the markers.
    sim.script("POST", "/uc/loginService", reply_with("<html>系统繁忙</html>", 0));
    type("beanpod_user", "secret");
    press_login();
    // An unrecognised reply is handled like the unknown account and clears the account box too.
    EXPECT_EQ(status(), "登陆失败，请重试");
    EXPECT_EQ(text_of("编辑框_帐号"), "");
    // Dropping the script here lets the next press reach the simulator's normal login handling.
    sim.clear_scripts();

    // The password with its space removed is what JD checks.
    type("beanpod_user", "sec ret");
    press_login();
    EXPECT_EQ(status(), "登陆成功");
    EXPECT_EQ(context_->settings.read("PassWord"), "sec ret");
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::LoggedIn);
}

// The first press, with code "zz", gets the plain refusal. The second press, with the captcha box
// empty, gets the captcha prompt and a picture. The panel stays in AccountLogin until the real
// code is entered.
TEST_F(LoginPasswordTest, CaptchaNeededShowsThePictureAndItsCodeLogsIn) {
    require_captcha();
    start();
    type("beanpod_user", "s3cret pass", "zz");
    press_login();
    EXPECT_EQ(status(), "登陆失败，请重试") << "a wrong code is JD's plain refusal";
    type("beanpod_user", "s3cret pass");
    press_login();
    EXPECT_EQ(status(), "请输入验证码");
    EXPECT_EQ(text_of("编辑框_验证码"), "");
    EXPECT_TRUE(has_picture("图片框_验证码"));
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::AccountLogin);

    // captcha_code() returns the code the simulator expects for the picture it served.
    find<QLineEdit>("编辑框_验证码")->setText(QString::fromStdString(login.captcha_code()));
    press_login();
    EXPECT_EQ(status(), "登陆成功");
}

// The steps run from an empty account, which sends no request, to a padded account that needs no
// captcha, then to one that needs a captcha, and finally to a click for a fresh picture.
TEST_F(LoginPasswordTest, PasswordFocusAsksWhetherACaptchaIsNeeded) {
    start();
    type("", "");
    focus_password();
    EXPECT_TRUE(sim.requests_to("/uc/showAuthCode").empty()) << "no request for an empty account";

    // Leading and trailing spaces in the account are dropped before the check, as the sent body
    // below shows.
    type(" beanpod_user ", "");
    focus_password();
    EXPECT_EQ(status(), "无需输入验证码");
    EXPECT_FALSE(has_picture("图片框_验证码"));

    require_captcha();
    focus_password();
    EXPECT_EQ(status(), "请输入验证码");
    EXPECT_TRUE(has_picture("图片框_验证码"));
    const auto sent = sim.last_request_to("/uc/showAuthCode");
    ASSERT_TRUE(sent);
    // The body is form-encoded with the underscore written as %5F, so a literal "beanpod_user"
    // would not match.
    EXPECT_EQ(sent->body, "loginName=beanpod%5Fuser");

    // The click asks for a new picture. The first /verify/image request came from the captcha
    // check above, which is why exactly two are expected.
    QTest::mouseClick(find<QLabel>("图片框_验证码"), Qt::LeftButton);
    ASSERT_TRUE(settle());
    const auto pictures = sim.requests_to("/verify/image");
    ASSERT_EQ(pictures.size(), 2u);
    // The refreshed picture's uid query must equal session.login_uuid, and that in turn equals the
    // uuid the simulator's login page handed out.
    EXPECT_EQ(pictures[1].query("uid"), context_->session.login_uuid);
    EXPECT_EQ(context_->session.login_uuid, login.uuid());
}

// All three clicks are expected to land while the first login request is still out. So only one
// request reaches /uc/loginService, and its pwd reply gives the wrong-password status.
TEST_F(LoginPasswordTest, ASecondPressDuringALoginIsIgnored) {
    start();
    sim.script("POST", "/uc/loginService", reply_with("({\"pwd\":\"x\"})", 800));
    type("beanpod_user", "wrong");
    auto* button = find<QPushButton>("按钮_登陆");
    button->click();
    button->click();
    QTest::qWait(100);
    button->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(sim.requests_to("/uc/loginService").size(), 1u);
    EXPECT_EQ(status(), "密码输入错误");
}

// The passport role points at a listener that hangs up. The login fails and the panel stays in
// AccountLogin.
TEST_F(LoginPasswordTest, DroppedConnectionFailsAndKeepsTheSettingsFile) {
    start();
    context_->settings.write("UserName", "earlier");
    context_->settings.write("cookies", "kept=1");
    const QByteArray before = settings_file();
    jdsim::HangUpListener dropping;
    context_->settings.set_endpoint(app::Role::JD_PASSPORT, dropping.host());
    // This snapshot is taken after set_endpoint because that call itself rewrites the file.
    // Comparing against before would fail for that reason alone.
    const QByteArray pointed = settings_file();
    type("beanpod_user", "s3cret pass");
    press_login();
    EXPECT_EQ(status(), "登陆失败，请重试");
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::AccountLogin);
    EXPECT_EQ(settings_file(), pointed);
    EXPECT_NE(before, pointed);  // only the endpoint moved
    // At least one connection shows the login really reached the hanging listener rather than
    // failing before it sent anything.
    EXPECT_GE(dropping.connections(), 1);
}

}  // namespace
}  // namespace beanpod::gui
