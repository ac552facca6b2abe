// beanpod-cli login qr | login password --user NAME: the two ways of the
// window's login panel. The password is never taken from an argument (it
// would show in the process list and the shell's history).

#include <chrono>

#include "cli.h"
#include "json_record.h"
#include "prompt.h"

namespace beanpod::cli {
namespace {

// Codes shown before a QR login gives up.
constexpr int kMaxQrCodes = 10;
// Captcha rounds before a password login gives up.
constexpr int kMaxCaptchaRounds = 3;

// Already logged in: say who, and leave the login as it is.
int already_logged_in(Cli& cli) {
    cli.out().note("beanpod-cli: 已登陆（" + printable(cli.login_view().account_caption()) +
                   "）；要登陆另一个账号，先运行 'beanpod-cli logout'");
    return kDone;
}

// After the flow showed the login: who it is and the beans, as the panel shows.
int logged_in(Cli& cli) {
    if (cli.out().json()) {
        auto object = new_record("logged_in", cli.job(), cli.session().account_name());
        put(object, "balance_text", cli.login_view().balance_caption());
        cli.out().json_line(object);
    } else {
        cli.out().line(printable(cli.login_view().account_caption()));
        cli.out().line(utf8(gbk("当前京豆数量：")) + printable(cli.login_view().balance_caption()));
    }
    return kDone;
}

int run_qr(Cli& cli) {
    login::LoginFlow& flow = cli.flow();
    if (cli.session().logged_in) return already_logged_in(cli);
    cli.login_view().set_verbose(true);
    flow.choose_qr();
    if (cli.login_view().qr_codes_shown() == 0) {
        cli.out().error("beanpod-cli: 京东没有给出二维码（" +
                        utf8(login::login_texts::kNetworkFailed) + "）");
        return kFailure;
    }
    while (!cli.session().logged_in) {
        if (cli.login_view().qr_codes_shown() > kMaxQrCodes) {
            cli.out().error("beanpod-cli: " + std::to_string(kMaxQrCodes) +
                            " 个二维码都没有扫描，放弃登陆");
            return kFailure;
        }
        if (!cli.poll_wait()) return kInterrupted;
        flow.tick();
    }
    return logged_in(cli);
}

// Reads a captcha code for the picture the flow has shown.
std::optional<Text> ask_captcha(Cli& cli) {
    const auto typed = read_line(utf8(gbk("验证码：")), false);
    if (!typed) {
        cli.out().error("beanpod-cli: 没有输入验证码");
        return std::nullopt;
    }
    return gbk(*typed);
}

int run_password(Cli& cli, const std::string& user) {
    login::LoginFlow& flow = cli.flow();
    if (cli.session().logged_in) return already_logged_in(cli);
    const std::optional<std::string> password = read_line(utf8(gbk("密码：")), true);
    if (!password) {
        cli.out().error("beanpod-cli: 没有输入密码（在提示处输入，或从标准输入给一行）");
        return kFailure;
    }
    CliLoginView& view = cli.login_view();
    // A status left from the start (a session check JD never answered) is
    // not this login's: only what the steps below show counts.
    view.show_status(Text());
    view.set_verbose(true);
    const Text account = gbk(user);
    // As the window does when the password box gets the focus.
    flow.password_focused(account);
    if (view.status() == login::login_texts::kNetworkFailed) {
        cli.out().error("beanpod-cli: " + utf8(login::login_texts::kNetworkFailed));
        return kFailure;
    }
    Text captcha;
    if (view.status() == login::login_texts::kEnterCaptcha) {
        const auto typed = ask_captcha(cli);
        if (!typed) return kFailure;
        captcha = *typed;
    }
    for (int round = 1;; ++round) {
        flow.login(account, gbk(*password), captcha);
        if (cli.session().logged_in) return logged_in(cli);
        const Text& status = view.status();
        if (status != login::login_texts::kEnterCaptcha || round >= kMaxCaptchaRounds) {
            cli.out().error("beanpod-cli: " + utf8(status));
            return kFailure;
        }
        const auto typed = ask_captcha(cli);
        if (!typed) return kFailure;
        captcha = *typed;
    }
}

}  // namespace

void add_login_commands(CLI::App& parent, Runner& chosen) {
    auto* login = parent.add_subcommand("login", "登陆京东账号");
    login->require_subcommand(1);
    auto* qr = login->add_subcommand("qr", "用京东 App 扫描二维码");
    qr->callback([&chosen] { chosen = run_qr; });

    auto user = std::make_shared<std::string>();
    auto* password =
        login->add_subcommand("password", "账号和密码（密码在提示处输入，或从标准输入读一行）");
    password->add_option("--user", *user, "账号")->required();
    password->callback(
        [&chosen, user] { chosen = [user](Cli& cli) { return run_password(cli, *user); }; });
}

}  // namespace beanpod::cli
