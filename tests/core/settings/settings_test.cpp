/*
 * Tests of the Settings INI store: each test puts raw bytes at a scratch config path, builds a
 * Settings on that path and checks what read, read_value, write and write_value return and what
 * bytes end up on disk. The SettingsTest fixture owns a ScratchDir, and put_file and file give
 * byte-exact access to the file beside the class under test. The cases cover parsing quirks, line
 * endings, encodings, refused names, file modes, locking across threads and processes, protected
 * secrets and their key file, endpoint roles and the default path. Several assertions fix where
 * config and key files resolve under dir_, so they depend on the environment the scratch directory
 * leaves in place.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>
#include "log/log.h"
#include "platform/paths.h"
#include "scratch_dir.h"
#include "settings/ini_file.h"

namespace beanpod::settings {
namespace {

namespace fs = std::filesystem;

// The section name is copied into a std::string so headers can be built by concatenation; the
// files below are then written as raw bytes rather than through Settings.
const std::string kLogin(Settings::kLoginSection);
const std::string kLoginHeader = "[" + kLogin + "]";
const std::string kEndpointHeader = "[" + std::string(Settings::kEndpointSection) + "]";

class SettingsTest : public ::testing::Test {
protected:
    // Binary mode with trunc writes the bytes exactly as given, so CRs, a BOM, high bytes or an
    // empty string reach the file untranslated.
    void put_file(const std::string& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // EXPECT rather than ASSERT, so a failed read records a failure and the comparison that
    // follows still runs on whatever was read.
    std::string file() const {
        std::string bytes;
        EXPECT_EQ(platform::read_file(path_, bytes), platform::ReadResult::ok);
        return bytes;
    }
    static int mode_of(const fs::path& path) { return beanpod::testing::file_mode(path); }

    // scratch_ must stay declared first: members initialise in declaration order, and dir_ and
    // path_ are computed from it.
    beanpod::testing::ScratchDir scratch_;
    fs::path dir_ = scratch_.path();
    std::string path_ = scratch_.config_file().string();
};

TEST_F(SettingsTest, LoginKeysAndTheirDefaults) {
    struct Case {
        const char* name;
        std::string file;  // empty: no file at all
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        // The gift job's defaults are its options' (gifts/gift_options.h).
        {"no file: exhnum empty", "", "exhnum", ""},
        {"no file: others empty", "", "UserName", ""},
        {"no file: exhsid empty", "", "exhsid", ""},
        {"exhnum absent", kLoginHeader + "\r\nexhsid=12\r\n", "exhnum", ""},
        {"exhnum present but empty", kLoginHeader + "\r\nexhnum=\r\n", "exhnum", ""},
        {"exhnum only blanks", kLoginHeader + "\r\nexhnum= \t \r\n", "exhnum", ""},
        {"exhnum set", kLoginHeader + "\r\nexhnum=250\r\n", "exhnum", "250"},
        {"exhnum in another section", "[other]\r\nexhnum=7\r\n", "exhnum", ""},
        {"exhsid", kLoginHeader + "\r\nexhsid=1000001031\r\n", "exhsid", "1000001031"},
        {"UserName trimmed", kLoginHeader + "\r\nUserName=  zhang san\t\r\n", "UserName",
         "zhang san"},
        {"legacy plain PassWord", kLoginHeader + "\r\nPassWord=hunter2\r\n", "PassWord", "hunter2"},
        {"legacy plain cookies", kLoginHeader + "\r\ncookies=a=1; b=2\r\n", "cookies", "a=1; b=2"},
        // A CR would go out in the Cookie header.
        {"cookies on a last line ending in CR", kLoginHeader + "\r\ncookies=a=1; b=2\r", "cookies",
         "a=1; b=2"},
    };
    // The file is removed on every pass so a case with an empty file string really runs with no
    // file, not with the previous case's bytes.
    for (const Case& c : cases) {
        fs::remove(path_);
        if (!c.file.empty()) put_file(c.file);
        // A fresh Settings per case, so nothing from an earlier case can be carried over.
        EXPECT_EQ(Settings(path_).read(c.key), c.expected) << c.name;
    }
}

TEST_F(SettingsTest, ReadsThePlatformIniFormWithItsQuirks) {
    struct Case {
        const char* name;
        std::string file;
        std::string section;
        std::string key;
        std::optional<std::string> expected;
    };
    // nullopt marks a key that must not be found, which the "<absent>" fallback keeps apart from a
    // key whose value is empty; the duplicate-section case shows only the first [s] body is
    // searched, so j in the second one is not found.
    const Case cases[] = {
        {"LF endings", "[s]\nk=v\n", "s", "k", "v"},
        {"CRLF endings", "[s]\r\nk=v\r\n", "s", "k", "v"},
        {"last line without ending", "[s]\r\nk=v", "s", "k", "v"},
        {"UTF-8 BOM", "\xEF\xBB\xBF[s]\r\nk=v\r\n", "s", "k", "v"},
        {"key case ignored", "[s]\r\nUSERNAME=v\r\n", "s", "username", "v"},
        {"section case ignored", "[Sec]\r\nk=v\r\n", "SEC", "k", "v"},
        {"blanks around names and values", "  [ s ]\r\n\t k \t=  v w \t\r\n", "s", "k", "v w"},
        {"first of duplicate keys", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},
        {"first of duplicate sections", "[s]\r\nk=1\r\n[S]\r\nk=2\r\nj=3\r\n", "s", "j",
         std::nullopt},
        {"equals sign inside value", "[s]\r\nk=a=b; c=d\r\n", "s", "k", "a=b; c=d"},
        {"garbage lines ignored", "junk\r\n[s]\r\n???\r\n;note\r\nk=v\r\n\x01\xFF\r\n", "s", "k",
         "v"},
        {"line without = is no key", "[s]\r\nk\r\n", "s", "k", std::nullopt},
        {"key before any section", "k=v\r\n[s]\r\n", "s", "k", std::nullopt},
        {"key of another section", "[a]\r\nk=v\r\n[s]\r\n", "s", "k", std::nullopt},
        {"section without ]", "[s\r\nk=v\r\n", "s", "k", "v"},
        {"empty file", "", "s", "k", std::nullopt},
        {"GBK section", kLoginHeader + "\r\nk=v\r\n", kLogin, "k", "v"},
        // B0 41 and B0 61 are two different characters; their trail bytes must not fold.
        {"GBK trail bytes compare exactly", "[\xB0\x41]\r\nk=v\r\n", "\xB0\x61", "k", std::nullopt},
        // 81 5D is one character whose trail byte is "]".
        {"] as a trail byte", "[\x81\x5D]\r\nk=v\r\n", "\x81\x5D", "k", "v"},
    };
    for (const Case& c : cases) {
        put_file(c.file);
        // The third argument is the fallback returned when the section or key is missing.
        const Text got = Settings(path_).read_value(c.section, c.key, "<absent>");
        EXPECT_EQ(got, c.expected.value_or("<absent>")) << c.name;
    }
}

// A CR of its own is a line end wherever it stands, so a value never holds
// one, and writing another key (which gives the last line an ending) changes
// no other key's value.
TEST_F(SettingsTest, ALoneCrEndsALine) {
    // In every case the new line's ending copies the file's first line ending, and a lone CR
    // before CRLF stays its own ending, leaving an empty line behind j=w.
    struct Case {
        const char* name;
        std::string before;
        std::string after;  // once j=w is written
    };
    const Case cases[] = {
        {"last line ends in CR", "[s]\r\nk=v\r", "[s]\r\nk=v\rj=w\r\n"},
        {"every line ends in CR", "[s]\rk=v\r", "[s]\rk=v\rj=w\r"},
        {"CR between two lines", "[s]\r\nk=v\rx=1\r\n", "[s]\r\nk=v\rx=1\r\nj=w\r\n"},
        {"CR before CRLF is an empty line", "[s]\r\nk=v\r\r\n", "[s]\r\nk=v\rj=w\r\n\r\n"},
        {"CRLF stays one ending", "[s]\r\nk=v\r\n", "[s]\r\nk=v\r\nj=w\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_file(c.before);
        // Reading k before and after the write shows that adding j changed neither k's value nor
        // how its line ends.
        EXPECT_EQ(Settings(path_).read_value("s", "k"), "v");
        Settings(path_).write_value("s", "j", "w");
        EXPECT_EQ(file(), c.after);
        EXPECT_EQ(Settings(path_).read_value("s", "k"), "v");
        EXPECT_EQ(Settings(path_).read_value("s", "j"), "w");
    }
}

TEST_F(SettingsTest, WritingChangesOnlyItsOwnLine) {
    struct Case {
        const char* name;
        std::string before;  // empty: no file
        std::string section;
        std::string key;
        std::string value;
        std::string after;
    };
    const std::string other = "[other]\r\nx=1\r\n";
    // Traced cases: a replaced key takes the caller's case, "K=old" becoming "k=new"; a new key
    // goes after the section's last nonblank line; CR and LF are dropped from a value, so
    // "a\r\n[s2]..." cannot start a section; a value stops at its first NUL, leaving "ab" of the
    // five bytes.
    const Case cases[] = {
        {"new file, CRLF", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"replace keeps line ending and neighbours", "[s]\r\na=1\r\nK=old\nb=2\r\n", "s", "k",
         "new", "[s]\r\na=1\r\nk=new\nb=2\r\n"},
        {"replace first duplicate only", "[s]\nk=1\nk=2\n", "s", "k", "3", "[s]\nk=3\nk=2\n"},
        {"add key after the section's last line", "[s]\r\na=1\r\n\r\n" + other, "s", "k", "v",
         "[s]\r\na=1\r\nk=v\r\n\r\n" + other},
        {"add key to an empty section", "[s]\n[t]\n", "s", "k", "v", "[s]\nk=v\n[t]\n"},
        {"add section, LF file without final ending", "[a]\nx=1", "s", "k", "v",
         "[a]\nx=1\n[s]\nk=v\n"},
        {"BOM, garbage and other sections kept",
         "\xEF\xBB\xBFjunk line\r\n" + other + "[s]\r\n;c\r\n", "s", "k", "",
         "\xEF\xBB\xBFjunk line\r\n" + other + "[s]\r\n;c\r\nk=\r\n"},
        {"line breaks cannot add lines", "[s]\r\n", "s", "k", "a\r\n[s2]\r\nPassWord=x\nb",
         "[s]\r\nk=a[s2]PassWord=xb\r\n"},
        {"NUL ends the value", "", "s", "k", std::string("ab\0cd", 5), "[s]\r\nk=ab\r\n"},
    };
    for (const Case& c : cases) {
        // Cleared each pass so an empty before string means no file at all.
        fs::remove(path_);
        if (!c.before.empty()) put_file(c.before);
        Settings(path_).write_value(c.section, c.key, c.value);
        EXPECT_EQ(file(), c.after) << c.name;
    }
}

TEST_F(SettingsTest, UnwritableNamesAreRefused) {
    const std::string before = "[s]\r\nk=v\r\n";
    // Each pair is refused: empty names, "=" or line breaks in a key, brackets, a leading blank
    // and a trailing lone lead byte.
    const std::pair<std::string, std::string> cases[] = {
        {"s", ""},
        {"", "k"},
        {"s", "a=b"},
        {"s", "k\r\nx"},
        {"s]\r\n[t", "k"},
        {"s", "[t]"},
        {"s", " k"},
        // A lone lead byte would swallow the "]" after it: every write would
        // add another section that no read finds.
        {"s\x81", "k"},
        {"s", "k\xB0"},
    };
    for (const auto& [section, key] : cases) {
        put_file(before);
        Settings(path_).write_value(section, key, "x");
        // The bytes stay exactly as before, so a refused write neither adds a section nor rewrites
        // the file.
        EXPECT_EQ(file(), before) << section << "/" << key;
    }
}

// Settings keeps no copy of the file: every read rereads it and every write merges into the
// current bytes, so a change made beside it is seen and kept.
TEST_F(SettingsTest, EveryCallSeesTheFileAsItIsNow) {
    const Settings settings(path_);
    settings.write("exhsid", "100");
    EXPECT_EQ(settings.read("exhsid"), "100");
    put_file(kLoginHeader + "\nexhsid=200\n");  // changed behind its back
    EXPECT_EQ(settings.read("exhsid"), "200");
    settings.write("exhnum", "5");
    // Still 200 after writing exhnum, so the write started from the changed file, not from what
    // this object wrote earlier.
    EXPECT_EQ(settings.read("exhsid"), "200");
    EXPECT_EQ(settings.read("exhnum"), "5");
}

TEST_F(SettingsTest, FileIsWrittenPrivatelyAndWithoutLeftovers) {
    put_file("[other]\r\nx=1\r\n");
    ::chmod(path_.c_str(), 0644);
    Settings(path_).write("UserName", "someone");
    // The write leaves the file at mode 0600 even though it was 0644 beforehand.
    EXPECT_EQ(mode_of(path_), 0600u);
    // Only the file and the (empty) lock file that writers take turns on.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
        names.insert(entry.path().filename().string());
    // The directory holds only these two names, so no temporary file is left beside them after the
    // write.
    EXPECT_EQ(names, (std::set<std::string>{"config.ini", "config.ini.lock"}));

    // A settings file in a directory that does not exist yet.
    const std::string nested = (dir_ / "config" / "beanpod" / "config.ini").string();
    // Missing parent directories are created, and the last one ends up with mode 0700.
    Settings(nested).write("exhnum", "3");
    EXPECT_EQ(Settings(nested).read("exhnum"), "3");
    EXPECT_EQ(mode_of(dir_ / "config" / "beanpod"), 0700u);
}

// Neither a directory nor a FIFO at the path may be replaced by a write, and the FIFO case also
// checks that nothing blocks waiting for a peer.
TEST_F(SettingsTest, AFileThatCannotBeReadIsNotOverwritten) {
    // Something unreadable as a file stands at the path; a FIFO must not hold
    // the read or the write until some writer comes.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"directory", [&] { fs::create_directory(path_); }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(path_);
        make();
        // symlink_status reports the entry itself without following links, so the later comparison
        // shows the entry was not replaced.
        const fs::file_type type = fs::symlink_status(path_).type();
        const Settings settings(path_);
        // write returns false here instead of replacing the entry.
        EXPECT_FALSE(settings.write("UserName", "x"));
        EXPECT_EQ(fs::symlink_status(path_).type(), type);
        // Read as a file without the key: the fallback, not an error.
        EXPECT_EQ(settings.read_value("s", "k", "fallback"), "fallback");
    }
    // Leaves no directory or FIFO at the config path for later tests.
    fs::remove_all(path_);
}

TEST_F(SettingsTest, WritesFromTwoThreadsNeverUndoEachOther) {
    // A login request stores the cookies on its worker while the window saves
    // its fields: neither write may put back a line the other has changed.
    const Settings settings(path_);
    // Two writers of 40 keys each, 80 in all, into one section; a lost update shows up as "<lost>"
    // below.
    constexpr int kEach = 40;
    // char plus std::string makes key names "a0" to "a39" and "b0" to "b39", so the two threads
    // never share a key.
    auto writer = [&](char prefix) {
        for (int i = 0; i < kEach; ++i)
            settings.write_value(kLogin, prefix + std::to_string(i), "v");
    };
    std::thread first(writer, 'a');
    std::thread second(writer, 'b');
    first.join();
    second.join();
    for (const char prefix : {'a', 'b'})
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(settings.read_value(kLogin, prefix + std::to_string(i), "<lost>"), "v")
                << prefix << i;
}

TEST_F(SettingsTest, MegabyteValuesRoundTrip) {
    // 1 << 20 is 1048576 bytes; a semicolon at every 97th index, 0, 97, 194 up to 1048570, gives
    // 10811 of them, checking that ";" inside a value is kept as text.
    std::string big(1 << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 97) big[i] = ';';
    const Settings settings(path_);
    settings.write("exhsid", "1");
    settings.write_value(kLogin, "bulk", big);
    settings.write("cookies", big);
    // Written after the large values, so the file must still parse correctly past them.
    settings.write("UserName", "after");
    EXPECT_EQ(settings.read_value(kLogin, "bulk"), big);
    EXPECT_EQ(settings.read("cookies"), big);
    EXPECT_EQ(settings.read("exhsid"), "1");
    EXPECT_EQ(settings.read("UserName"), "after");
}

// PassWord and cookies are stored behind an "sb1:" prefix with their plain text absent, while
// UserName stays plain.
TEST_F(SettingsTest, SecretsAreStoredProtectedAndReadInTheClear) {
    const Settings settings(path_);
    const std::string cookies = "pt_key=AAJ; pt_pin=jd_user; thor=ABCDEF0123";
    settings.write("PassWord", "  pass word  ");
    settings.write("cookies", cookies);
    settings.write("UserName", "jd_user");

    const std::string bytes = file();
    EXPECT_EQ(bytes.find("pass word"), std::string::npos);
    EXPECT_EQ(bytes.find("pt_key"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nPassWord=sb1:"), std::string::npos);
    EXPECT_NE(bytes.find("\r\ncookies=sb1:"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nUserName=jd_user\r\n"), std::string::npos) << "not a secret";

    // Plain values are trimmed, as the UserName case earlier shows, yet the protected form keeps
    // leading and trailing blanks.
    EXPECT_EQ(settings.read("PassWord"), "  pass word  ")
        << "blanks kept inside the protected form";
    EXPECT_EQ(settings.read("cookies"), cookies);
    const fs::path key_file = dir_ / "data" / "beanpod" / "protect.key";
    // The key file lives under the data directory with mode 0600.
    EXPECT_EQ(mode_of(key_file), 0600u);

    // Logging out empties the cookie text in plain form.
    settings.write("cookies", "");
    EXPECT_NE(file().find("\r\ncookies=\r\n"), std::string::npos);
    EXPECT_EQ(settings.read("cookies"), "");
}

TEST_F(SettingsTest, SecretsThatDoNotOpenReadEmpty) {
    const Settings settings(path_);
    settings.write("PassWord", "secret");
    const std::string protected_line = file();

    // Another user (another key) reads the same file.
    ::setenv("XDG_DATA_HOME", (dir_ / "other-user").c_str(), 1);
    EXPECT_EQ(settings.read("PassWord"), "");
    settings.write("cookies", "theirs");
    EXPECT_EQ(settings.read("cookies"), "theirs");

    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    EXPECT_EQ(settings.read("PassWord"), "secret");
    // cookies was protected with the other key, so under the original key it reads empty.
    EXPECT_EQ(settings.read("cookies"), "") << "written with the other key";
    put_file(kLoginHeader + "\r\nPassWord=sb1:damaged\r\n");
    // A prefixed value that does not open also reads empty.
    EXPECT_EQ(settings.read("PassWord"), "");
    // The prefix means nothing for keys that are not secrets.
    put_file(kLoginHeader + "\r\nUserName=sb1:abc\r\n");
    EXPECT_EQ(settings.read("UserName"), "sb1:abc");
}

// A plain PassWord still reads as written; writing it again stores it protected, and it reads the
// same afterwards.
TEST_F(SettingsTest, PlainPasswordFromAnOlderVersionIsProtectedOnNextWrite) {
    put_file(kLoginHeader + "\r\nUserName=u\r\nPassWord=old-plain\r\n");
    const Settings settings(path_);
    EXPECT_EQ(settings.read("PassWord"), "old-plain");
    settings.write("PassWord", "old-plain");
    EXPECT_EQ(file().find("old-plain"), std::string::npos);
    EXPECT_EQ(settings.read("PassWord"), "old-plain");
}

// Every role has a default host; the two MAKER roles default to empty, as does ca_file.
TEST_F(SettingsTest, EndpointRolesDefaultToJdHosts) {
    const std::pair<Role, std::string> defaults[] = {
        {Role::JD_PASSPORT, "passport.jd.com"},
        {Role::JD_QR, "qr.m.jd.com"},
        {Role::JD_AUTHCODE, "authcode.jd.com"},
        {Role::JD_WWW, "www.jd.com"},
        {Role::JD_HOME, "home.jd.com"},
        {Role::JD_MALL, "mall.jd.com"},
        {Role::JD_SHOP_GIFT, "f-mall.jd.com"},
        {Role::JD_FOLLOW, "follow-soa.jd.com"},
        {Role::JD_TRY, "try.jd.com"},
        {Role::JD_ITEM, "item.jd.com"},
        {Role::JD_PRICE, "p.3.cn"},
        {Role::MAKER_API, ""},
        {Role::MAKER_SITE, ""},
    };
    const Settings settings(path_);
    for (const auto& [role, host] : defaults)
        EXPECT_EQ(settings.endpoint(role), host) << Settings::role_name(role);
    EXPECT_EQ(settings.ca_file(), "");
    EXPECT_EQ(Settings::role_name(Role::JD_SHOP_GIFT), "JD_SHOP_GIFT");
    EXPECT_EQ(Settings::role_name(Role::MAKER_SITE), "MAKER_SITE");
}

// Endpoints and ca_file are stored in their own section, appended after the login section and
// keyed by role_name; roles that were not set keep their defaults.
TEST_F(SettingsTest, EndpointRolesAreSettingsOfTheirOwnSection) {
    const Settings settings(path_);
    settings.write("UserName", "u");
    settings.set_endpoint(Role::JD_SHOP_GIFT, "127.0.0.1:8443");
    settings.set_endpoint(Role::MAKER_API, "127.0.0.1:9000");
    settings.set_ca_file("/tmp/jdsim-ca.pem");
    EXPECT_EQ(file(), kLoginHeader + "\r\nUserName=u\r\n" + kEndpointHeader +
                          "\r\nJD_SHOP_GIFT=127.0.0.1:8443\r\nMAKER_API=127.0.0.1:9000\r\nca_file=/"
                          "tmp/jdsim-ca.pem\r\n");
    EXPECT_EQ(settings.endpoint(Role::JD_SHOP_GIFT), "127.0.0.1:8443");
    EXPECT_EQ(settings.endpoint(Role::MAKER_API), "127.0.0.1:9000");
    EXPECT_EQ(settings.endpoint(Role::JD_MALL), "mall.jd.com");
    EXPECT_EQ(settings.ca_file(), "/tmp/jdsim-ca.pem");
    EXPECT_EQ(settings.read("UserName"), "u");
}

TEST_F(SettingsTest, ClockPreferenceIsTwentyFourHourUnlessSetToZero) {
    const Settings settings(path_);
    // With no file the answer is true; only "0" turns it off, and "1" turns it back on.
    EXPECT_TRUE(settings.clock_24_hour());
    settings.write_value(Settings::kDisplaySection, "clock_24h", "0");
    EXPECT_FALSE(settings.clock_24_hour());
    settings.write_value(Settings::kDisplaySection, "clock_24h", "1");
    EXPECT_TRUE(settings.clock_24_hour());
}

TEST_F(SettingsTest, DefaultPath) {
    // The first expectation relies on the environment the scratch directory sets up; after
    // BEANPOD_CONFIG is emptied the path falls back under dir_.
    EXPECT_EQ(Settings::default_path(), path_);
    ::setenv("BEANPOD_CONFIG", "", 1);
    // A writable program folder is no reason to keep the login there.
    const std::string beside = platform::program_directory() + "/config.ini";
    // Asserted so that the removal at the end can never delete a config.ini that was already
    // there.
    ASSERT_FALSE(fs::exists(beside));
    EXPECT_EQ(Settings::default_path(), (dir_ / "config" / "beanpod" / "config.ini").string());
    // Portable use: a config.ini already beside the program is the one.
    std::ofstream(beside) << "";
    // An existing config.ini beside the program takes precedence over the directory default.
    EXPECT_EQ(Settings::default_path(), beside);
    fs::remove(beside);
}

// GBK text of UTF-8 and back, and UTF-8 as UTF-16 with its byte order mark,
// converted here independently of the code under test.
std::string iconv_bytes(std::string_view in, const char* to, const char* from) {
    // iconv's signature takes char**, hence the const_cast; the output buffer of four times the
    // input plus 16 bytes is enough for the short conversions done here.
    const iconv_t cd = ::iconv_open(to, from);
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    EXPECT_NE(::iconv(cd, &src, &src_left, &dst, &dst_left), static_cast<std::size_t>(-1));
    ::iconv_close(cd);
    // dst_left is what iconv left unused, so the size is cut to the bytes actually written.
    out.resize(out.size() - dst_left);
    return out;
}
// Turns the UTF-8 literals in this source into the GBK bytes that Settings returns.
std::string gbk(std::string_view utf8) { return iconv_bytes(utf8, "GBK", "UTF-8"); }

// Whatever encoding the file is in, read returns GBK bytes, and a write keeps the file's own
// encoding and its BOM.
TEST_F(SettingsTest, FilesSavedAsUnicodeAreReadAndWrittenBackInTheirOwnEncoding) {
    const std::string content = "[登陆信息]\r\nUserName=张三\r\nexhnum=7\r\n";
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> encode;  // UTF-8 text to the file's bytes
    };
    const Case cases[] = {
        {"UTF-8 with BOM", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
        {"UTF-8 without BOM", [](const std::string& t) { return t; }},
        {"UTF-16LE",
         [](const std::string& t) { return "\xFF\xFE" + iconv_bytes(t, "UTF-16LE", "UTF-8"); }},
        {"UTF-16BE",
         [](const std::string& t) { return "\xFE\xFF" + iconv_bytes(t, "UTF-16BE", "UTF-8"); }},
    };
    for (const Case& c : cases) {
        put_file(c.encode(content));
        const Settings settings(path_);
        EXPECT_EQ(settings.read("UserName"), gbk("张三")) << c.name;
        EXPECT_EQ(settings.read("exhnum"), "7") << c.name;
        ASSERT_TRUE(settings.write("exhsid", "88")) << c.name;
        // The expected file is the original text plus the new line, encoded the same way as the
        // input.
        EXPECT_EQ(file(), c.encode(content + "exhsid=88\r\n")) << c.name;
        EXPECT_EQ(settings.read("UserName"), gbk("张三")) << c.name;
    }
    // GBK stays GBK.
    put_file(gbk(content));
    ASSERT_TRUE(Settings(path_).write("exhsid", "88"));
    EXPECT_EQ(file(), gbk(content + "exhsid=88\r\n"));
}

TEST_F(SettingsTest, FailedWriteIsReportedLoggedAndReturnsFalse) {
    // A plain file named blocker where a directory is needed makes creating the directory fail
    // with ENOTDIR.
    std::ofstream(dir_ / "blocker") << "a file where the folder should be";
    const std::string blocked = (dir_ / "blocker" / "config.ini").string();
    Settings settings(blocked);
    std::vector<Text> notices;
    settings.set_notice_handler([&](const Text& notice) { notices.push_back(notice); });
    const fs::path log_file = dir_ / "beanpod.log";
    ASSERT_TRUE(log::to_file(log_file.string()));
    // Error level captures the failure messages; it is set to off again at once so later tests
    // write nothing to this log.
    log::set_level(log::Level::error);

    EXPECT_FALSE(settings.write("exhsid", "5"));
    EXPECT_FALSE(settings.write("PassWord", "secret-pw"));
    log::set_level(log::Level::off);
    // One notice for each failed write, the same text both times, whether or not the key is a
    // secret.
    EXPECT_EQ(notices, std::vector<Text>(2, Text(Settings::kWriteFailedNotice)));
    EXPECT_EQ(notices[0], gbk("配置文件保存失败，设置未能保存"));

    std::string logged;
    ASSERT_EQ(platform::read_file(log_file.string(), logged), platform::ReadResult::ok);
    EXPECT_NE(logged.find(blocked), std::string::npos) << logged;
    // The log names the path and the system error text, but never the password value.
    EXPECT_NE(logged.find(std::strerror(ENOTDIR)), std::string::npos) << logged;
    EXPECT_EQ(logged.find("secret-pw"), std::string::npos) << "secrets never reach the log";

    // A sound write says nothing.
    notices.clear();
    Settings fine(path_);
    EXPECT_TRUE(fine.write("exhsid", "5"));
    EXPECT_TRUE(notices.empty());
}

TEST_F(SettingsTest, TwoProcessesWritingAtOnceLoseNoKey) {
    constexpr int kKeys = 300;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            const Settings settings(path_);
            bool all = true;
            for (int i = 0; i < kKeys; ++i) {
                // The write comes before && so it runs even after an earlier failure; the child
                // exits 0 only if all 300 writes returned true.
                all = settings.write_value("s", "p" + std::to_string(p) + "k" + std::to_string(i),
                                           std::to_string(i)) &&
                      all;
            }
            ::_exit(all ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const Settings settings(path_);
    int lost = 0;
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < kKeys; ++i) {
            if (settings.read_value("s", "p" + std::to_string(p) + "k" + std::to_string(i)) !=
                std::to_string(i)) {
                ++lost;
            }
        }
    }
    // Every one of the 600 keys written by the two processes must read back with its value.
    EXPECT_EQ(lost, 0);
}

TEST_F(SettingsTest, KeyFileThatIsNoKeyIsMovedAsideAndTheUserTold) {
    Settings settings(path_);
    std::vector<Text> notices;
    settings.set_notice_handler([&](const Text& notice) { notices.push_back(notice); });
    ASSERT_TRUE(settings.write("cookies", "pt_key=1"));
    const fs::path key_dir = dir_ / "data" / "beanpod";
    // Overwriting the key file with bytes that are not a key makes the next read replace it.
    std::ofstream(key_dir / "protect.key", std::ios::trunc) << "damaged";

    // Read returns empty for the old protected value, moves the bad file aside and creates a new
    // key.
    EXPECT_EQ(settings.read("cookies"), "") << "the old login cannot be read any more";
    EXPECT_EQ(notices, std::vector<Text>{Text(Settings::kKeyReplacedNotice)});
    EXPECT_EQ(notices[0], gbk("密钥文件已损坏并已重建，保存的登陆信息需要重新登陆"));
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(key_dir)) {
        // The damaged file is kept under a name starting with "protect.key.bad-", and exactly one
        // such file exists.
        if (entry.path().filename().string().starts_with("protect.key.bad-")) ++aside;
    }
    EXPECT_EQ(aside, 1) << "the damaged file is kept";
    EXPECT_EQ(mode_of(key_dir / "protect.key"), 0600);

    // The new key works, and is told about only once.
    ASSERT_TRUE(settings.write("cookies", "pt_key=2"));
    EXPECT_EQ(settings.read("cookies"), "pt_key=2");
    // The notice is sent once: the write and read made with the new key add no further notice.
    EXPECT_EQ(notices.size(), 1u);
}

}  // namespace
}  // namespace beanpod::settings
