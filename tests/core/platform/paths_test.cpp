/*
 * Tests the path helpers: XDG data and config directories, the program and parent directories,
 * make_directories, write_file_atomically and read_file. The fixture saves HOME before each test
 * and restores it afterwards, unsetting it when it was empty or absent. Each test works in a fresh
 * temporary directory that is removed afterwards.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace beanpod::platform {
namespace {

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An absent HOME is saved as empty, and TearDown then unsets it.
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        std::string pattern = (fs::temp_directory_path() / "beanpod-paths-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (saved_home_.empty()) {
            ::unsetenv("HOME");
        } else {
            ::setenv("HOME", saved_home_.c_str(), 1);
        }
        fs::remove_all(dir_);
    }

    static mode_t mode_of(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    fs::path dir_;
    std::string saved_home_;
};

TEST_F(PathsTest, XdgDirectoriesFollowTheBaseDirectoryRules) {
    struct Case {
        const char* data_home;  // nullptr: unset
        const char* config_home;
        std::string data;
        std::string config;
    };
    ::setenv("HOME", "/home/someone", 1);
    // Trailing slashes are trimmed, so "/x/config//" gives "/x/config/beanpod". An unset or empty
    // variable falls back to HOME/.local/share and HOME/.config.
    const Case cases[] = {
        {"/x/data", "/x/config", "/x/data/beanpod", "/x/config/beanpod"},
        {"/x/data/", "/x/config//", "/x/data/beanpod", "/x/config/beanpod"},
        {nullptr, nullptr, "/home/someone/.local/share/beanpod", "/home/someone/.config/beanpod"},
        {"", "", "/home/someone/.local/share/beanpod", "/home/someone/.config/beanpod"},
        // Relative values are invalid and ignored.
        {"relative/data", "cfg", "/home/someone/.local/share/beanpod",
         "/home/someone/.config/beanpod"},
    };
    for (const Case& c : cases) {
        // The conditional operator is used as a statement to set or unset each variable per case.
        c.data_home ? ::setenv("XDG_DATA_HOME", c.data_home, 1) : ::unsetenv("XDG_DATA_HOME");
        c.config_home ? ::setenv("XDG_CONFIG_HOME", c.config_home, 1)
                      : ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(data_directory(), c.data) << (c.data_home ? c.data_home : "(unset)");
        EXPECT_EQ(config_directory(), c.config) << (c.config_home ? c.config_home : "(unset)");
    }
}

TEST_F(PathsTest, ProgramDirectoryHoldsTheRunningExecutable) {
    const std::string directory = program_directory();
    ASSERT_FALSE(directory.empty());
    // The test binary is named paths_test, so its own directory must contain that file.
    EXPECT_TRUE(fs::exists(fs::path(directory) / "paths_test"));
}

TEST_F(PathsTest, ParentDirectory) {
    EXPECT_EQ(parent_directory("/a/b/c.ini"), "/a/b");
    // The root's parent is "/", and a bare file name's parent is ".".
    EXPECT_EQ(parent_directory("/c.ini"), "/");
    EXPECT_EQ(parent_directory("c.ini"), ".");
}

TEST_F(PathsTest, MakeDirectoriesCreatesMissingParentsPrivately) {
    const fs::path nested = dir_ / "a" / "b" / "c";
    ASSERT_TRUE(make_directories(nested.string(), 0700));
    EXPECT_TRUE(fs::is_directory(nested));
    // Intermediate directories get the requested mode, not just the last one.
    EXPECT_EQ(mode_of(dir_ / "a"), 0700u);
    EXPECT_EQ(mode_of(nested), 0700u);
    // Calling again on an existing directory succeeds.
    EXPECT_TRUE(make_directories(nested.string(), 0700));  // already there

    std::ofstream(dir_ / "file") << "x";
    // A regular file in the way fails, whether it is the target or one of its parents.
    EXPECT_FALSE(make_directories((dir_ / "file").string(), 0700));
    EXPECT_FALSE(make_directories((dir_ / "file" / "below").string(), 0700));
}

TEST_F(PathsTest, AtomicWriteReplacesWholeFileWithPrivateMode) {
    const std::string path = (dir_ / "config.ini").string();
    // The old contents are longer, so a leftover tail would show if the file were not replaced
    // whole.
    std::ofstream(path) << "old contents that are longer than the new ones";
    ::chmod(path.c_str(), 0644);

    // Eleven bytes with an embedded NUL and a line break, to show the bytes are written exactly.
    const std::string bytes("new\0bytes\r\n", 11);
    ASSERT_TRUE(write_file_atomically(path, bytes, 0600));
    std::string read_back;
    ASSERT_EQ(read_file(path, read_back), ReadResult::ok);
    EXPECT_EQ(read_back, bytes);
    // The mode becomes 0600 although the old file was 0644.
    EXPECT_EQ(mode_of(path), 0600u);
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(PathsTest, AtomicWriteIntoMissingDirectoryFailsAndLeavesNothing) {
    // The missing directory is not created.
    EXPECT_FALSE(write_file_atomically((dir_ / "missing" / "config.ini").string(), "x"));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(PathsTest, ReadFileTellsMissingFromUnreadable) {
    // Starts non-empty to show a missing file clears the output.
    std::string bytes = "stale";
    EXPECT_EQ(read_file((dir_ / "absent").string(), bytes), ReadResult::missing);
    EXPECT_TRUE(bytes.empty());
    // A directory is failed, not missing.
    EXPECT_EQ(read_file(dir_.string(), bytes), ReadResult::failed);  // a directory
    // A FIFO fails at once rather than waiting for a writer that never comes.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_file((dir_ / "fifo").string(), bytes), ReadResult::failed);
    std::ofstream(dir_ / "empty");
    // An empty file is ok with empty contents.
    EXPECT_EQ(read_file((dir_ / "empty").string(), bytes), ReadResult::ok);
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace beanpod::platform
