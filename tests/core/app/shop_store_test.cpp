/*
 * Tests ShopStore, which keeps each account's shop records and day counters in its own SQLite
 * file, named from the escaped account name plus ".edb", inside a private directory. Each test
 * gets a fresh ScratchDir, so default_directory() resolves under the scratch data home. Tests open
 * a store, append records singly or in batches, and read them back with has_shop, has_shops,
 * records and record_count. Several tests open the same file through a raw sqlite3 connection to
 * add triggers, rows or damage behind the store's back. Until open_store succeeds, the queries
 * answer empty, false or 0. Opening another account replaces the open store.
 */
#include "app/shop_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>
#include "app/daily_quota.h"
#include "platform/paths.h"
#include "scratch_dir.h"

namespace beanpod::app {
namespace {

namespace fs = std::filesystem;

// Members initialise in declaration order, so scratch_ must stay declared before dir_ and
// directory_, which are derived from it.
class ShopStoreTest : public ::testing::Test {
protected:
    // A failed read is only a non-fatal expectation here, and the function then returns whatever
    // bytes holds.
    static std::string bytes_of(const fs::path& path) {
        std::string bytes;
        EXPECT_EQ(platform::read_file(path.string(), bytes), platform::ReadResult::ok) << path;
        return bytes;
    }
    // Gives the file's permission bits, compared below with octal modes such as 0700.
    static int mode_of(const fs::path& path) { return beanpod::testing::file_mode(path); }

