// QR login on the login panel: the code, the polling by "时钟1", the states
// of a scan through to the logged-in panel, and a ticket JD refuses.

#include <atomic>
#include <thread>

#include "login_test_support.h"

namespace beanpod::gui {
namespace {

using testing::wait_until;

// choose_qr() clicks the QR radio button and waits for the panel to go quiet, so the first code
// and the poll timer are in place before the test goes on.
class LoginQrTest : public testing::LoginPanelTest {
protected:
    void choose_qr() {
        find<QRadioButton>("单选框_扫码登陆")->click();
        ASSERT_TRUE(settle());
    }
};

// A code is walked through its waiting, scanned and confirmed states. The timer polls every 1000
// ms, and each state is observed through status() with wait_until.
TEST_F(LoginQrTest, ScanThroughToLoggedIn) {
    MainWindow& window = start();
    ASSERT_EQ(panel_->panel_state(), LoginPanelState::AccountLogin);
    choose_qr();
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::QrLogin);
    EXPECT_EQ(status(), "请用APP扫码登陆");
    EXPECT_TRUE(shown("图片框_二维码"));
    EXPECT_FALSE(shown("按钮_登陆"));
    EXPECT_TRUE(has_picture("图片框_二维码"));
    EXPECT_TRUE(window.qr_timer()->isActive());
    EXPECT_EQ(window.qr_timer()->interval(), 1000);
    // latest_token() is the token the simulator issued last, and it must be the one the panel
    // keeps in session.qr_token.
    const std::string token = qr.latest_token();
    EXPECT_EQ(context_->session.qr_token, token);

    // The waiting status only arrives with a poll answer, so this wait gives the timer a tick
    // before scan() moves the code on.
    ASSERT_TRUE(wait_until([&] { return status() == "等待客户端扫码"; }));
    qr.scan(token);
    ASSERT_TRUE(wait_until([&] { return status() == "请在客户端确认登陆"; }));
    qr.confirm(token);
    // After confirm(), a later poll yields a ticket that the panel validates before it reaches
    // LoggedIn. settle() then lets the remaining work finish before the checks.
    ASSERT_TRUE(wait_until([&] { return panel_->panel_state() == LoginPanelState::LoggedIn; }));
    ASSERT_TRUE(settle());

    EXPECT_EQ(status(), "登陆成功");
    EXPECT_TRUE(context_->session.logged_in);
    // Polling must stop once the login is done.
    EXPECT_FALSE(window.qr_timer()->isActive());
    EXPECT_EQ(context_->session.qr_ticket, qr.ticket(token));
    EXPECT_EQ(find<QLabel>("标签_登陆用户名")->text(), "用户名：beanpod_user");
    EXPECT_TRUE(has_picture("图片框_用户头像"));
    EXPECT_EQ(balance(), "1234");
    EXPECT_TRUE(shown("按钮_退出"));
    EXPECT_FALSE(shown("单选框_扫码登陆"));
    EXPECT_FALSE(shown("图片框_二维码"));
    EXPECT_TRUE(find<QRadioButton>("单选框_扫码登陆")->isChecked()) << "stays checked, hidden";
    EXPECT_TRUE(context_->store.is_open());
    // The stored cookies carry the thor value of the session the simulator opened last.
    EXPECT_NE(context_->settings.read("cookies").find("thor=" + login.last_session()),
              std::string::npos);
}

// An expired code is swapped for a fresh token without leaving QrLogin. The wait also needs
// !busy(), so the replacement has finished before anything is checked.
TEST_F(LoginQrTest, ExpiredCodeIsReplacedWithoutLeavingQrLogin) {
    start();
    choose_qr();
    const std::string first = qr.latest_token();
    qr.expire(first);
    ASSERT_TRUE(wait_until([&] { return context_->session.qr_token != first && !panel_->busy(); }));
    EXPECT_EQ(context_->session.qr_token, qr.latest_token());
    EXPECT_EQ(status(), "等待客户端扫码");
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::QrLogin);
}

