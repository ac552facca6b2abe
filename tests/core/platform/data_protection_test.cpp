/*
 * Tests DataProtection, which seals strings under a key file: protect gives one prefixed line,
 * unprotect gives the plain text back or nothing, and check_key inspects the key file and repairs
 * it. Each test gets a fresh temporary directory with XDG_DATA_HOME pointed inside it, so
 * default_key_file lands there and is removed afterwards. The key is made on the first protect,
 * with mode 0600 in a 0700 directory. Reading never creates a key, and a damaged key file is left
 * as it is except by check_key, which moves it aside and writes a new key.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "platform/paths.h"

namespace beanpod::platform {
namespace {

namespace fs = std::filesystem;

class DataProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "beanpod-protect-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so pattern then names the real directory.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static mode_t mode_of(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        // The 07777 mask keeps permission and special bits and drops the file-type bits, so modes
        // compare directly with 0600.
        return info.st_mode & 07777;
    }

    fs::path dir_;
};

TEST_F(DataProtectionTest, RoundTripsAnyBytesAsOnePrefixedLine) {
    const DataProtection protection(DataProtection::default_key_file());
    const std::string cases[] = {
        "",
        "secret",
        "pt_key=AAJ; pt_pin=%E5%BC%A0; thor=0123456789ABCDEF",
        "\xD5\xC5\xC8\xFD\xA1\xA1",       // GBK text with a full-width space
        std::string("a\0b\r\n=[x]", 10),  // NUL, line break, INI syntax
        std::string(1 << 20, 'c'),        // a 1 MB cookie text
    };
    for (const std::string& plain : cases) {
        const auto sealed = protection.protect(plain);
        ASSERT_TRUE(sealed.has_value());
        EXPECT_TRUE(DataProtection::is_protected(*sealed));
        // No CR, LF or NUL, so the sealed value fits on one line of a settings file.
        EXPECT_EQ(sealed->find_first_of(std::string("\r\n\0", 3)), std::string::npos);
        // Only texts of six bytes or more are checked for appearing in the output, as shorter ones
        // could turn up in the encoded text by chance.
        if (plain.size() >= 6) {
            EXPECT_EQ(sealed->find(plain), std::string::npos);
        }
        const auto opened = protection.unprotect(*sealed);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened, plain);
    }
}

TEST_F(DataProtectionTest, KeyFileIsCreatedOncePrivately) {
    const std::string key_file = DataProtection::default_key_file();
    // The default key lives under XDG_DATA_HOME as beanpod/protect.key.
    EXPECT_EQ(key_file, (dir_ / "data" / "beanpod" / "protect.key").string());
    const DataProtection protection(key_file);
    const auto first = protection.protect("same text");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(mode_of(dir_ / "data" / "beanpod"), 0700u);
    // The key file holds exactly 32 bytes.
    EXPECT_EQ(fs::file_size(key_file), 32u);

    std::string key_before;
    ASSERT_EQ(read_file(key_file, key_before), ReadResult::ok);
    const auto second = protection.protect("same text");
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*first, *second) << "each value gets its own nonce";
    std::string key_after;
    ASSERT_EQ(read_file(key_file, key_after), ReadResult::ok);
    // A second protect reuses the key rather than writing a new one.
    EXPECT_EQ(key_before, key_after);
    EXPECT_EQ(protection.unprotect(*first), "same text");
}

TEST_F(DataProtectionTest, ValuesThatDoNotOpenGiveNothing) {
    const DataProtection mine((dir_ / "mine.key").string());
    const DataProtection theirs((dir_ / "theirs.key").string());
    const std::string sealed = mine.protect("password").value();
    ASSERT_TRUE(theirs.protect("x").has_value());  // gives `theirs` a key of its own

    std::string flipped = sealed;
    // Swaps the middle character for another base64 letter, so the value still looks well formed
    // but must not open.
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    const std::string cases[] = {
        flipped,                              // damaged
        sealed.substr(0, sealed.size() - 4),  // cut short
        "sb1:",                               // nothing after the prefix
        "sb1:not base64 at all!",
        "sb1:AAAA",     // shorter than a nonce
        "plain value",  // not protected at all
    };
    // A different key file gives nothing, not wrong text.
    EXPECT_FALSE(theirs.unprotect(sealed).has_value()) << "another user's key";
    for (const std::string& stored : cases)
        EXPECT_FALSE(mine.unprotect(stored).has_value()) << stored;
}

TEST_F(DataProtectionTest, ReadingNeverCreatesAKey) {
    const fs::path key_file = dir_ / "data" / "beanpod" / "protect.key";
    const DataProtection protection(key_file.string());
    // A well-formed value against a missing key must fail without creating the key.
    EXPECT_FALSE(
        protection.unprotect("sb1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
            .has_value());
    EXPECT_FALSE(fs::exists(key_file));
}

TEST_F(DataProtectionTest, DamagedKeyFileIsNeitherUsedNorReplaced) {
    const fs::path key_file = dir_ / "short.key";
    // Nine bytes are no 32-byte key: protect refuses, and the file is not replaced.
    std::ofstream(key_file) << "too short";
    const DataProtection protection(key_file.string());
    EXPECT_FALSE(protection.protect("secret").has_value());
    std::string bytes;
    ASSERT_EQ(read_file(key_file.string(), bytes), ReadResult::ok);
    EXPECT_EQ(bytes, "too short");

    // A FIFO is no key either, and must not hold the read.
    const fs::path fifo = dir_ / "fifo.key";
    // Opening a FIFO for reading would block until a writer comes; both protect and unprotect must
    // return at once instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const DataProtection on_fifo(fifo.string());
    EXPECT_FALSE(on_fifo.protect("secret").has_value());
    const auto sealed = DataProtection((dir_ / "real.key").string()).protect("secret");
    ASSERT_TRUE(sealed.has_value());
    EXPECT_FALSE(on_fifo.unprotect(*sealed).has_value());
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

TEST_F(DataProtectionTest, KeyReadableByOthersIsNarrowedToTheUser) {
    const fs::path key_file = dir_ / "data" / "beanpod" / "protect.key";
    const DataProtection protection(key_file.string());
    const auto sealed = protection.protect("secret");
    ASSERT_TRUE(sealed.has_value());
    // Widening the mode by hand; unprotect still opens the value and narrows the file back to
    // 0600.
    ASSERT_EQ(::chmod(key_file.c_str(), 0644), 0);
    EXPECT_EQ(protection.unprotect(*sealed), "secret");
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(protection.check_key(), DataProtection::KeyState::ok);
}

TEST_F(DataProtectionTest, CheckMovesAFileThatIsNoKeyAsideAndMakesANewKey) {
    const fs::path key_file = dir_ / "short.key";
    const DataProtection protection(key_file.string());
    // A fresh path reports missing, and the check does not create the file.
    EXPECT_EQ(protection.check_key(), DataProtection::KeyState::missing);
    EXPECT_FALSE(fs::exists(key_file)) << "checking never creates a key";
    ASSERT_TRUE(protection.protect("x").has_value());
    EXPECT_EQ(protection.check_key(), DataProtection::KeyState::ok);

    // Truncates the good key to a short text, which check_key then reports as replaced.
    std::ofstream(key_file, std::ios::trunc) << "too short";
    EXPECT_EQ(protection.check_key(), DataProtection::KeyState::replaced);
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(fs::file_size(key_file), 32u);
    bool kept = false;
    // The bad file is kept under a name starting with "short.key.bad-" and its bytes are compared
    // to show nothing was lost.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        std::string bytes;
        if (entry.path().filename().string().starts_with("short.key.bad-") &&
            read_file(entry.path().string(), bytes) == ReadResult::ok) {
            kept = bytes == "too short";
        }
    }
    EXPECT_TRUE(kept);
    const auto sealed = protection.protect("after");
    ASSERT_TRUE(sealed.has_value());
    // The replaced key works for new values.
    EXPECT_EQ(protection.unprotect(*sealed), "after");
}

}  // namespace
}  // namespace beanpod::platform
