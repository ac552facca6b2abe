/*
 * Finds the program's places: its executable's directory, the home directory, and the XDG data and
 * config directories. It also provides the file primitives the rest relies on: recursive directory
 * creation, whole-file reads of regular files only, and replacing a file atomically. xdg_directory
 * builds on home_directory. write_file_atomically uses write_all and parent_directory to keep its
 * temporary file beside the target.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace beanpod::platform {
namespace {

std::string env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The XDG base directory rules: a relative value is invalid and is ignored.
std::string xdg_directory(const char* variable, const char* fallback_under_home) {
    std::string base = env_value(variable);
    // A value that does not start with '/' counts as unset. With XDG_DATA_HOME="data" and
    // HOME=/home/u, the result is /home/u/.local/share/beanpod.
    if (base.empty() || base.front() != '/') {
        const std::string home = home_directory();
        if (home.empty()) return {};
        base = home + "/" + fallback_under_home;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/beanpod";
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write only advances past what was written; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string program_directory() {
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink neither terminates nor reports truncation. A result that fills the buffer may
        // be cut short, so the buffer doubles (4096, 8192, ...) and the read is tried again.
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return parent_directory(
                std::string_view(buffer.data(), static_cast<std::size_t>(length)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string home_directory() {
    std::string home = env_value("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

std::string data_directory() { return xdg_directory("XDG_DATA_HOME", ".local/share"); }

std::string config_directory() { return xdg_directory("XDG_CONFIG_HOME", ".config"); }

std::string parent_directory(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    // Examples: "file" gives ".", "/file" gives "/", "/a/b" gives "/a".
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

bool make_directories(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    struct stat info {};
    // An existing non-directory fails with errno set to ENOTDIR.
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    const std::string parent = parent_directory(path);
    // The recursion ends at "/", whose parent is itself. A relative path ends at ".", which
    // already exists.
    if (parent != path && !make_directories(parent, mode)) return false;
    if (::mkdir(path.c_str(), mode) == 0) return true;
    // Another process may have made it in the meantime.
    return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

ReadResult read_file(const std::string& path, std::string& bytes) {
    bytes.clear();
    // Non-blocking, so that a FIFO or a device standing at the path is found
    // out by the check below instead of holding the open until a writer comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Only ENOENT counts as missing; other errors such as EACCES are failures.
    if (fd < 0) return errno == ENOENT ? ReadResult::missing : ReadResult::failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ReadResult::failed;
    }
    // The size is only a hint: reading goes on until end of file.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            // A read error discards what was read so far.
            bytes.clear();
            return ReadResult::failed;
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ReadResult::ok;
}

bool write_file_atomically(const std::string& path, std::string_view bytes, mode_t mode) {
    const std::string directory = parent_directory(path);
    std::string temp = path + ".tmp.XXXXXX";
    const int fd = ::mkstemp(temp.data());  // created 0600, never over an existing file
    if (fd < 0) return false;
    // The mode is set before any bytes land. The fsync precedes the rename so a crash cannot leave
    // the new name on an empty file.
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
    // errno is saved before close or unlink can overwrite it.
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // The temporary file shares the target's directory, so the rename replaces the target in one
    // step.
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = error;  // the caller reports the first failure, not the clean-up's
        return false;
    }
    // Make the rename itself durable.
    if (const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    // Success is already settled by the rename; failing to open or sync the directory does not
    // change it.
    return true;
}

}  // namespace beanpod::platform
