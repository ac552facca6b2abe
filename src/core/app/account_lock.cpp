/*
 * Keeps one run per account with an exclusive, non-blocking flock on a file named from a hash of
 * the settings file's path. try_acquire makes the folder and file, then either takes the lock and
 * writes its own process ID there, or reads the holder's ID. A move hands the descriptor over; the
 * destructor closes it, releasing the lock.
 */
#include "app/account_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/paths.h"

namespace beanpod::app {
namespace {

// FNV-1a: a stable short name for a path, not a secret.
std::string hex_digest(const std::string& text) {
    unsigned long long hash = 1469598103934665603ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    // The 64-bit hash always prints as 16 hex digits, which fits the 24-byte buffer with its
    // terminator.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%016llx", hash);
    return buffer;
}

// Parses the file's leading decimal digits, e.g. "1234\n" gives 1234; empty, unreadable or
// non-positive text gives 0.
pid_t read_holder(int fd) {
    char buffer[32] = {};
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (got <= 0) return 0;
    char* end = nullptr;
    const long value = std::strtol(buffer, &end, 10);
    return value > 0 ? static_cast<pid_t>(value) : 0;
}

}  // namespace

std::string AccountLock::path_for(const std::string& settings_path) {
    std::error_code error;
    // An unresolvable path is hashed as given; lexical normalising makes "a/./s.ini" and "a/s.ini"
    // share one lock.
    auto absolute = std::filesystem::absolute(settings_path, error);
    if (error) absolute = settings_path;
    return platform::data_directory() + "/run-" + hex_digest(absolute.lexically_normal().string()) +
           ".lock";
}

std::optional<AccountLock> AccountLock::try_acquire(const std::string& lock_path, pid_t& holder) {
    holder = -1;
    if (!platform::make_directories(platform::parent_directory(lock_path))) return std::nullopt;
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before read_holder and close can change it, so the caller sees flock's
        // error; only EWOULDBLOCK means another process holds the lock.
        const int error = errno;
        holder = error == EWOULDBLOCK ? read_holder(fd) : -1;
        ::close(fd);
        errno = error;
        return std::nullopt;
    }
    // Ours now: the process ID for the message of the next one to try.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first stops a longer old ID leaving trailing digits behind the new one.
    if (::ftruncate(fd, 0) == 0) platform::write_all(fd, pid);
    holder = 0;
    return AccountLock(fd, lock_path);
}

AccountLock::AccountLock(AccountLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    // The moved-from lock holds -1, so its destructor closes nothing.
    other.fd_ = -1;
}

AccountLock& AccountLock::operator=(AccountLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

AccountLock::~AccountLock() {
    // Closing the last descriptor lets the lock go; the file stays, empty of
    // meaning, for the next run.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace beanpod::app