// A refused ticket leads to a new code, the failure status and a timer that keeps running. It does
// not log in, and the stored cookies stay at "kept=1".
TEST_F(LoginQrTest, RefusedTicketKeepsPollingWithANewCode) {
    MainWindow& window = start();
    context_->settings.write("cookies", "kept=1");
    qr.reject_tickets(true);
    choose_qr();
    const std::string first = qr.latest_token();
    qr.confirm(first);
    ASSERT_TRUE(wait_until([&] { return context_->session.qr_token != first && !panel_->busy(); }));
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::QrLogin);
    EXPECT_EQ(status(), "登陆失败，请重试");
    EXPECT_FALSE(context_->session.logged_in);
    EXPECT_TRUE(window.qr_timer()->isActive());
    EXPECT_EQ(context_->settings.read("cookies"), "kept=1");

    // The new code logs in once JD takes its ticket.
    qr.reject_tickets(false);
    // The second confirm uses the replacement token, because first was already consumed.
    qr.confirm(qr.latest_token());
    ASSERT_TRUE(wait_until([&] { return panel_->panel_state() == LoginPanelState::LoggedIn; }));
    EXPECT_EQ(status(), "登陆成功");
}

// Switching to account login unchecks QR, stops the timer and brings back the login button. The
// 1300 ms wait is longer than one 1000 ms interval, so any tick would show up. Choosing QR again
// issues a new token and restarts the timer.
TEST_F(LoginQrTest, SwitchingToAccountLoginStopsPollingAndBackFetchesANewCode) {
    MainWindow& window = start();
    choose_qr();
    const std::string first = qr.latest_token();
    EXPECT_FALSE(find<QRadioButton>("单选框_账号登陆")->isChecked());
    EXPECT_TRUE(find<QRadioButton>("单选框_列表模式")->isChecked())
        << "the gift tab's radio buttons are not touched";
    find<QRadioButton>("单选框_账号登陆")->click();
    EXPECT_FALSE(find<QRadioButton>("单选框_扫码登陆")->isChecked());
    EXPECT_FALSE(window.qr_timer()->isActive());
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::AccountLogin);
    EXPECT_EQ(status(), "请使用京东账号登陆");
    EXPECT_TRUE(shown("按钮_登陆"));
    EXPECT_FALSE(shown("图片框_二维码"));
    // The count is taken after the switch, so a poll that was already out does not count against
    // it.
    const auto polls = sim.requests_to("/check").size();
    QTest::qWait(1300);
    EXPECT_EQ(sim.requests_to("/check").size(), polls) << "no tick after the switch";

    choose_qr();
    EXPECT_NE(context_->session.qr_token, first);
    EXPECT_TRUE(window.qr_timer()->isActive());
}

// The ticket validation reply carries the open_session() cookies. The switch to account login is
// made once the validation request has been seen, and the ticket accepted in the meantime must
// still end in LoggedIn with the session stored.
TEST_F(LoginQrTest, TicketTakenWhileSwitchingToAccountLoginStillLogsIn) {
    MainWindow& window = start();
    choose_qr();
    auto accepted = reply_with("{\"returnCode\":0,\"url\":\"https://www.jd.com\"}", 800);
    // Each cookie line becomes its own Set-Cookie header, since HTTP sends one header per cookie.
    for (const auto& line : login.open_session()) accepted.headers.emplace_back("Set-Cookie", line);
    sim.script("GET", "/uc/qrCodeTicketValidation", accepted);
    qr.confirm(qr.latest_token());
    // The switch waits until the validation request has reached the simulator.
    ASSERT_TRUE(wait_until([&] { return !sim.requests_to("/uc/qrCodeTicketValidation").empty(); }));
    find<QRadioButton>("单选框_账号登陆")->click();
    ASSERT_TRUE(settle());

    // JD took the ticket and the session is stored: the panel says so.
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::LoggedIn);
    EXPECT_TRUE(context_->session.logged_in);
    EXPECT_EQ(status(), "登陆成功");
    EXPECT_FALSE(window.qr_timer()->isActive());
    EXPECT_TRUE(context_->store.is_open());
    EXPECT_NE(context_->settings.read("cookies").find("thor=" + login.last_session()),
              std::string::npos);
}

