#pragma once
// A fresh directory for one test: the settings file, the data directory (key
// file of the protected values, shop records) and the config directory all
// point into it, so a test never touches the user's real files. Removed at
// the end of the test.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace beanpod::testing {

class ScratchDir final {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "beanpod-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        ::setenv("BEANPOD_CONFIG", (path_ / "config.ini").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path config_file() const { return path_ / "config.ini"; }
    std::filesystem::path data_home() const { return path_ / "data"; }

private:
    std::filesystem::path path_;
};

// Permission bits of a file; -1 when it cannot be read.
inline int file_mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

}  // namespace beanpod::testing
