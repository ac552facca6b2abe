#include "platform/data_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>
#include "log/log.h"
#include "platform/paths.h"

namespace beanpod::platform {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

enum class LoadResult { ok, missing, not_a_key, unreadable };

// Reads the key. A key file that others can read or write is narrowed to
// 0600 first (a key others have read is no secret, but refusing it would lose
// every stored login for a mode bit); one that belongs to another user is
// refused. A file of the wrong size or kind is no key of ours.
LoadResult load_key(const std::string& path, Key& key) {
    // Non-blocking: a FIFO at the path must not hold the open (it is no key).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return LoadResult::missing;
        if (errno == ELOOP) return LoadResult::not_a_key;
        log::error("protect", "cannot open key file " + path + ": " + std::strerror(errno));
        return LoadResult::unreadable;
    }
    struct stat info {};
    LoadResult result = LoadResult::ok;
    if (::fstat(fd, &info) != 0) {
        result = LoadResult::unreadable;
    } else if (info.st_uid != ::geteuid()) {
        log::error("protect", "key file " + path + " belongs to another user: refused");
        result = LoadResult::unreadable;
    } else if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(key.size())) {
        result = LoadResult::not_a_key;
    } else if ((info.st_mode & 0077) != 0 && ::fchmod(fd, 0600) != 0) {
        log::error("protect",
                   "cannot narrow key file " + path + " to 0600: " + std::strerror(errno));
        result = LoadResult::unreadable;
    }
    if (result == LoadResult::ok) {
        std::size_t got = 0;
        while (got < key.size()) {
            const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got != key.size()) result = LoadResult::not_a_key;
    }
    ::close(fd);
    if (result != LoadResult::ok) sodium_memzero(key.data(), key.size());
    return result;
}

// Makes a new key file without ever replacing one: the key is written to a
// temporary file and hard-linked into place, which fails when another
// process got there first; either way the file on disk is the key to use.
bool create_key(const std::string& path) {
    if (!make_directories(parent_directory(path), 0700)) return false;
    Key key;
    randombytes_buf(key.data(), key.size());
    std::string temp = path + ".new.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    sodium_memzero(key.data(), key.size());
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    if (!ok) log::error("protect", "cannot write key file " + path + ": " + std::strerror(errno));
    ::unlink(temp.c_str());
    return ok;
}

}  // namespace

DataProtection::DataProtection(std::string key_file) : key_file_(std::move(key_file)) {}

std::string DataProtection::default_key_file() {
    const std::string directory = data_directory();
    return directory.empty() ? std::string() : directory + "/protect.key";
}

bool DataProtection::is_protected(std::string_view stored) {
    return stored.substr(0, kPrefix.size()) == kPrefix;
}

DataProtection::KeyState DataProtection::check_key() const {
    if (!sodium_ready() || key_file_.empty()) return KeyState::unusable;
    KeyHolder holder;
    switch (load_key(key_file_, holder.key)) {
        case LoadResult::ok:
            return KeyState::ok;
        case LoadResult::missing:
            return KeyState::missing;
        case LoadResult::unreadable:
            return KeyState::unusable;
        case LoadResult::not_a_key:
            break;
    }
    // Kept, not deleted: it may be a key from a backup the user can put back.
    const std::string aside = key_file_ + ".bad-" + std::to_string(std::time(nullptr));
    if (::rename(key_file_.c_str(), aside.c_str()) != 0) {
        log::error("protect", "cannot move aside " + key_file_ + ": " + std::strerror(errno));
        return KeyState::unusable;
    }
    log::warning("protect", "key file " + key_file_ + " was not a key; moved to " + aside);
    if (!create_key(key_file_) || load_key(key_file_, holder.key) != LoadResult::ok)
        return KeyState::unusable;
    return KeyState::replaced;
}

std::optional<std::string> DataProtection::protect(std::string_view plain) const {
    if (!sodium_ready() || key_file_.empty()) return std::nullopt;
    KeyHolder holder;
    LoadResult loaded = load_key(key_file_, holder.key);
    if (loaded == LoadResult::missing) {
        if (!create_key(key_file_)) return std::nullopt;
        loaded = load_key(key_file_, holder.key);
    }
    if (loaded != LoadResult::ok) return std::nullopt;
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      plain.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          holder.key.data());
    std::string encoded(sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL),
                        '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.size() - 1);  // the terminating NUL
    return std::string(kPrefix) + encoded;
}

std::optional<std::string> DataProtection::unprotect(std::string_view stored) const {
    if (!is_protected(stored) || !sodium_ready() || key_file_.empty()) return std::nullopt;
    const std::string_view encoded = stored.substr(kPrefix.size());
    std::vector<unsigned char> sealed(encoded.size() / 4 * 3 + 3);
    std::size_t sealed_length = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr,
                          &sealed_length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        sealed_length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    KeyHolder holder;
    if (load_key(key_file_, holder.key) != LoadResult::ok) return std::nullopt;
    const std::size_t box_length = sealed_length - crypto_secretbox_NONCEBYTES;
    std::string plain(box_length - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   sealed.data() + crypto_secretbox_NONCEBYTES, box_length,
                                   sealed.data(), holder.key.data()) != 0) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace beanpod::platform
