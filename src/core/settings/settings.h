#pragma once
// The settings file "config.ini": the platform's INI form in GBK.
//
// Nothing is cached: every read opens the file as it is at that moment and
// every write rewrites it atomically (temporary file + rename, mode 0600)
// under an advisory lock on "config.ini.lock", so that two processes never
// write back each other's old values. A file saved by an editor as UTF-8
// (with or without BOM) or UTF-16 (with BOM) is read converted and written
// back in its own encoding.

#include <functional>
#include <string>
#include <string_view>
#include "text/text.h"

namespace beanpod::platform {
class DataProtection;
}

namespace beanpod::settings {

// Every host the system talks to is named by a role; the roles' values are
// settings (section "服务地址"), JD's real hosts by default.
enum class Role {
    JD_PASSPORT,
    JD_QR,
    JD_AUTHCODE,
    JD_WWW,
    JD_HOME,
    JD_MALL,
    JD_SHOP_GIFT,
    JD_FOLLOW,
    JD_TRY,
    JD_ITEM,
    JD_PRICE,
    MAKER_API,
    MAKER_SITE,
};

class Settings final {
public:
    // The login section and its keys.
    static constexpr std::string_view kLoginSection =
        "\xB5\xC7\xC2\xBD\xD0\xC5\xCF\xA2";  // 登陆信息
    // The endpoint roles by name ("JD_PASSPORT", ...) and "ca_file".
    static constexpr std::string_view kEndpointSection =
        "\xB7\xFE\xCE\xF1\xB5\xD8\xD6\xB7";  // 服务地址

    // Notices for the user (GBK), given to the notice handler.
    // 配置文件保存失败，设置未能保存
    static constexpr std::string_view kWriteFailedNotice =
        "\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC\xA3\xAC"
        "\xC9\xE8\xD6\xC3\xCE\xB4\xC4\xDC\xB1\xA3\xB4\xE6";
    // 密钥文件已损坏并已重建，保存的登陆信息需要重新登陆
    static constexpr std::string_view kKeyReplacedNotice =
        "\xC3\xDC\xD4\xBF\xCE\xC4\xBC\xFE\xD2\xD1\xCB\xF0\xBB\xB5\xB2\xA2\xD2\xD1"
        "\xD6\xD8\xBD\xA8\xA3\xAC\xB1\xA3\xB4\xE6\xB5\xC4\xB5\xC7\xC2\xBD\xD0\xC5"
        "\xCF\xA2\xD0\xE8\xD2\xAA\xD6\xD8\xD0\xC2\xB5\xC7\xC2\xBD";

    explicit Settings(std::string path);
    // BEANPOD_CONFIG when set; beside the program when a config.ini is
    // already there (portable use); otherwise $XDG_CONFIG_HOME/beanpod/config.ini.
    static std::string default_path();
    const std::string& path() const { return path_; }

    // Keys of the login section: "cookies", "UserName", "PassWord", "exhsid",
    // "exhnum" (the gift job's keys and defaults: gifts/gift_options.h); an
    // absent key reads as empty. "PassWord"
    // and "cookies" are stored protected and read back in the clear.
    // A write that fails is logged (path and error), told to the notice
    // handler, and returns false.
    Text read(std::string_view key) const;
    bool write(std::string_view key, std::string_view value) const;

    // Any section and key, stored as given (line breaks dropped, see IniFile);
    // `fallback` only when the key is absent, not when it is empty.
    Text read_value(std::string_view section, std::string_view key,
                    std::string_view fallback = {}) const;
    bool write_value(std::string_view section, std::string_view key, std::string_view value) const;

    // Host (with optional ":port") of an endpoint role; its default only when
    // the key is absent (MAKER_API and MAKER_SITE default to empty: off).
    Text endpoint(Role role) const;
    bool set_endpoint(Role role, std::string_view host) const;
    static std::string_view role_name(Role role);  // "JD_PASSPORT", ...

    // Extra CA file trusted for HTTPS in addition to the system's (empty: none).
    std::string ca_file() const;
    bool set_ca_file(std::string_view path) const;

    // Section "显示", key "clock_24h": times on the 24-hour clock unless it is
    // "0" (Linux has no locale setting of its own for that preference).
    static constexpr std::string_view kDisplaySection = "\xCF\xD4\xCA\xBE";  // 显示
    bool clock_24_hour() const;

    // Receives the notices above (a failed write, a replaced key file); the
    // window shows them in a message box. Set once, before any use.
    using NoticeHandler = std::function<void(const Text& message)>;
    void set_notice_handler(NoticeHandler handler) { notice_ = std::move(handler); }

private:
    bool store_value(std::string_view section, std::string_view key, std::string_view value) const;
    void check_key(const platform::DataProtection& keys) const;
    void report(const Text& message) const;

    std::string path_;
    NoticeHandler notice_;
};

}  // namespace beanpod::settings
