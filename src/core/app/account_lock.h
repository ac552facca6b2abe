#pragma once
// One run per account at a time. Two processes working on one account would
// go through the same list in step, draw twice and overwrite each other's
// resume point; a run holds this lock from before it reads anything until
// it ends, and a second run learns which process holds it.
//
// The lock is an advisory flock on a small file in the data folder, one per
// settings file (one settings file is one account): the kernel lets it go
// when the holder ends in any way, kill -9 included, so a stale lock never
// blocks a later run. The file holds the holder's process ID, for messages.

#include <sys/types.h>

#include <optional>
#include <string>

namespace beanpod::app {

class AccountLock final {
public:
    // The lock file for the account of this settings file: in the data
    // folder, named from the settings file's absolute path.
    static std::string path_for(const std::string& settings_path);

    // Takes the lock when free. When another process holds it, nullopt and
    // `holder` is its process ID (0 when it could not be read). When the
    // file cannot be made at all, nullopt and `holder` is -1 with errno set.
    static std::optional<AccountLock> try_acquire(const std::string& lock_path, pid_t& holder);

    AccountLock(AccountLock&& other) noexcept;
    AccountLock& operator=(AccountLock&& other) noexcept;
    AccountLock(const AccountLock&) = delete;
    AccountLock& operator=(const AccountLock&) = delete;
    ~AccountLock();

    const std::string& path() const { return path_; }

private:
    AccountLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

}  // namespace beanpod::app
