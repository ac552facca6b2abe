#pragma once
// Per-user protection of secrets stored in the settings file (the password
// and the session's cookie text).
//
// A random 32-byte key lives in a file only the user can read (0600, in a
// 0700 directory), created on first use. A protected value is one line of
// text: "sb1:" + Base64(nonce || secretbox(plain)). The prefix tells it from
// a plain value written by an older version, which is still read as it is.

#include <optional>
#include <string>
#include <string_view>

namespace beanpod::platform {

class DataProtection final {
public:
    static constexpr std::string_view kPrefix = "sb1:";

    explicit DataProtection(std::string key_file);
    // $XDG_DATA_HOME/beanpod/protect.key (see data_directory()).
    static std::string default_key_file();
    const std::string& key_file() const { return key_file_; }

    enum class KeyState {
        ok,        // a key of ours (narrowed to 0600 if others could read it)
        missing,   // no key file yet; protect() makes one
        replaced,  // the file was no key: moved aside as "<file>.bad-<time>" and a new key made,
                   // so values protected before can no longer be read
        unusable,  // cannot be read or made (another user's file, I/O error)
    };
    // Checks the key file and replaces one that is not a key.
    KeyState check_key() const;

    // Whether a stored value is in the protected form (by its prefix).
    static bool is_protected(std::string_view stored);

    // The protected form of `plain`, creating the key file when there is
    // none yet; nullopt when no key can be had (the caller must then not
    // store the secret at all rather than store it in the clear). A file
    // that is not a key is left for check_key() to replace.
    std::optional<std::string> protect(std::string_view plain) const;
    // The plain text of a protected value; nullopt when it does not open
    // (another user's key, a lost key file, damaged text). Never creates a key.
    std::optional<std::string> unprotect(std::string_view stored) const;

private:
    std::string key_file_;
};

}  // namespace beanpod::platform
