/*
 * Implements the terminal side of the login flow's view. Each status text is stored, and with
 * verbose on it is printed once per change, as a plain line or as a login_status JSON object. QR
 * codes and captchas are counted, drawn as terminal art and saved to files whose paths are
 * printed. The previous files are unlinked before each new save and again in the destructor, so at
 * most one saved picture is kept at a time. Under --json, drawings and paths go to standard error,
 * so standard output keeps JSON lines only.
 */
#include "cli_login_view.h"

#include <unistd.h>

#include "app/picture.h"
#include "cli.h"
#include "json_record.h"
#include "terminal_picture.h"

namespace beanpod::cli {
namespace {

// Pictures go with the text on standard output, to standard error with --json.
void draw(Output& out, std::string drawing) {
    if (drawing.empty()) return;
    if (drawing.back() == '\n') drawing.pop_back();
    if (out.json())
        out.error(drawing);
    else
        out.line(drawing);
}

}  // namespace

void CliLoginView::show_status(const Text& text) {
    // The text is stored even when nothing is printed, so status() always holds the latest text
    // for restore_login's network-failure check; a repeated text prints nothing.
    const bool changed = text != status_;
    status_ = text;
    if (!verbose_ || !changed) return;
    if (out_.json()) {
        // The record's account is left empty, since this view is given no account name.
        auto object = new_record("login_status", app::Job::Login, Text());
        put(object, "text", text);
        out_.json_line(object);
    } else {
        out_.line(utf8(text));
    }
}

void CliLoginView::show_picture(login::PictureKind kind, const login::Picture& picture) {
    if (kind == login::PictureKind::Avatar || picture.bytes.empty()) return;
    // These counters are kept even without verbose, so a quiet subcommand can still tell that a QR
    // code or a captcha came up.
    if (kind == login::PictureKind::QrCode) ++qr_codes_;
    if (kind == login::PictureKind::Captcha) captcha_shown_ = true;
    if (!verbose_) return;
    const app::Picture decoded = app::decode_picture(picture.bytes);
    // Colour is judged for the stream the drawing will go to: standard error under --json,
    // otherwise standard output.
    const bool colour = colour_allowed(out_.json() ? STDERR_FILENO : STDOUT_FILENO);
    if (kind == login::PictureKind::QrCode) {
        draw(out_, draw_modules(qr_modules(decoded), 2, colour));
    } else if (!decoded.empty() && decoded.width <= 400) {
        draw(out_, draw_picture(decoded, 60, colour));
    }
    // A code shown before is of no more use once a new one is there.
    remove_pictures();
    const std::string path = save_picture(
        picture.bytes, kind == login::PictureKind::QrCode ? "beanpod-qr" : "beanpod-captcha");
    // An empty path means the picture was not saved, so nothing is printed or remembered.
    if (path.empty()) return;
    saved_.push_back(path);
    if (kind == login::PictureKind::QrCode)
        out_.error("beanpod-cli: 二维码图片：" + path);
    else if (out_.json())
        out_.error("beanpod-cli: " + utf8(gbk("验证码图片：")) + path);
    else
        out_.line(utf8(gbk("验证码图片：")) + path);
}

CliLoginView::~CliLoginView() { remove_pictures(); }

void CliLoginView::remove_pictures() {
    for (const std::string& path : saved_) ::unlink(path.c_str());
    saved_.clear();
}

}  // namespace beanpod::cli
