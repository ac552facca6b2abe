#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/task_rule.h"
#include "cli.h"
#include "json_record.h"
#include "log/log.h"
#include "login/bean_balance.h"
#include "script/time_text.h"
#include "stop_signals.h"
#include "web/encodings.h"
#include "web/pacing.h"
#include "web/web_request.h"

namespace beanpod::cli {
namespace {

bool instant_waits() {
    const char* value = std::getenv("BEANPOD_CLI_INSTANT_WAITS");
    return value && std::string_view(value) == "1";
}

}  // namespace

bool readable(Cli& cli, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        cli.out().error("beanpod-cli: cannot read " + path + ": " + std::strerror(errno));
        return false;
    }
    char byte;
    const bool ok = ::read(fd, &byte, 1) >= 0;
    const int error = errno;
    ::close(fd);
    if (!ok) cli.out().error("beanpod-cli: cannot read " + path + ": " + std::strerror(error));
    return ok;
}

Text gbk(std::string_view utf8_text) { return web::utf8_to_gbk(utf8_text); }
std::string utf8(std::string_view gbk_text) { return web::gbk_to_utf8(text::until_nul(gbk_text)); }

std::string printable(std::string_view gbk_text) {
    std::string line;
    bool gap = false;
    for (const char c : utf8(gbk_text)) {
        const bool space = c == '\r' || c == '\n' || c == '\t';
        if (space && !gap) line += ' ';
        gap = space;
        if (space) continue;
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return line;
}

Cli::Cli(const GlobalOptions& options, const Streams& streams)
    : options_(options), output_(streams.out, streams.err, streams.err_is_terminal) {
    output_.set_json(options.json);
    if (options.verbose) {
        log::to_stderr();
        log::set_level(log::Level::debug);
    }
    context_ = std::make_unique<app::AppContext>(
        notifier_, options.config.empty() ? app::Settings::default_path() : options.config);
    // The window's transport settings: the extra CA file, time-outs, body limit.
    web::set_transport_config(web::transport_config_from([this](std::string_view key) {
        return context_->settings.read_value(app::Settings::kEndpointSection, key);
    }));
    script::set_24_hour_locale(context_->settings.clock_24_hour());
    // A store moved aside or not opened is said once, on standard error and
    // as a JSON object of its own, whichever command opened the store.
    context_->store.set_notice_handler([this](app::StoreNotice notice, const std::string& path) {
        output_.error("beanpod-cli: " + utf8(app::store_notice_text(notice, path)));
        if (!output_.json()) return;
        auto object = new_record("notice", "store", context_->session.account_name());
        put(object, "code", app::store_notice_code(notice));
        put(object, "path", std::string_view(path));
        put(object, "message", app::store_notice_text(notice, path));
        output_.json_line(object);
    });
    // The balance once more after a run that won beans, for the ledger.
    context_->ledger.set_balance_wanted([this] {
        const login::BeanBalance balance =
            login::query_bean_balance(context_->settings, context_->session.session_cookies);
        if (balance.ok) context_->ledger.record_balance_text(balance.balance);
    });
    if (options.adaptive_pacing) {
        web::PacingPolicy policy;
        policy.first_wait_seconds = options.pacing_first_wait;
        policy.longest_wait_seconds = options.pacing_longest_wait;
        policy.wait = [this](long long seconds, int attempt) {
            output_.error("beanpod-cli: JD asks to slow down; waiting " + std::to_string(seconds) +
                          " s (attempt " + std::to_string(attempt) + ")");
            return wait_seconds(seconds);
        };
        web::set_pacing_policy(std::move(policy));
    }
}

Cli::~Cli() {
    flow_.reset();
    web::set_pacing_policy(std::nullopt);
    set_stop_action({});
}

bool Cli::interrupted() const { return stop_requested(); }

bool Cli::wait_seconds(long long seconds) {
    // A stop on its way: its action (the run's own stop) lands before the
    // wait ends, so whoever waited sees the run stopped.
    if (stop_requested()) return !wait_for_stop(std::chrono::hours(1));
    if (instant_waits() || seconds <= 0) return true;
    return !wait_for_stop(std::chrono::seconds(seconds));
}

bool Cli::poll_wait() {
    return !wait_for_stop(instant_waits() ? std::chrono::milliseconds(20)
                                          : std::chrono::seconds(1));
}

login::LoginFlow& Cli::flow(bool shop_records) {
    if (!flow_) {
        flow_ = std::make_unique<login::LoginFlow>(*context_, login_view_);
        flow_->set_store_opened_at_login(shop_records);
        flow_->start();
    }
    return *flow_;
}

int Cli::restore_login(bool shop_records) {
    if (context_->settings.read("cookies").empty()) {
        // Nothing to put back: no need to start the login flow, which would
        // fetch the login page for a password login this command never makes.
        output_.error("beanpod-cli: " + utf8(app::task_texts::kLoginFirst) +
                      " (beanpod-cli login qr | login password --user NAME)");
        return kNotLoggedIn;
    }
    flow(shop_records);
    if (context_->session.logged_in) {
        // A file that could not be opened has been told by the notice handler.
        if (shop_records && !context_->session.store_open &&
            context_->store.path_for(context_->session.account_name()).empty())
            output_.error("beanpod-cli: the shop records of this account could not be opened");
        return kDone;
    }
    if (login_view_.status() == login::login_texts::kNetworkFailed) {
        // No reply is no verdict: the stored login stays for the next run.
        output_.error("beanpod-cli: " + utf8(app::task_texts::kNetworkFailed));
        return kFailure;
    }
    output_.error("beanpod-cli: " + utf8(app::task_texts::kSessionExpired));
    return kNotLoggedIn;
}

int Cli::refusal_code() {
    for (const Text& said : notifier_.messages()) {
        if (said == app::task_texts::kLoginFirst || said == app::task_texts::kSessionExpired) {
            output_.error("beanpod-cli: " + utf8(said));
            return kNotLoggedIn;
        }
        if (said == app::task_texts::kNetworkFailed || said == app::task_texts::kBusy) {
            output_.error("beanpod-cli: " + utf8(said));
            return kFailure;
        }
    }
    return kDone;
}

// Settings writes report nothing; a value read back from a file that is
// there is the proof that it was written.
bool Cli::write_setting(std::string_view key, std::string_view value) {
    context_->settings.write(key, value);
    if (std::filesystem::exists(context_->settings.path()) &&
        context_->settings.read(key) == text::until_nul(value))
        return true;
    output_.error("beanpod-cli: could not write the settings file " + context_->settings.path());
    return false;
}

bool Cli::write_setting_value(std::string_view section, std::string_view key,
                              std::string_view value) {
    context_->settings.write_value(section, key, value);
    const Text fallback = Text(value) + "?";  // anything but the value itself
    if (std::filesystem::exists(context_->settings.path()) &&
        context_->settings.read_value(section, key, fallback) == value)
        return true;
    output_.error("beanpod-cli: could not write the settings file " + context_->settings.path());
    return false;
}

}  // namespace beanpod::cli