    beanpod::testing::ScratchDir scratch_;
    fs::path dir_ = scratch_.path();
    std::string directory_ = (scratch_.data_home() / "beanpod" / "softinfo").string();
};

TEST_F(ShopStoreTest, DefaultDirectoryIsUnderTheUsersData) {
    EXPECT_EQ(ShopStore::default_directory(), directory_);
}

TEST_F(ShopStoreTest, RecordsShopsOfAListRun) {
    ShopStore store(ShopStore::default_directory());
    EXPECT_FALSE(store.is_open());
    ASSERT_TRUE(store.open_store("jd_user"));
    EXPECT_TRUE(store.is_open());
    // Opening creates the directory as 0700 and the store file as 0600.
    EXPECT_EQ(mode_of(directory_), 0700u);
    EXPECT_EQ(mode_of(fs::path(directory_) / "jd_user.edb"), 0600u);
    EXPECT_EQ(store.record_count(), 0);

    // The list pass: test, number, append; a shop listed twice is appended once.
    for (const char* shop : {"1000001031", "1000002000", "1000001031"}) {
        // The caller's usual pattern: look the shop up first, then number the new record as
        // record_count() + 1. The repeated "1000001031" is skipped, leaving two records.
        if (store.has_shop(shop)) continue;
        store.append_record(store.record_count() + 1, shop, "2026-12-16 22:13:41");
    }
    EXPECT_EQ(store.record_count(), 2);
    EXPECT_TRUE(store.has_shop("1000002000"));
    EXPECT_FALSE(store.has_shop("1000002001"));

    store.close_store();
    EXPECT_FALSE(store.is_open());
    EXPECT_FALSE(store.has_shop("1000001031")) << "a closed store holds nothing";
    EXPECT_EQ(store.record_count(), 0);
    // Ignored while closed: the reopen below still finds only the two earlier records.
    store.append_record(9, "5", "x");  // ignored while closed

    ASSERT_TRUE(store.open_store("jd_user"));
    EXPECT_EQ(store.record_count(), 2) << "records outlive the run";
    EXPECT_TRUE(store.has_shop("1000001031"));
}

TEST_F(ShopStoreTest, RecordsReadBackInTheOrderAppended) {
    ShopStore store(directory_);
    EXPECT_TRUE(store.records().empty()) << "nothing open";
    ASSERT_TRUE(store.open_store("u"));
    ASSERT_TRUE(store.append_record(1, "1000001031", "2026-12-16 22:13:41"));
    ASSERT_TRUE(store.append_record(2, "7", "2026-12-16 22:13:45"));
    // A shop id that is not a number is stored as 0. The date bytes are stored as given.
    ASSERT_TRUE(store.append_record(3, "x", "d\xB0\xA1"));
    EXPECT_EQ(store.records(), (std::vector<ShopRecord>{{1, 1000001031, "2026-12-16 22:13:41"},
                                                        {2, 7, "2026-12-16 22:13:45"},
                                                        {3, 0, "d\xB0\xA1"}}));
    EXPECT_EQ(store.record_count(), 3);
    ASSERT_TRUE(store.clear_records());
    EXPECT_TRUE(store.records().empty());
    EXPECT_EQ(store.record_count(), 0);
    // append_next_record chooses the number itself, and after a clear it starts again at 1.
    ASSERT_TRUE(store.append_next_record("9", "d"));
    ASSERT_TRUE(store.append_next_record("10", "e"));
    EXPECT_EQ(store.records(), (std::vector<ShopRecord>{{1, 9, "d"}, {2, 10, "e"}}))
        << "numbering starts again after a clear";
    store.close_store();
    // Unlike the earlier append_record, whose result is ignored, this returns false while closed.
    EXPECT_FALSE(store.append_next_record("11", "f")) << "nothing open";
}

TEST_F(ShopStoreTest, ShopIdsCompareAsWholeNumbers) {
    ShopStore store(directory_);
    ASSERT_TRUE(store.open_store("numbers"));
    // Shop ids are read the way atoi reads them: leading spaces, a sign and leading zeros are
    // accepted, and trailing junk is dropped.
    store.append_record(1, "1000001031", "d");
    store.append_record(2, "abc", "d");       // not a number: 0
    store.append_record(3, "  -42xyz", "d");  // atoi reading
    // Both "abc" and "" read as 0, which matches record 2. "-42" matches record 3, and "42"
    // matches nothing.
    const std::pair<const char*, bool> cases[] = {
        {"1000001031", true},
        {"01000001031", true},
        {" 1000001031", true},
        {"1000001031abc", true},
        {"+1000001031", true},
        {"1000001032", false},
        {"100000103", false},
        {"abc", true},
        {"", true},
        {"0", true},
        {"-42", true},
        {"42", false},
        {"99999999999999999999999", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(store.has_shop(text), expected) << '"' << text << '"';
}

TEST_F(ShopStoreTest, RecordsAppendedTogetherAreAllWrittenOrNone) {
    ShopStore store(directory_);
    ASSERT_TRUE(store.open_store("batch"));
    ASSERT_TRUE(store.append_next_record("5", "a"));
    using R = ShopStore::NewRecord;
    const std::vector<R> three{{"6", "b"}, {"7", "c"}, {"8", "d"}};
    // The batch is numbered after the single record, as 2, 3 and 4.
    ASSERT_TRUE(store.append_next_records(three));
    EXPECT_EQ(store.records(),
              (std::vector<ShopRecord>{{1, 5, "a"}, {2, 6, "b"}, {3, 7, "c"}, {4, 8, "d"}}));

    // One record refused: the others of its batch are not written either,
    // and the store takes the next batch as before.
    sqlite3* other = nullptr;
    // A second connection on the same file adds a trigger that aborts any insert of shop 13. The
    // batch {12, 13} then fails as a whole, so the count stays at 4. The next batch still succeeds
    // and takes numbers 5 and 6, hence {6, 15, "h"}.
    ASSERT_EQ(sqlite3_open(store.path_for("batch").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TRIGGER refuse BEFORE INSERT ON jdshop WHEN NEW.shopid = 13 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    EXPECT_FALSE(store.append_next_records(std::vector<R>{{"12", "e"}, {"13", "f"}}));
    EXPECT_EQ(store.record_count(), 4);
    EXPECT_TRUE(store.append_next_records(std::vector<R>{{"14", "g"}, {"15", "h"}}));
    EXPECT_EQ(store.records().back(), (ShopRecord{6, 15, "h"}));
    store.close_store();
    EXPECT_FALSE(store.append_next_records(three)) << "nothing open";
}

TEST_F(ShopStoreTest, ManyShopsAreLookedUpInOneRead) {
    ShopStore store(directory_);
    // With nothing open, the result tests false.
    EXPECT_FALSE(store.has_shops(std::vector<long long>{1})) << "nothing open";
    ASSERT_TRUE(store.open_store("many"));
    store.append_record(1, "1000001031", "d");
    store.append_record(2, "7", "d");
    // Answers come in the order asked, and a repeated id is answered each time. Shop 8 was never
    // appended.
    EXPECT_EQ(store.has_shops(std::vector<long long>{7, 8, 1000001031, 7}),
              (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(store.has_shops({}), std::vector<bool>{});

    // The read is over once the answer is back: another program can still
    // write and fold the log into the file.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store.path_for("many").c_str(), &other), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(other, "INSERT INTO jdshop VALUES(3, 9, 'd')", nullptr, nullptr, nullptr),
        SQLITE_OK);
    // A truncating checkpoint would not return SQLITE_OK if the store were still holding a read
    // open. The store then sees shop 9, written by the other connection.
    EXPECT_EQ(
        sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(store.has_shops(std::vector<long long>{9}), std::vector<bool>{true});
}

// An append leaves the generation alone. A clear, a switch of account or a close each change it,
// so answers gathered under one generation stay valid across appends only.
TEST_F(ShopStoreTest, GenerationTellsWhenEarlierAnswersMayBeStale) {
    ShopStore store(directory_);
    ASSERT_TRUE(store.open_store("g"));
    auto generation = store.generation();
    store.append_next_record("5", "d");
    EXPECT_EQ(store.generation(), generation) << "an append takes nothing away";
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { store.clear_records(); },
             [&] { store.open_store("other"); },
             [&] { store.close_store(); },
         }) {
        change();
        EXPECT_NE(store.generation(), generation);
        generation = store.generation();
    }
}

TEST_F(ShopStoreTest, EachAccountHasItsOwnStore) {
    ShopStore store(directory_);
    ASSERT_TRUE(store.open_store("first"));
    store.append_record(1, "100", "d");
    // Logged in as another account without a close in between.
    ASSERT_TRUE(store.open_store("second"));
    EXPECT_FALSE(store.has_shop("100"));
    EXPECT_EQ(store.record_count(), 0);
    store.append_record(1, "200", "d");

    EXPECT_TRUE(fs::exists(fs::path(directory_) / "first.edb"));
    EXPECT_TRUE(fs::exists(fs::path(directory_) / "second.edb"));
    ASSERT_TRUE(store.open_store("first"));
    EXPECT_TRUE(store.has_shop("100"));
    EXPECT_FALSE(store.has_shop("200"));
}

TEST_F(ShopStoreTest, ClearingEmptiesTheStoreAndNumberingStartsAgain) {
    ShopStore store(directory_);
    store.clear_records();  // logged out: nothing happens
    ASSERT_TRUE(store.open_store("u"));
    for (int i = 1; i <= 5; ++i) store.append_record(i, std::to_string(i), "d");
    store.clear_records();
    EXPECT_EQ(store.record_count(), 0);
    EXPECT_FALSE(store.has_shop("3"));
    store.append_record(store.record_count() + 1, "3", "d");
    EXPECT_EQ(store.record_count(), 1);
    EXPECT_TRUE(store.has_shop("3"));
}

// file_name_for escapes '/', '\\', '%', '~', control bytes, a leading '.' and a '.' that follows
// another '.' as %XX, and keeps other bytes. For example, "a..b" becomes "a.%2Eb", and
// "../../etc/passwd" becomes "%2E%2E%2F.%2E%2Fetc%2Fpasswd". The empty name maps to "", which
// open_store refuses.
TEST_F(ShopStoreTest, AccountNamesNeverLeaveTheDirectory) {
    struct Case {
        std::string name;
        std::string file;
    };
    const Case cases[] = {
        {"jd_user", "jd_user.edb"},
        {"user.name@qq.com", "user.name@qq.com.edb"},
        {"zhang san", "zhang san.edb"},
        {"\xD5\xC5\xC8\xFD", "\xD5\xC5\xC8\xFD.edb"},  // GBK kept
        {"../../etc/passwd", "%2E%2E%2F.%2E%2Fetc%2Fpasswd.edb"},
        {"..", "%2E%2E.edb"},
        {".", "%2E.edb"},
        {".hidden", "%2Ehidden.edb"},
        {"a..b", "a.%2Eb.edb"},
        {"a\\b", "a%5Cb.edb"},
        {"a/b", "a%2Fb.edb"},
        {"a%2Fb", "a%252Fb.edb"},  // "%" itself is escaped, so this differs from "a/b"
        {std::string("a\0b", 3), "a%00b.edb"},
        {"a\tb\nc\x7F", "a%09b%0Ac%7F.edb"},
        {"a~b", "a%7Eb.edb"},
        {"", ""},
    };
    // Collects the non-empty file names to prove that no two different account names share a file.
    std::set<std::string> files;
    for (const Case& c : cases) {
        const std::string file = ShopStore::file_name_for(c.name);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(file.find('/'), std::string::npos);
        if (!file.empty()) {
            EXPECT_TRUE(files.insert(file).second) << "two names share " << file;
        }
    }

    // Every such account really gets its own file inside the directory.
    ShopStore store(directory_);
    int opened = 0;
    for (const Case& c : cases) {
        if (c.name.empty()) {
            EXPECT_FALSE(store.open_store(c.name));
            continue;
        }
        ASSERT_TRUE(store.open_store(c.name)) << c.file;
        EXPECT_EQ(store.record_count(), 0) << c.file;
        store.append_record(1, "1", "d");
        ++opened;
    }
    store.close_store();
    // Exactly one entry per opened account means nothing else, such as a leftover journal, stays
    // in the directory after close_store.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), opened);
    // The "../../etc/passwd" account created nothing outside the directory.
    EXPECT_FALSE(fs::exists(dir_ / "etc"));
}

// Overlong names are cut to at most 255 bytes and marked with a '~'. Names that differ only past
// the cut still get different files and stores.
TEST_F(ShopStoreTest, OverlongAccountNamesStayDistinct) {
    const std::string long_a(300, 'a');
    const std::string long_b = long_a + "b";
    const std::string gbk(260, '\xB0');  // escapes nothing, but still too long
    for (const std::string& name : {long_a, long_b, std::string(100, '/'), gbk}) {
        const std::string file = ShopStore::file_name_for(name);
        EXPECT_LE(file.size(), 255u);
        EXPECT_NE(file.find('~'), std::string::npos);
    }
    EXPECT_NE(ShopStore::file_name_for(long_a), ShopStore::file_name_for(long_b));
    ShopStore store(directory_);
    ASSERT_TRUE(store.open_store(long_a));
    store.append_record(1, "7", "d");
    ASSERT_TRUE(store.open_store(long_b));
    EXPECT_FALSE(store.has_shop("7"));
}

TEST_F(ShopStoreTest, DamagedStoreFilesAreMovedAsideAndToldOnce) {
    // A sound store to damage, filled in one transaction to be quick.
    {
        ShopStore store(directory_);
        ASSERT_TRUE(store.open_store("sound"));
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((fs::path(directory_) / "sound.edb").c_str(), &db), SQLITE_OK);
        // A recursive CTE inserts 2000 rows in one statement, growing the file past 8192 bytes so
        // that damage beyond byte 4096 reaches stored rows.
        ASSERT_EQ(
            sqlite3_exec(
                db,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                "INSERT INTO jdshop SELECT i, i, '2026-01-01 00:00:00' FROM n",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string sound = bytes_of(fs::path(directory_) / "sound.edb");
    ASSERT_GT(sound.size(), 8192u);

    std::string truncated = sound.substr(0, sound.size() / 2);
    std::string scribbled = sound;
    // Overwrites every seventh byte from 4096 on, leaving the file header in the first 4096 bytes
    // intact.
    for (std::size_t i = 4096; i < scribbled.size(); i += 7) scribbled[i] = static_cast<char>(0xA5);
    std::string bad_header = sound;
    // Replaces the 16-byte string that opens every SQLite file.
    bad_header.replace(0, 16, "not a database!!");
    std::string foreign;  // a sound SQLite database that is not a store of ours
    {
        const fs::path path = dir_ / "foreign.db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE jdshop(a, b); INSERT INTO jdshop VALUES(1, 2);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        foreign = bytes_of(path);
    }
    const std::pair<const char*, std::string> cases[] = {
        {"text file", "this is not a store\n"},
        {"empty file", ""},
        {"bad header", bad_header},
        {"truncated", truncated},
        {"scribbled pages", scribbled},
        {"foreign database", foreign},
    };
    std::vector<std::pair<StoreNotice, std::string>> told;
    ShopStore store(directory_);
    store.set_notice_handler(
        [&](StoreNotice notice, const std::string& path) { told.emplace_back(notice, path); });
    int n = 0;
    for (const auto& [name, bytes] : cases) {
        const std::string account = "damaged" + std::to_string(++n);
        const fs::path path = fs::path(directory_) / (account + ".edb");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        // A stale -shm file beside each damaged store must not stop the replacement.
        std::ofstream(path.string() + "-shm", std::ios::binary) << "stale";
        told.clear();
        // Each damaged file is expected to raise exactly one Replaced notice. Its path must equal
        // moved_aside() and start with the store path plus ".bad-". The moved file must be
        // byte-identical to the damaged one, and the fresh store must have mode 0600.
        ASSERT_TRUE(store.open_store(account)) << name;
        ASSERT_EQ(told.size(), 1u) << name;
        EXPECT_EQ(told[0].first, StoreNotice::Replaced) << name;
        const std::string aside = told[0].second;
        EXPECT_EQ(aside, store.moved_aside()) << name;
        EXPECT_EQ(aside.rfind(path.string() + ".bad-", 0), 0u) << name << ": " << aside;
        EXPECT_TRUE(bytes_of(aside) == bytes) << name << ": the damaged file is kept as it was";
        EXPECT_EQ(mode_of(path), 0600) << name;
        // The fresh store works, and the next open has nothing to tell.
        EXPECT_EQ(store.record_count(), 0) << name;
        EXPECT_TRUE(store.append_next_record("5", "d")) << name;
        told.clear();
        // Reopening the now-sound store raises no notice and keeps the record just appended.
        ASSERT_TRUE(store.open_store(account)) << name;
        EXPECT_TRUE(told.empty()) << name;
        EXPECT_TRUE(store.has_shop("5")) << name;
    }

    // What cannot be read for another reason is left as it is, and said.
    const fs::path fifo = fs::path(directory_) / "fifo.edb";
    // A fifo cannot be opened as a database. The open fails with a single Unusable notice, the
    // store stays closed, and the fifo is left in place.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    told.clear();
    EXPECT_FALSE(store.open_store("fifo"));
    EXPECT_FALSE(store.is_open());
    EXPECT_FALSE(store.has_shop("5"));
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, StoreNotice::Unusable);

    const fs::path newer = fs::path(directory_) / "newer.edb";
    fs::copy_file(fs::path(directory_) / "sound.edb", newer);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
        // A user_version this code does not know is expected to be refused with Unusable, with the
        // file left byte for byte as it was.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string newer_bytes = bytes_of(newer);
    told.clear();
    EXPECT_FALSE(store.open_store("newer"));
    EXPECT_TRUE(bytes_of(newer) == newer_bytes) << "a newer version's store is not touched";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, StoreNotice::Unusable);
}

// A file with no user_version is expected to open without any notice, keeping its records and day
// counts, with user_version raised to kSchemaVersion. A second open then takes it as it is.
TEST_F(ShopStoreTest, AStoreOfTheEarlierFormatIsBroughtUpToDate) {
    // The file as the program wrote it before its schema had a version:
    // the records, and the day counts an earlier command line added.
    ASSERT_TRUE(platform::make_directories(directory_, 0700));
    const fs::path path = fs::path(directory_) / "old.edb";
    // local_day gives today's key, so count_today finds the inserted row.
    const std::string today = ShopStore::local_day(std::time(nullptr));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const std::string sql =
            "PRAGMA journal_mode=WAL;"
            "CREATE TABLE jdshop(id INTEGER, shopid INTEGER, date TEXT);"
            "CREATE INDEX jdshop_shopid ON jdshop(shopid);"
            "INSERT INTO jdshop VALUES(1, 1000001, '2026-12-01 08:00:00'),"
            "(2, 1000002, '2026-12-01 08:00:05');"
            "CREATE TABLE daily_counts(day TEXT NOT NULL, kind TEXT NOT NULL, "
            "count INTEGER NOT NULL, PRIMARY KEY(day, kind));"
            "INSERT INTO daily_counts VALUES('" +
            today + "', 'follows', 7);";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    ShopStore store(directory_);
    bool told = false;
    store.set_notice_handler([&](StoreNotice, const std::string&) { told = true; });
    ASSERT_TRUE(store.open_store("old"));
    EXPECT_FALSE(told);
    EXPECT_EQ(store.records(), (std::vector<ShopRecord>{{1, 1000001, "2026-12-01 08:00:00"},
                                                        {2, 1000002, "2026-12-01 08:00:05"}}));
    EXPECT_EQ(store.count_today("follows"), 7);
    long long version = -1;
    // with_connection hands the open store's raw handle to the callback. Here it is used to read
    // user_version.
    store.with_connection([&](sqlite3* db) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW) version = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return true;
    });
    EXPECT_EQ(version, ShopStore::kSchemaVersion);
    EXPECT_EQ(store.moved_aside(), "");
    store.close_store();
    // Opened again, it is taken as it is.
    ASSERT_TRUE(store.open_store("old"));
    EXPECT_EQ(store.record_count(), 2);
}

// Two ShopStore objects on the same account share the counters. add_today returns the new total: 0
// + 1 = 1, then 1 + 4 = 5. A kind never counted reads 0.
TEST_F(ShopStoreTest, DayCountersAreSharedByEveryProcessOfTheDay) {
    ShopStore first(directory_);
    ShopStore second(directory_);
    EXPECT_EQ(first.count_today("follows"), std::nullopt) << "nothing open";
    ASSERT_TRUE(first.open_store("a"));
    ASSERT_TRUE(second.open_store("a"));
    EXPECT_EQ(first.count_today("follows"), 0);
    EXPECT_EQ(first.add_today("follows"), 1);
    EXPECT_EQ(second.add_today("follows", 4), 5);
    EXPECT_EQ(first.count_today("follows"), 5);
    EXPECT_EQ(second.count_today("applies"), 0);
    // Clearing the shop records leaves the counts.
    ASSERT_TRUE(first.clear_records());
    EXPECT_EQ(second.count_today("follows"), 5);
}

// The quota counts on the store's figure; a store that cannot keep it
// leaves the count in the process, from the last figure read, never at 0.
TEST_F(ShopStoreTest, DailyQuotaCountsInTheStoreAndNeverLiftsItsLimit) {
    // Store count 2 with limit 4. The first add_one writes 3 to the store. After the close, the
    // second add_one counts on in the process from the last figure, 3, giving 4, which reaches the
    // limit of 4.
    ShopStore store(directory_);
    ASSERT_TRUE(store.open_store("a"));
    ASSERT_EQ(store.add_today(kFollowsToday, 2), 2);
    DailyQuota quota(store, std::string(kFollowsToday), 4);
    EXPECT_FALSE(quota.reached());
    EXPECT_EQ(quota.add_one(), 3);
    EXPECT_EQ(store.count_today(kFollowsToday), 3) << "written as taken";
    store.close_store();
    EXPECT_EQ(quota.add_one(), 4);
    EXPECT_FALSE(quota.kept_in_store());
    EXPECT_TRUE(quota.reached());

    // With the store closed from the start and a limit of 1, a single add_one reaches the limit.
    DailyQuota unopened(store, std::string(kFollowsToday), 1);
    EXPECT_FALSE(unopened.reached());
    unopened.add_one();
    EXPECT_TRUE(unopened.reached());
}

TEST_F(ShopStoreTest, UnusableDirectoryGivesNoStore) {
    // A plain file where a directory component is needed makes the open fail.
    std::ofstream(dir_ / "blocker") << "a file where the directory should be";
    ShopStore store((dir_ / "blocker" / "softinfo").string());
    EXPECT_FALSE(store.open_store("u"));
    EXPECT_FALSE(store.is_open());
    EXPECT_EQ(store.record_count(), 0);
}

TEST_F(ShopStoreTest, DatesAreKeptToFiftyBytes) {
    ShopStore store(directory_);
    ASSERT_TRUE(store.open_store("u"));
    // Forty-nine bytes plus the two-byte character would make 51, over the 50-byte limit. The
    // whole character is therefore dropped, and the tail with it.
    store.append_record(1, "1", std::string(49, 'x') + "\xB0\xA1" + "tail");
    store.close_store();
    // Read back by a plain SQLite reader: the store's file format is ours to check.
    const std::string bytes = bytes_of(fs::path(directory_) / "u.edb");
    EXPECT_NE(bytes.find(std::string(49, 'x')), std::string::npos);
    EXPECT_EQ(bytes.find(std::string(49, 'x') + "\xB0"), std::string::npos) << "no half character";
    EXPECT_EQ(bytes.find("tail"), std::string::npos);
}

// One thread looks up and appends shops 1 to 150 while the other clears and switches accounts.
// Each operation must complete as a unit.
TEST_F(ShopStoreTest, OperationsFromTwoThreadsNeverMeetHalfDone) {
    ShopStore store(directory_);
    ASSERT_TRUE(store.open_store("u"));
    std::thread run([&] {
        for (int i = 1; i <= 150; ++i) {
            if (!store.has_shop(std::to_string(i)))
                store.append_record(store.record_count() + 1, std::to_string(i), "d");
        }
    });
    for (int i = 0; i < 50; ++i) {
        store.clear_records();
        ASSERT_TRUE(store.open_store(i % 2 ? "u" : "v"));
    }
    run.join();
    ASSERT_TRUE(store.open_store("u"));
    const int u = store.record_count();
    ASSERT_TRUE(store.open_store("v"));
    // Each shop number is appended at most once, and clears only remove records, so the two
    // accounts together hold at most 150.
    EXPECT_LE(u + store.record_count(), 150);
}

}  // namespace
}  // namespace beanpod::app
