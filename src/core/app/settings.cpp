#include "app/settings.h"

#include <unistd.h>
#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include "app/ini_file.h"
#include "platform/data_protection.h"
#include "platform/paths.h"

namespace beanpod::app {
namespace {

struct RoleInfo {
    std::string_view name;
    std::string_view default_host;
};

constexpr std::array<RoleInfo, 13> kRoles{{
    {"JD_PASSPORT", "passport.jd.com"},
    {"JD_QR", "qr.m.jd.com"},
    {"JD_AUTHCODE", "authcode.jd.com"},
    {"JD_WWW", "www.jd.com"},
    {"JD_HOME", "home.jd.com"},
    {"JD_MALL", "mall.jd.com"},
    {"JD_SHOP_GIFT", "f-mall.jd.com"},
    {"JD_FOLLOW", "follow-soa.jd.com"},
    {"JD_TRY", "try.jd.com"},
    {"JD_ITEM", "item.jd.com"},
    {"JD_PRICE", "p.3.cn"},
    {"MAKER_API", ""},
    {"MAKER_SITE", ""},
}};
static_assert(static_cast<std::size_t>(Role::MAKER_SITE) + 1 == kRoles.size());

constexpr std::string_view kCaFileKey = "ca_file";

std::string_view until_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The keys whose values are secrets and are stored protected.
bool is_protected_key(std::string_view key) {
    return equal_ascii_nocase(key, "PassWord") || equal_ascii_nocase(key, "cookies");
}

std::string_view login_default(std::string_view key) {
    return equal_ascii_nocase(key, "exhnum") ? std::string_view("1000") : std::string_view();
}

platform::DataProtection protection() {
    return platform::DataProtection(platform::DataProtection::default_key_file());
}

std::optional<std::string> stored_value(const std::string& path, std::string_view section,
                                        std::string_view key) {
    std::string bytes;
    if (platform::read_file(path, bytes) != platform::ReadResult::ok) return std::nullopt;
    return IniFile::parse(bytes).value(section, key);
}

// A file that exists but cannot be read is left alone: rewriting it from an
// empty start would throw away every other line in it.
//
// Writes come from more than one thread (the login requests store the cookies
// on their worker while the window saves its fields at close). Each write
// reads the file, changes one line and replaces the file; one at a time, so
// that no write puts back a line that another has just changed.
void store_value(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value) {
    static std::mutex writing;
    std::lock_guard lock(writing);
    std::string bytes;
    if (platform::read_file(path, bytes) == platform::ReadResult::failed) return;
    IniFile file = IniFile::parse(bytes);
    if (!file.set_value(section, key, value)) return;
    if (!platform::make_directories(platform::parent_directory(path), 0700)) return;
    platform::write_file_atomically(path, file.serialize(), 0600);
}

}  // namespace

Settings::Settings(std::string path) : path_(std::move(path)) {}

std::string Settings::default_path() {
    if (const char* configured = std::getenv("BEANPOD_CONFIG"); configured && *configured) {
        return configured;
    }
    const std::string program = platform::program_directory();
    if (!program.empty()) {
        const std::string beside = program + "/config.ini";
        if (::access(beside.c_str(), F_OK) == 0 || ::access(program.c_str(), W_OK) == 0)
            return beside;
    }
    return platform::config_directory() + "/config.ini";
}

Text Settings::read(std::string_view key) const {
    const auto stored = stored_value(path_, kLoginSection, key);
    if (!stored) return Text(login_default(key));
    if (is_protected_key(key) && platform::DataProtection::is_protected(*stored)) {
        // A value that does not open (another user's key, damage) reads as empty.
        return protection().unprotect(*stored).value_or(Text());
    }
    return *stored;
}

void Settings::write(std::string_view key, std::string_view value) const {
    value = until_nul(value);
    if (is_protected_key(key) && !value.empty()) {
        // Without a key the secret is not written at all, never in the clear.
        const auto sealed = protection().protect(value);
        if (!sealed) return;
        store_value(path_, kLoginSection, key, *sealed);
        return;
    }
    store_value(path_, kLoginSection, key, value);
}

Text Settings::read_value(std::string_view section, std::string_view key,
                          std::string_view fallback) const {
    return stored_value(path_, section, key).value_or(Text(fallback));
}

void Settings::write_value(std::string_view section, std::string_view key,
                           std::string_view value) const {
    store_value(path_, section, key, until_nul(value));
}

std::string_view Settings::role_name(Role role) {
    return kRoles[static_cast<std::size_t>(role)].name;
}

Text Settings::endpoint(Role role) const {
    const RoleInfo& info = kRoles[static_cast<std::size_t>(role)];
    return read_value(kEndpointSection, info.name, info.default_host);
}

void Settings::set_endpoint(Role role, std::string_view host) const {
    write_value(kEndpointSection, role_name(role), host);
}

std::string Settings::ca_file() const { return read_value(kEndpointSection, kCaFileKey); }

void Settings::set_ca_file(std::string_view path) const {
    write_value(kEndpointSection, kCaFileKey, path);
}

bool Settings::clock_24_hour() const {
    return read_value(kDisplaySection, "clock_24h", "1") != "0";
}

}  // namespace beanpod::app
