#pragma once
// The command line's view of the core's login flow: status lines printed as
// they change (when asked to), QR codes and captchas drawn in the terminal
// and written to files whose paths are printed, and the texts kept for the
// subcommand to decide its exit code.

#include "login/login_flow.h"
#include "output.h"

namespace beanpod::cli {

class CliLoginView final : public login::LoginView {
public:
    explicit CliLoginView(Output& out) : out_(out) {}
    // The picture files written for the login go with it: a QR code or a
    // captcha left in the temporary folder is of use to no one but a reader
    // of that folder.
    ~CliLoginView() override;
    CliLoginView(const CliLoginView&) = delete;
    CliLoginView& operator=(const CliLoginView&) = delete;

    // Print status lines and pictures from now on (the login subcommands).
    void set_verbose(bool verbose) { verbose_ = verbose; }

    void show_state(login::LoginState) override {}
    void show_status(const Text& text) override;
    void show_pending(bool) override {}
    void show_account_name(const Text& caption) override { account_caption_ = caption; }
    void show_nick_name(const Text& nick_name) override { nick_name_ = nick_name; }
    void show_balance(const Text& caption) override { balance_caption_ = caption; }
    void show_picture(login::PictureKind kind, const login::Picture& picture) override;
    void set_box(login::LoginBox, const Text&) override {}
    void set_polling(bool polling) override { polling_ = polling; }
    // A terminal shows no avatar: its download is left out.
    bool shows_avatar() const override { return false; }

    const Text& status() const { return status_; }
    const Text& account_caption() const { return account_caption_; }
    const Text& nick_name() const { return nick_name_; }
    const Text& balance_caption() const { return balance_caption_; }
    int qr_codes_shown() const { return qr_codes_; }
    bool captcha_shown() const { return captcha_shown_; }
    void forget_captcha() { captcha_shown_ = false; }

private:
    void remove_pictures();

    Output& out_;
    std::vector<std::string> saved_;
    bool verbose_ = false;
    Text status_;
    Text account_caption_;
    Text nick_name_;
    Text balance_caption_;
    bool polling_ = false;
    int qr_codes_ = 0;
    bool captcha_shown_ = false;
};

}  // namespace beanpod::cli
