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
#include "platform/paths.h"
#include "script/time_text.h"
#include "stop_signals.h"
#include "text/charset.h"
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
        cli.out().error("beanpod-cli: 无法读取 " + path + "：" + std::strerror(errno));
        return false;
    }
    char byte;
    const bool ok = ::read(fd, &byte, 1) >= 0;
    const int error = errno;
    ::close(fd);
    if (!ok) cli.out().error("beanpod-cli: 无法读取 " + path + "：" + std::strerror(error));
    return ok;
}

void write_fallback_summary(Output& out, app::Job job, const Text& account, app::EndKind end,
                            int exit_code, std::string message) {
    if (message.empty()) {
        switch (end) {
            case app::EndKind::Finished:
                message = "完成";
                break;
            case app::EndKind::Stopped:
                message = "已中断";
                break;
            case app::EndKind::NoReply:
                message = utf8(app::task_texts::kNetworkFailed);
                break;
            case app::EndKind::NotLoggedIn:
                message = utf8(app::task_texts::kLoginFirst);
                break;
            case app::EndKind::SessionExpired:
                message = utf8(app::task_texts::kSessionExpired);
                break;
            default:
                message = "失败（退出码 " + std::to_string(exit_code) + "）";
                break;
        }
    }
    script::JsonValue summary = new_record("summary", job, account);
    put(summary, "end", app::end_code(end));
    put(summary, "exit_code", exit_code);
    put(summary, "message", gbk(message));
    summary.members().set("counts", counts_object(app::RunCounts{}));
    out.json_line(summary);
}

Text gbk(std::string_view utf8_text) { return text::utf8_to_gbk(utf8_text); }
std::string utf8(std::string_view gbk_text) { return text::gbk_to_utf8(text::until_nul(gbk_text)); }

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
    output_.set_quiet(options.quiet);
    context_ = std::make_unique<app::AppContext>(
        notifier_, options.config.empty() ? settings::Settings::default_path() : options.config);
    start_log();
    // The window's transport settings: the extra CA file, time-outs, body limit.
    web::set_transport_config(web::transport_config_from([this](std::string_view key) {
        return context_->settings.read_value(settings::Settings::kEndpointSection, key);
    }));
    script::set_24_hour_locale(context_->settings.clock_24_hour());
    // A store moved aside or not opened is said once, on standard error and
    // as a JSON object of its own, whichever command opened the store.
    context_->store.set_notice_handler([this](app::StoreNotice notice, const std::string& path) {
        output_.error("beanpod-cli: " + utf8(app::store_notice_text(notice, path)));
        if (!output_.json()) return;
        auto object = new_record("notice", job_, context_->session.account_name());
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
            output_.note("beanpod-cli: 京东要求放慢，等待 " + std::to_string(seconds) + " 秒（第 " +
                         std::to_string(attempt) + " 次）");
            return wait_seconds(seconds);
        };
        web::set_pacing_policy(std::move(policy));
    }
}

void Cli::start_log() {
    // The window's setting ([日志] level) names the level; -v and -vv raise
    // it. The log goes to --log-file, else to standard error with -v, else
    // (the setting alone) to the window's file in the data folder.
    const log::Level configured =
        log::level_from_text(context_->settings.read_value("\xC8\xD5\xD6\xBE", "level"));
    log::Level level = configured;
    if (options_.verbose >= 2) level = log::Level::debug;
    if (options_.verbose == 1 && level > log::Level::info) level = log::Level::info;
    std::string path = options_.log_file;
    if (path.empty() && options_.verbose == 0 && configured != log::Level::off)
        path = platform::data_directory() + "/beanpod.log";
    if (!path.empty()) {
        if (!platform::make_directories(platform::parent_directory(path)) || !log::to_file(path)) {
            log_error_ = "无法写入日志文件 " + path + "：" + std::strerror(errno);
            return;
        }
        log_path_ = path;
        // A file asked for by name gets the run's own lines at least.
        if (level == log::Level::off) level = log::Level::info;
        output_.set_copy_to_log(true);
    } else if (options_.verbose > 0) {
        log::to_stderr();
    }
    log::set_level(level);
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
                      "（beanpod-cli login qr | login password --user NAME）");
        note_end(app::EndKind::NotLoggedIn);
        return kNotLoggedIn;
    }
    flow(shop_records);
    if (context_->session.logged_in) {
        // A file that could not be opened has been told by the notice handler.
        if (shop_records && !context_->session.store_open &&
            context_->store.path_for(context_->session.account_name()).empty())
            output_.error("beanpod-cli: 无法打开本账号的店铺记录");
        return kDone;
    }
    if (login_view_.status() == login::login_texts::kNetworkFailed) {
        // No reply is no verdict: the stored login stays for the next run.
        output_.error("beanpod-cli: " + utf8(app::task_texts::kNetworkFailed));
        note_end(app::EndKind::NoReply);
        return kFailure;
    }
    output_.error("beanpod-cli: " + utf8(app::task_texts::kSessionExpired));
    note_end(app::EndKind::SessionExpired);
    return kNotLoggedIn;
}

int Cli::refusal_code() {
    for (const Text& said : notifier_.messages()) {
        if (said == app::task_texts::kLoginFirst || said == app::task_texts::kSessionExpired) {
            output_.error("beanpod-cli: " + utf8(said));
            note_end(said == app::task_texts::kLoginFirst ? app::EndKind::NotLoggedIn
                                                          : app::EndKind::SessionExpired);
            return kNotLoggedIn;
        }
        if (said == app::task_texts::kNetworkFailed || said == app::task_texts::kBusy) {
            output_.error("beanpod-cli: " + utf8(said));
            if (said == app::task_texts::kNetworkFailed) note_end(app::EndKind::NoReply);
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
    output_.error("beanpod-cli: 无法写入设置文件 " + context_->settings.path());
    return false;
}

bool Cli::write_setting_value(std::string_view section, std::string_view key,
                              std::string_view value) {
    context_->settings.write_value(section, key, value);
    const Text fallback = Text(value) + "?";  // anything but the value itself
    if (std::filesystem::exists(context_->settings.path()) &&
        context_->settings.read_value(section, key, fallback) == value)
        return true;
    output_.error("beanpod-cli: 无法写入设置文件 " + context_->settings.path());
    return false;
}

}  // namespace beanpod::cli
