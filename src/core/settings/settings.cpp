#include "settings/settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include "log/log.h"
#include "platform/data_protection.h"
#include "platform/paths.h"
#include "settings/ini_encoding.h"
#include "settings/ini_file.h"

namespace beanpod::settings {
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

// The keys whose values are secrets and are stored protected.
bool is_protected_key(std::string_view key) {
    return text::ascii_iequals(key, "PassWord") || text::ascii_iequals(key, "cookies");
}

platform::DataProtection protection() {
    return platform::DataProtection(platform::DataProtection::default_key_file());
}

std::string error_text(int error) { return std::strerror(error); }

std::optional<std::string> stored_value(const std::string& path, std::string_view section,
                                        std::string_view key) {
    std::string bytes;
    if (platform::read_file(path, bytes) != platform::ReadResult::ok) return std::nullopt;
    return IniFile::parse(decode_ini(bytes).text).value(section, key);
}

// An advisory lock on "<file>.lock" beside the settings file, held for one
// read-modify-write: two processes (the window and the command line) never
// write back a file the other has changed since it was read. The lock file
// itself stays; it holds nothing.
class FileLock final {
public:
    explicit FileLock(const std::string& path) {
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;  // the write itself will fail and say why
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

// Writes come from more than one thread (the login requests store the cookies
// on their worker while the window saves its fields at close) and from more
// than one process. Each write reads the file, changes one line and replaces
// the file; one at a time, so that no write puts back a line that another
// has just changed. A file that exists but cannot be read is left alone:
// rewriting it from an empty start would throw away every other line in it.
bool Settings::store_value(std::string_view section, std::string_view key,
                           std::string_view value) const {
    static std::mutex writing;
    std::lock_guard lock(writing);
    auto failed = [&](const std::string& why) {
        log::error("settings", "cannot write " + path_ + ": " + why);
        report(Text(kWriteFailedNotice));
        return false;
    };
    const std::string directory = platform::parent_directory(path_);
    if (!platform::make_directories(directory, 0700)) return failed(error_text(errno));
    FileLock file_lock(path_);
    std::string bytes;
    if (platform::read_file(path_, bytes) == platform::ReadResult::failed)
        return failed(error_text(errno));
    DecodedIni decoded = decode_ini(bytes);
    IniFile file = IniFile::parse(decoded.text);
    if (!file.set_value(section, key, value)) {
        log::error("settings",
                   "cannot write " + path_ + ": a section or key name that cannot be stored");
        return false;
    }
    if (!platform::write_file_atomically(path_, encode_ini(file.serialize(), decoded.encoding),
                                         0600)) {
        return failed(error_text(errno));
    }
    return true;
}

void Settings::report(const Text& message) const {
    if (notice_) notice_(message);
}

Settings::Settings(std::string path) : path_(std::move(path)) {}

std::string Settings::default_path() {
    if (const char* configured = std::getenv("BEANPOD_CONFIG"); configured && *configured) {
        return configured;
    }
    // Beside the program only for portable use, when a config.ini is already
    // there: a build or install folder is no place for a login.
    const std::string program = platform::program_directory();
    if (!program.empty()) {
        const std::string beside = program + "/config.ini";
        if (::access(beside.c_str(), F_OK) == 0) return beside;
    }
    return platform::config_directory() + "/config.ini";
}

Text Settings::read(std::string_view key) const {
    const auto stored = stored_value(path_, kLoginSection, key);
    if (!stored) return Text();
    if (is_protected_key(key) && platform::DataProtection::is_protected(*stored)) {
        const platform::DataProtection keys = protection();
        check_key(keys);
        // A value that does not open (another user's key, damage) reads as empty.
        return keys.unprotect(*stored).value_or(Text());
    }
    return *stored;
}

void Settings::check_key(const platform::DataProtection& keys) const {
    if (keys.check_key() == platform::DataProtection::KeyState::replaced)
        report(Text(kKeyReplacedNotice));
}

bool Settings::write(std::string_view key, std::string_view value) const {
    value = text::until_nul(value);
    if (is_protected_key(key) && !value.empty()) {
        const platform::DataProtection keys = protection();
        check_key(keys);
        // Without a key the secret is not written at all, never in the clear.
        const auto sealed = keys.protect(value);
        if (!sealed) {
            log::error("settings",
                       "no key to protect \"" + std::string(key) + "\" with: not written");
            report(Text(kWriteFailedNotice));
            return false;
        }
        return store_value(kLoginSection, key, *sealed);
    }
    return store_value(kLoginSection, key, value);
}

Text Settings::read_value(std::string_view section, std::string_view key,
                          std::string_view fallback) const {
    return stored_value(path_, section, key).value_or(Text(fallback));
}

bool Settings::write_value(std::string_view section, std::string_view key,
                           std::string_view value) const {
    return store_value(section, key, text::until_nul(value));
}

std::string_view Settings::role_name(Role role) {
    return kRoles[static_cast<std::size_t>(role)].name;
}

Text Settings::endpoint(Role role) const {
    const RoleInfo& info = kRoles[static_cast<std::size_t>(role)];
    return read_value(kEndpointSection, info.name, info.default_host);
}

bool Settings::set_endpoint(Role role, std::string_view host) const {
    return write_value(kEndpointSection, role_name(role), host);
}

std::string Settings::ca_file() const { return read_value(kEndpointSection, kCaFileKey); }

bool Settings::set_ca_file(std::string_view path) const {
    return write_value(kEndpointSection, kCaFileKey, path);
}

bool Settings::clock_24_hour() const {
    return read_value(kDisplaySection, "clock_24h", "1") != "0";
}

}  // namespace beanpod::settings