// A stored thor cookie makes start-up query the account, and that query is scripted for one reply
// only (times = 1). QR is chosen while the restore is still busy, and that choice must hold: QR
// state, picture, timer, and the account box filled from the stored UserName.
TEST_F(LoginQrTest, QrChosenWhileTheStartUpRestoreRunsStaysChosen) {
    context_->settings.write("cookies", "thor=expired");
    context_->settings.write("UserName", "stored user");
    auto slow = reply_with("jsonpUserinfo({})", 600);
    slow.times = 1;
    sim.script("GET", "/user/petName/getUserInfoForMiniJd.action", slow);
    // The window is built by hand instead of with start(), so the click can come before
    // prepare_main_window()'s work settles.
    MainWindow& window = make_window();
    panel_ = new LoginPanel(window);
    window.prepare_main_window();
    window.show();
    ASSERT_TRUE(panel_->busy()) << "the restore is still out";
    find<QRadioButton>("单选框_扫码登陆")->click();
    ASSERT_TRUE(settle());

    EXPECT_EQ(panel_->panel_state(), LoginPanelState::QrLogin);
    EXPECT_TRUE(find<QRadioButton>("单选框_扫码登陆")->isChecked());
    EXPECT_TRUE(shown("图片框_二维码"));
    EXPECT_FALSE(shown("按钮_登陆"));
    EXPECT_TRUE(has_picture("图片框_二维码"));
    EXPECT_TRUE(window.qr_timer()->isActive());
    EXPECT_EQ(find<QLineEdit>("编辑框_帐号")->text(), "stored user");
    EXPECT_EQ(context_->session.login_uuid, login.uuid());
}

// The /check handler counts requests in flight and records the peak in most. Each answer takes
// 1600 ms, longer than the 1000 ms interval, so a tick that polled while another poll was out
// would raise most to 2.
TEST_F(LoginQrTest, TicksNeverNest) {
    std::atomic<int> in_flight{0};
    std::atomic<int> most{0};
    std::atomic<int> polls{0};
    sim.route("GET", "/check", [&](const httplib::Request& req, httplib::Response& res) {
        const int now = ++in_flight;
        int seen = most.load();
        // On failure, compare_exchange_weak reloads seen, so the loop repeats until most is at
        // least now.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        ++polls;
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        --in_flight;
        // The callback parameter is wrapped around a code 201 body, the JSONP shape the panel
        // polls for.
        res.set_content(req.get_param_value("callback") + "({\"code\" : 201})", "text/html");
    });
    start();
    choose_qr();
    // Two polls of 1600 ms each, plus the intervals, fit inside the 8000 ms limit.
    ASSERT_TRUE(wait_until([&] { return polls.load() >= 2; }, 8000));
    EXPECT_EQ(most.load(), 1);
    find<QRadioButton>("单选框_账号登陆")->click();
    ASSERT_TRUE(settle());
}

// While /check answers with HTML, at least two more polls go by, yet the status and state stay as
// choose_qr() left them.
TEST_F(LoginQrTest, UnreadableStateRepliesChangeNothing) {
    start();
    choose_qr();
    sim.script("GET", "/check", reply_with("<html>busy</html>"));
    const auto before = sim.requests_to("/check").size();
    ASSERT_TRUE(wait_until([&] { return sim.requests_to("/check").size() >= before + 2; }));
    EXPECT_EQ(status(), "请用APP扫码登陆");
    EXPECT_EQ(panel_->panel_state(), LoginPanelState::QrLogin);
}

}  // namespace
}  // namespace beanpod::gui
