#include "platform/data_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <vector>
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

bool load_key(const std::string& path, Key& key) {
    std::string bytes;
    if (read_file(path, bytes) != ReadResult::ok || bytes.size() != key.size()) {
        sodium_memzero(bytes.data(), bytes.size());
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), key.begin());
    sodium_memzero(bytes.data(), bytes.size());
    return true;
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

std::optional<std::string> DataProtection::protect(std::string_view plain) const {
    if (!sodium_ready() || key_file_.empty()) return std::nullopt;
    KeyHolder holder;
    if (!load_key(key_file_, holder.key)) {
        if (!create_key(key_file_) || !load_key(key_file_, holder.key)) return std::nullopt;
    }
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
    if (!load_key(key_file_, holder.key)) return std::nullopt;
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
