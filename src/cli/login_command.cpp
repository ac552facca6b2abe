// beanpod-cli login qr | login password --user NAME: the two ways of the
// window's login panel. The password is never taken from an argument (it
// would show in the process list and the shell's history).

#include <chrono>

#include "cli.h"
#include "login/account_info.h"
#include "login/bean_balance.h"
#include "login/password_login.h"
#include "login/qr_login.h"
#include "prompt.h"
#include "stop_signals.h"
#include "terminal_picture.h"

namespace beanpod::cli {
namespace {

// Expired codes replaced before a QR login gives up.
constexpr int kMaxQrCodes = 10;
// Captcha rounds before a password login gives up.
constexpr int kMaxCaptchaRounds = 3;

void say(Cli& cli, std::string_view event, std::string_view utf8_text) {
    if (cli.out().json()) {
        auto object = script::JsonValue::object();
        object.members().set("type", script::JsonValue::string(Text(event)));
        object.members().set("text", script::JsonValue::string(gbk(utf8_text)));
        cli.out().json_line(object);
    } else {
        cli.out().line(utf8_text);
    }
}

// Pictures go to the terminal in text mode, to standard error with --json.
void show(Cli& cli, const std::string& drawing) {
    if (drawing.empty()) return;
    if (cli.out().json()) {
        cli.out().error(drawing);
    } else {
        std::string text = drawing;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        cli.out().line(text);
    }
}

// After JD accepted the login: who it is and the beans, as the panel shows.
int logged_in(Cli& cli) {
    app::Session& session = cli.session();
    const login::AccountInfo info =
        login::query_account_info(cli.settings(), session.session_cookies);
    const login::BeanBalance balance =
        login::query_bean_balance(cli.settings(), session.session_cookies);
    if (cli.out().json()) {
        auto object = script::JsonValue::object();
        object.members().set("type", script::JsonValue::string("logged_in"));
        object.members().set("account", script::JsonValue::string(info.name));
        object.members().set("balance", script::JsonValue::string(balance.balance));
        cli.out().json_line(object);
    } else {
        cli.out().line(utf8(gbk("登陆成功")));
        cli.out().line(utf8(gbk("用户名：")) + utf8(info.name));
        cli.out().line(utf8(gbk("当前京豆数量：")) +
                       (balance.ok ? utf8(balance.balance) : utf8(gbk("查询失败"))));
    }
    return kDone;
}

void show_qr(Cli& cli, const login::QrCode& code) {
    const std::string path = save_picture(code.picture, "beanpod-qr");
    show(cli, draw_modules(qr_modules(app::decode_picture(code.picture))));
    if (!path.empty()) cli.out().error("beanpod-cli: QR code picture: " + path);
}

int run_qr(Cli& cli) {
    app::Session& session = cli.session();
    login::QrCode code = login::fetch_qr_code(cli.settings(), session.session_cookies);
    if (code.picture.empty()) {
        cli.out().error("beanpod-cli: no QR code came from JD (network?)");
        return kFailure;
    }
    show_qr(cli, code);
    say(cli, "qr_state", utf8(gbk("请用APP扫码登陆")));
    int codes = 1;
    login::QrState last = login::QrState::NoMatch;
    for (;;) {
        if (!cli.poll_wait()) return kInterrupted;
        const login::QrCheck check =
            login::check_qr_state(cli.settings(), session.session_cookies, code.token);
        switch (check.state) {
            case login::QrState::Waiting:
                if (last != check.state) say(cli, "qr_state", utf8(gbk("等待客户端扫码")));
                break;
            case login::QrState::Scanned:
                if (last != check.state) say(cli, "qr_state", utf8(gbk("请在客户端确认登陆")));
                break;
            case login::QrState::Expired:
                if (++codes > kMaxQrCodes) {
                    cli.out().error("beanpod-cli: " + std::to_string(kMaxQrCodes) +
                                    " QR codes expired unscanned; giving up");
                    return kFailure;
                }
                code = login::fetch_qr_code(cli.settings(), session.session_cookies);
                show_qr(cli, code);
                say(cli, "qr_state", utf8(gbk("二维码已过期，请扫描新的二维码")));
                break;
            case login::QrState::Confirmed:
                // A ticket JD did not accept logged nobody in: say so rather
                // than carry on with a session that does not exist.
                if (!login::validate_qr_ticket(cli.settings(), session.session_cookies,
                                               check.ticket)) {
                    cli.out().error("beanpod-cli: JD did not accept the scan's ticket; try again");
                    return kFailure;
                }
                return logged_in(cli);
            case login::QrState::NoMatch:
                break;
        }
        last = check.state;
    }
}

std::optional<std::string> ask_captcha(Cli& cli, const Text& uuid) {
    const Bytes picture =
        login::fetch_captcha_image(cli.settings(), cli.session().session_cookies, uuid);
    if (picture.empty()) {
        cli.out().error("beanpod-cli: no captcha picture came from JD");
    } else {
        const std::string path = save_picture(picture, "beanpod-captcha");
        const app::Picture decoded = app::decode_picture(picture);
        if (!decoded.empty() && decoded.width <= 400) show(cli, draw_picture(decoded));
        if (!path.empty()) say(cli, "captcha", utf8(gbk("验证码图片：")) + path);
    }
    return read_line(utf8(gbk("验证码：")), false);
}

int run_password(Cli& cli, const std::string& user) {
    const std::optional<std::string> password = read_line(utf8(gbk("密码：")), true);
    if (!password) {
        cli.out().error("beanpod-cli: no password given (type it at the prompt or pipe it in)");
        return kFailure;
    }
    const Text account_typed = gbk(user);
    const Text account = text::remove_spaces(account_typed);
    const Text secret = text::remove_spaces(gbk(*password));
    app::Session& session = cli.session();
    const login::LoginPage page = login::scrape_login_page(cli.settings(), session.session_cookies);
    if (!page.complete()) {
        cli.out().error("beanpod-cli: JD's login page could not be read (network?)");
        return kFailure;
    }
    std::string captcha;
    if (login::check_captcha_needed(cli.settings(), session.session_cookies, account)) {
        say(cli, "login_state", utf8(gbk("请输入验证码")));
        const auto typed = ask_captcha(cli, page.uuid);
        if (!typed) return kFailure;
        captcha = *typed;
    }
    for (int round = 0;; ++round) {
        const login::LoginResult result =
            login::submit_password_login(cli.settings(), session.session_cookies, page, account,
                                         secret, text::remove_spaces(gbk(captcha)));
        switch (result) {
            case login::LoginResult::Success:
                // The account as typed, for the window's account box. The
                // password is not stored: the command line never needs it.
                cli.write_setting("UserName", account_typed);
                return logged_in(cli);
            case login::LoginResult::WrongPassword:
                cli.out().error("beanpod-cli: " + utf8(gbk("密码输入错误")));
                return kFailure;
            case login::LoginResult::NeedCaptcha: {
                if (round + 1 >= kMaxCaptchaRounds) {
                    cli.out().error("beanpod-cli: " + utf8(gbk("登陆失败，请重试")));
                    return kFailure;
                }
                say(cli, "login_state", utf8(gbk("请输入验证码")));
                const auto typed = ask_captcha(cli, page.uuid);
                if (!typed) return kFailure;
                captcha = *typed;
                break;
            }
            case login::LoginResult::BadAccount:
            case login::LoginResult::Failed:
                cli.out().error("beanpod-cli: " + utf8(gbk("登陆失败，请重试")));
                return kFailure;
        }
    }
}

}  // namespace

void add_login_commands(CLI::App& parent, Runner& chosen) {
    auto* login = parent.add_subcommand("login", "Log a JD account in");
    login->require_subcommand(1);
    auto* qr = login->add_subcommand("qr", "Scan a QR code with the JD app");
    qr->callback([&chosen] { chosen = run_qr; });

    auto user = std::make_shared<std::string>();
    auto* password = login->add_subcommand(
        "password", "Account and password (read from a prompt, or a line of standard input)");
    password->add_option("--user", *user, "Account name")->required();
    password->callback(
        [&chosen, user] { chosen = [user](Cli& cli) { return run_password(cli, *user); }; });
}

}  // namespace beanpod::cli
