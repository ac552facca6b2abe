#include "app/shop_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <vector>
#include "app/session.h"
#include "log/log.h"
#include "platform/paths.h"

namespace beanpod::app {
namespace {

constexpr std::string_view kExtension = ".edb";
constexpr std::size_t kMaxFileName = 255;     // NAME_MAX of the usual file systems
constexpr std::size_t kLongNamePrefix = 180;  // bytes of the escaped name kept in a long one
constexpr std::size_t kMaxDateBytes = 50;
constexpr int kBusyTimeoutMs = 5000;
constexpr int kBusyAttempts = 3;

// One table per file, named after the store's open name.
constexpr const char* kCreateSchema =
    "PRAGMA journal_mode=WAL;"
    "BEGIN;"
    "CREATE TABLE jdshop(id INTEGER, shopid INTEGER, date TEXT);"
    "CREATE INDEX jdshop_shopid ON jdshop(shopid);"
    "COMMIT;";

// The steps that bring a store from each version to the next, in order:
// kMigrations[v] takes version v to v + 1. A store made before versions were
// kept reads as version 0 (SQLite's default user_version); the day counters
// may already be there, made by an earlier command line.
constexpr const char* kMigrations[] = {
    // 1: day counters and the bean ledger. A ledger item is one answered
    // item that won beans, keyed by job, item and day, so that an item a
    // resumed run meets again the same day is never counted twice; a run's
    // beans are the sum of its items, kept in the run row as they come.
    "CREATE TABLE IF NOT EXISTS daily_counts("
    "day TEXT NOT NULL, kind TEXT NOT NULL, count INTEGER NOT NULL, PRIMARY KEY(day, kind));"
    "CREATE TABLE ledger_runs(id INTEGER PRIMARY KEY, job TEXT NOT NULL, "
    "started INTEGER NOT NULL, ended INTEGER, end_code TEXT, "
    "tried INTEGER NOT NULL DEFAULT 0, beans INTEGER NOT NULL DEFAULT 0, "
    "finished INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX ledger_runs_started ON ledger_runs(started);"
    "CREATE TABLE ledger_items(job TEXT NOT NULL, item TEXT NOT NULL, day TEXT NOT NULL, "
    "run INTEGER NOT NULL, beans INTEGER NOT NULL, time INTEGER NOT NULL, "
    "PRIMARY KEY(job, item, day)) WITHOUT ROWID;"
    "CREATE INDEX ledger_items_day ON ledger_items(day);"
    "CREATE INDEX ledger_items_run ON ledger_items(run);"
    "CREATE TABLE ledger_balances(time INTEGER NOT NULL, balance INTEGER NOT NULL);"
    "CREATE INDEX ledger_balances_time ON ledger_balances(time);",
};
static_assert(std::size(kMigrations) == ShopStore::kSchemaVersion);

bool is_plain_byte(unsigned char byte) {
    if (byte >= 0x80) return true;  // GBK characters
    if (byte < 0x20 || byte == 0x7F) return false;
    return byte != '/' && byte != '\\' && byte != '%' && byte != '~';
}

// At most 50 bytes, never ending in the first half of a GBK character.
std::string_view clipped_date(std::string_view date) {
    date = text::until_nul(date);
    if (date.size() <= kMaxDateBytes) return date;
    std::size_t end = 0;
    for (std::size_t i = 0; i < kMaxDateBytes;) {
        const std::size_t width = text::gbk_char_length(date, i);
        if (i + width > kMaxDateBytes) break;
        i += width;
        end = i;
    }
    return date.substr(0, end);
}

bool file_exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A FIFO or a device would hold SQLite's open until a writer came.
bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void remove_with_side_files(const std::string& path) {
    ::unlink(path.c_str());
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    ::unlink((path + "-journal").c_str());
}

// Builds an empty store beside `path` and links it into place, so that a file
// at `path` is always a whole store of ours (or something else entirely).
// link() never replaces a file that another process created meanwhile.
bool create_store(const std::string& path) {
    std::string temp = path + ".new.XXXXXX";
    const int fd = ::mkstemp(temp.data());  // 0600
    if (fd < 0) return false;
    ::close(fd);
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, kCreateSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    // Closing the last connection checkpoints the log into the file itself.
    ok = ok && !file_exists(temp + "-wal");
    if (ok) {
        if (const int sync_fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC); sync_fd >= 0) {
            ok = ::fsync(sync_fd) == 0;
            ::close(sync_fd);
        }
    }
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    remove_with_side_files(temp);
    return ok;
}

// A path as the path part of an SQLite URI: "%", "?" and "#" escaped.
std::string uri_path(std::string_view path) {
    std::string out;
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[static_cast<unsigned char>(c) >> 4];
            out += kHex[static_cast<unsigned char>(c) & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// The first value of a one-row query as text; empty when there is none.
std::optional<std::string> single_text(sqlite3* db, const char* sql, int* error = nullptr) {
    sqlite3_stmt* statement = nullptr;
    std::optional<std::string> value;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        value = text ? std::string(text) : std::string();
    } else if (error) {
        *error = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    sqlite3_finalize(statement);
    return value;
}

bool single_text_is(sqlite3* db, const char* sql, std::string_view expected) {
    const auto value = single_text(db, sql);
    return value && *value == expected;
}

enum class FileState { Sound, Damaged, Unreadable, Newer };

// Whether SQLite's answer says something about the file itself rather than
// about this moment (a lock held, no memory, no right to read it).
bool says_damaged(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// Checks an existing file on a read-only connection, so that nothing (not
// even SQLite's own recovery) writes to a file that turns out to be damaged
// or not ours. Without a log beside it the file is the whole store, and it is
// opened as immutable: a read-only connection to a WAL file would otherwise
// leave "-wal" and "-shm" files beside a file that may not even be ours.
FileState check_store(const std::string& path) {
    sqlite3* db = nullptr;
    const bool has_log = file_exists(path + "-wal");
    const std::string uri =
        "file:" + uri_path(path) + (has_log ? "?mode=ro" : "?mode=ro&immutable=1");
    FileState state = FileState::Sound;
    int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        state = says_damaged(rc) ? FileState::Damaged : FileState::Unreadable;
    } else {
        int error = SQLITE_OK;
        const auto columns =
            single_text(db,
                        "SELECT group_concat(name, ',') FROM "
                        "(SELECT name FROM pragma_table_info('jdshop') ORDER BY cid)",
                        &error);
        const auto check = columns ? single_text(db, "PRAGMA quick_check", &error) : std::nullopt;
        const auto version = check ? single_text(db, "PRAGMA user_version", &error) : std::nullopt;
        if (!columns || !check || !version) {
            // An empty file is no database at all: SQLite reads it as an
            // empty one, which then has no table of ours.
            state = error == SQLITE_OK || says_damaged(error) ? FileState::Damaged
                                                              : FileState::Unreadable;
        } else if (*columns != "id,shopid,date" || *check != "ok") {
            state = FileState::Damaged;
        } else if (std::atoll(version->c_str()) > ShopStore::kSchemaVersion) {
            state = FileState::Newer;
        }
    }
    sqlite3_close(db);
    return state;
}

// Moves a damaged store (and its log) to "<path>.bad-<time>", kept, not
// deleted: the user may want what is still readable in it. link() never
// replaces an earlier one moved aside in the same second. Empty on failure.
std::string move_aside(const std::string& path) {
    const std::string base = path + ".bad-" + std::to_string(std::time(nullptr));
    std::string aside = base;
    for (int n = 2; ::link(path.c_str(), aside.c_str()) != 0; ++n) {
        if (errno != EEXIST || n > 100) return {};
        aside = base + "-" + std::to_string(n);
    }
    if (::unlink(path.c_str()) != 0) {
        ::unlink(aside.c_str());
        return {};
    }
    // A log left beside the new store would be read into it.
    if (file_exists(path + "-wal")) ::rename((path + "-wal").c_str(), (aside + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    ::unlink((path + "-journal").c_str());
    return aside;
}

bool same_file(const std::string& path, const struct stat& before) {
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == before.st_dev &&
           now.st_ino == before.st_ino;
}

// Brings an open store's schema to kSchemaVersion, in one write transaction
// (another process may be doing the same: the version is read again inside).
bool migrate(sqlite3* db, const std::string& path) {
    const auto version = single_text(db, "PRAGMA user_version");
    if (!version) return false;
    if (std::atoll(version->c_str()) == ShopStore::kSchemaVersion) return true;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    bool ok = true;
    const auto inside = single_text(db, "PRAGMA user_version");
    long long from = inside ? std::atoll(inside->c_str()) : -1;
    if (from < 0 || from > ShopStore::kSchemaVersion) ok = false;
    for (; ok && from < ShopStore::kSchemaVersion; ++from) {
        char* message = nullptr;
        if (sqlite3_exec(db, kMigrations[from], nullptr, nullptr, &message) != SQLITE_OK) {
            log::error("store", "cannot bring " + path + " to version " + std::to_string(from + 1) +
                                    ": " + (message ? message : "?"));
            ok = false;
        }
        sqlite3_free(message);
    }
    const std::string set_version =
        "PRAGMA user_version=" + std::to_string(ShopStore::kSchemaVersion);
    ok = ok && sqlite3_exec(db, set_version.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (ok)
        log::info("store",
                  path + " is now at version " + std::to_string(ShopStore::kSchemaVersion));
    return ok;
}

}  // namespace

Text store_notice_text(StoreNotice notice, const std::string& path) {
    if (notice == StoreNotice::Replaced)
        return Text(store_texts::kReplacedBefore) + " " + path + Text(store_texts::kReplacedAfter);
    return Text(store_texts::kUnusable) + path;
}

std::string_view store_notice_code(StoreNotice notice) {
    return notice == StoreNotice::Replaced ? "store_replaced" : "store_unusable";
}

ShopStore::ShopStore(std::string directory) : directory_(std::move(directory)) {}

ShopStore::~ShopStore() { close_store(); }

std::string ShopStore::default_directory() {
    const std::string data = platform::data_directory();
    return data.empty() ? std::string() : data + "/softinfo";
}

// The rule that turns an account name into a file name:
//  - bytes 0x80-0xFF (GBK characters) and printable ASCII are kept as they
//    are, except "/", "\", "%" and "~";
//  - a "." is kept unless it is the first byte or follows another ".", so the
//    name is never hidden, "." or "..";
//  - every other byte becomes "%" and two upper-case hex digits.
// Decoding "%XX" gives the name back, so distinct names stay distinct. A
// result too long for a file name keeps its first 180 bytes and adds "~" and
// a 128-bit BLAKE2b digest of the whole name ("~" never occurs otherwise).
std::string ShopStore::file_name_for(std::string_view account_name) {
    if (account_name.empty()) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    std::vector<std::size_t> boundaries;  // where each source byte's output starts
    for (std::size_t i = 0; i < account_name.size(); ++i) {
        boundaries.push_back(escaped.size());
        const auto byte = static_cast<unsigned char>(account_name[i]);
        const bool leading_or_double_dot = byte == '.' && (i == 0 || account_name[i - 1] == '.');
        if (is_plain_byte(byte) && !leading_or_double_dot) {
            escaped += static_cast<char>(byte);
        } else {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0F];
        }
    }
    if (escaped.size() + kExtension.size() <= kMaxFileName)
        return escaped + std::string(kExtension);

    std::size_t cut = 0;
    for (const std::size_t boundary : boundaries) {
        if (boundary > kLongNamePrefix) break;
        cut = boundary;
    }
    unsigned char digest[16];
    if (sodium_init() < 0) return {};
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(account_name.data()),
                       account_name.size(), nullptr, 0);
    std::string name = escaped.substr(0, cut) + "~";
    for (const unsigned char byte : digest) {
        name += kHex[byte >> 4];
        name += kHex[byte & 0x0F];
    }
    return name + std::string(kExtension);
}

std::string ShopStore::path_for(std::string_view account_name) const {
    const std::string name = file_name_for(account_name);
    return name.empty() ? std::string() : directory_ + "/" + name;
}

bool ShopStore::make_store_file_locked(const std::string& path) const {
    if (path.empty() || directory_.empty()) return false;
    if (!platform::make_directories(directory_, 0700)) {
        log::error("store", "cannot make " + directory_ + ": " + std::strerror(errno));
        return false;
    }
    if (!file_exists(path) && !create_store(path)) {
        log::error("store", "cannot create " + path);
        return false;
    }
    return true;
}

bool ShopStore::make_store_file(std::string_view account_name) const {
    std::lock_guard lock(mutex_);
    return make_store_file_locked(path_for(account_name));
}

bool ShopStore::open_store(std::string_view account_name) {
    std::optional<StoreNotice> notice;
    std::string notice_path;
    bool opened = false;
    NoticeHandler handler;
    {
        std::lock_guard lock(mutex_);
        opened = open_locked(account_name, notice, notice_path);
        handler = notice_;
    }
    if (notice && handler) handler(*notice, notice_path);
    return opened;
}

void ShopStore::set_notice_handler(NoticeHandler handler) {
    std::lock_guard lock(mutex_);
    notice_ = std::move(handler);
}

ShopStore::NoticeHandler ShopStore::notice_handler() const {
    std::lock_guard lock(mutex_);
    return notice_;
}

std::string ShopStore::moved_aside() const {
    std::lock_guard lock(mutex_);
    return moved_aside_;
}

bool ShopStore::open_locked(std::string_view account_name, std::optional<StoreNotice>& notice,
                            std::string& notice_path) {
    close_locked();
    moved_aside_.clear();
    const std::string path = path_for(account_name);
    notice_path = path;
    if (path.empty()) return false;  // no account: nothing to tell
    notice = StoreNotice::Unusable;
    if (!make_store_file_locked(path)) return false;
    struct stat checked {};
    if (!is_regular_file(path) || ::lstat(path.c_str(), &checked) != 0) {
        log::error("store", path + " is not a regular file: left as it is");
        return false;
    }
    switch (check_store(path)) {
        case FileState::Sound:
            break;
        case FileState::Unreadable:
            log::error("store", "cannot read " + path + ": left as it is");
            return false;
        case FileState::Newer:
            log::error("store", path + " was written by a newer version: left as it is");
            return false;
        case FileState::Damaged: {
            // Only the file that was checked: another process may have put
            // a fresh store in its place meanwhile.
            const std::string aside = same_file(path, checked) ? move_aside(path) : std::string();
            if (aside.empty() && same_file(path, checked)) {
                log::error("store",
                           "cannot move the damaged " + path + " aside: " + std::strerror(errno));
                return false;
            }
            if (!aside.empty()) {
                log::warning("store", path + " was damaged; moved to " + aside);
                moved_aside_ = aside;
            }
            if (!make_store_file_locked(path) || check_store(path) != FileState::Sound) {
                log::error("store", "cannot make a fresh store at " + path);
                return false;
            }
            break;
        }
    }
    sqlite3* db = nullptr;
    const bool opened =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK &&
        // Another process (the command line) may hold the write lock for a moment.
        sqlite3_busy_timeout(db, kBusyTimeoutMs) == SQLITE_OK &&
        single_text_is(db, "PRAGMA journal_mode=WAL", "wal") &&
        // NORMAL in WAL mode: an append is in the log (the operating system's
        // cache) once it returns, so killing the process loses nothing; only a
        // power cut or a kernel crash can lose the appends since the last
        // checkpoint. FULL would sync the disk once per record.
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
        migrate(db, path);
    db_ = db;
    path_ = path;
    const bool prepared =
        opened &&
        sqlite3_prepare_v2(db_, "SELECT 1 FROM jdshop WHERE shopid = ?1 LIMIT 1", -1,
                           &find_statement_, nullptr) == SQLITE_OK &&
        // Records are only appended or all deleted, so the largest rowid is the
        // count: read from the end of the table instead of counting it.
        sqlite3_prepare_v2(db_, "SELECT max(rowid) FROM jdshop", -1, &count_statement_, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db_, "INSERT INTO jdshop(id, shopid, date) VALUES(?1, ?2, ?3)", -1,
                           &append_statement_, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(
            db_,
            "INSERT INTO jdshop(id, shopid, date) "
            "SELECT min(coalesce(max(rowid), 0), 2147483647) + 1, ?1, ?2 FROM jdshop",
            -1, &append_next_statement_, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db_, "DELETE FROM jdshop", -1, &clear_statement_, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db_, "BEGIN", -1, &begin_statement_, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db_, "BEGIN IMMEDIATE", -1, &begin_write_statement_, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db_, "COMMIT", -1, &commit_statement_, nullptr) == SQLITE_OK;
    ++generation_;
    if (!prepared) {
        log::error("store",
                   "cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
        close_locked();
        return false;
    }
    if (moved_aside_.empty()) {
        notice.reset();
    } else {
        notice = StoreNotice::Replaced;
        notice_path = moved_aside_;
    }
    return true;
}

bool ShopStore::is_open() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

bool ShopStore::step_done(sqlite3_stmt* statement, std::string_view what) const {
    // Each step already waits out the busy time-out; a few more tries cover a
    // writer that keeps taking the lock back just as it is freed.
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < kBusyAttempts && (rc & 0xFF) == SQLITE_BUSY; ++attempt) {
        rc = sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    if (rc == SQLITE_DONE) return true;
    log::error("store", std::string(what) + " failed in " + path_ + ": " + sqlite3_errstr(rc));
    return false;
}

bool ShopStore::has_shop(std::string_view shop_id) const {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    sqlite3_bind_int64(find_statement_, 1, text::leading_integer(shop_id));
    const int rc = sqlite3_step(find_statement_);
    sqlite3_reset(find_statement_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        log::error("store", "search failed in " + path_ + ": " + sqlite3_errstr(rc));
    }
    return rc == SQLITE_ROW;
}

std::optional<std::vector<bool>> ShopStore::has_shops(std::span<const long long> shop_ids) const {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    // One read transaction for all of them: each look-up on its own would
    // take and drop the store's locks once more.
    if (!step_done(begin_statement_, "search")) return std::nullopt;
    std::vector<bool> found;
    found.reserve(shop_ids.size());
    int rc = SQLITE_DONE;
    for (const long long shop_id : shop_ids) {
        sqlite3_bind_int64(find_statement_, 1, shop_id);
        rc = sqlite3_step(find_statement_);
        sqlite3_reset(find_statement_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) break;
        found.push_back(rc == SQLITE_ROW);
    }
    const bool ended = step_done(commit_statement_, "search");
    // A read left open would hold back every checkpoint of the log.
    roll_back_locked();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        log::error("store", "search failed in " + path_ + ": " + sqlite3_errstr(rc));
        return std::nullopt;
    }
    if (!ended) return std::nullopt;
    return found;
}

int ShopStore::record_count() const {
    std::lock_guard lock(mutex_);
    if (!db_) return 0;
    sqlite3_int64 count = 0;
    const int rc = sqlite3_step(count_statement_);
    if (rc == SQLITE_ROW) {
        count = sqlite3_column_int64(count_statement_, 0);
    } else {
        log::error("store", "count failed in " + path_ + ": " + sqlite3_errstr(rc));
    }
    sqlite3_reset(count_statement_);
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

bool ShopStore::append_record(int id, std::string_view shop_id, std::string_view date) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    const std::string_view clipped = clipped_date(date);
    sqlite3_bind_int(append_statement_, 1, id);
    sqlite3_bind_int64(append_statement_, 2, text::leading_integer(shop_id));
    sqlite3_bind_text(append_statement_, 3, clipped.data(), static_cast<int>(clipped.size()),
                      SQLITE_STATIC);
    // Busy waits inside the step up to the busy time-out; what fails after
    // that (still busy, disk full, I/O error) is the caller's to report.
    const bool done = step_done(append_statement_, "append");
    sqlite3_clear_bindings(append_statement_);
    return done;
}

bool ShopStore::append_next_record(std::string_view shop_id, std::string_view date) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    return append_next_locked({shop_id, date});
}

bool ShopStore::append_next_locked(const NewRecord& record) {
    const std::string_view clipped = clipped_date(record.date);
    sqlite3_bind_int64(append_next_statement_, 1, text::leading_integer(record.shop_id));
    sqlite3_bind_text(append_next_statement_, 2, clipped.data(), static_cast<int>(clipped.size()),
                      SQLITE_STATIC);
    const bool done = step_done(append_next_statement_, "append");
    sqlite3_clear_bindings(append_next_statement_);
    return done;
}

bool ShopStore::append_next_records(std::span<const NewRecord> records) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    if (records.size() == 1) return append_next_locked(records.front());
    // The write lock is taken at the start, so no other writer can come
    // between the records, and the numbering runs on without a gap.
    if (!step_done(begin_write_statement_, "append")) return false;
    for (const NewRecord& record : records) {
        if (!append_next_locked(record)) {
            roll_back_locked();
            return false;
        }
    }
    if (step_done(commit_statement_, "append")) return true;
    roll_back_locked();
    return false;
}

void ShopStore::roll_back_locked() const {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool ShopStore::clear_records() {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    ++generation_;
    return step_done(clear_statement_, "clear");
}

std::vector<ShopRecord> ShopStore::records() const {
    std::lock_guard lock(mutex_);
    std::vector<ShopRecord> out;
    if (!db_) return out;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT id, shopid, date FROM jdshop ORDER BY rowid", -1,
                           &statement, nullptr) != SQLITE_OK) {
        log::error("store", "cannot list " + path_ + ": " + sqlite3_errmsg(db_));
        return out;
    }
    int rc = 0;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* date = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
        out.push_back(
            {sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
             date ? Text(date, static_cast<std::size_t>(sqlite3_column_bytes(statement, 2)))
                  : Text()});
    }
    if (rc != SQLITE_DONE)
        log::error("store", "listing " + path_ + " failed: " + sqlite3_errstr(rc));
    sqlite3_finalize(statement);
    return out;
}

std::string ShopStore::local_day(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

std::optional<long long> ShopStore::count_today(std::string_view kind) const {
    std::optional<long long> count;
    with_connection([&](sqlite3* db) {
        sqlite3_stmt* statement = nullptr;
        const std::string day = local_day(std::time(nullptr));
        if (sqlite3_prepare_v2(db, "SELECT count FROM daily_counts WHERE day = ?1 AND kind = ?2",
                               -1, &statement, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_text(statement, 1, day.data(), static_cast<int>(day.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) count = sqlite3_column_int64(statement, 0);
        if (rc == SQLITE_DONE) count = 0;
        if (!count)
            log::error("store", "day count read failed in " + path_ + ": " + sqlite3_errstr(rc));
        sqlite3_finalize(statement);
        return count.has_value();
    });
    return count;
}

std::optional<long long> ShopStore::add_today(std::string_view kind, long long steps) {
    std::optional<long long> count;
    with_connection([&](sqlite3* db) {
        sqlite3_stmt* statement = nullptr;
        const std::string day = local_day(std::time(nullptr));
        if (sqlite3_prepare_v2(db,
                               "INSERT INTO daily_counts(day, kind, count) VALUES(?1, ?2, ?3) "
                               "ON CONFLICT(day, kind) DO UPDATE SET count = count + ?3 "
                               "RETURNING count",
                               -1, &statement, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_text(statement, 1, day.data(), static_cast<int>(day.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
        sqlite3_bind_int64(statement, 3, steps);
        int rc = sqlite3_step(statement);
        long long value = 0;
        if (rc == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
            rc = sqlite3_step(statement);  // to its end, so that the write commits
        }
        if (rc == SQLITE_DONE) {
            count = value;
        } else {
            log::error("store", "day count write failed in " + path_ + ": " + sqlite3_errstr(rc));
        }
        sqlite3_finalize(statement);
        return count.has_value();
    });
    return count;
}

bool ShopStore::with_connection(const std::function<bool(sqlite3* db)>& work) {
    std::lock_guard lock(mutex_);
    return db_ && work(db_);
}

bool ShopStore::with_connection(const std::function<bool(sqlite3* db)>& work) const {
    std::lock_guard lock(mutex_);
    return db_ && work(db_);
}

void ShopStore::close_store() {
    std::lock_guard lock(mutex_);
    close_locked();
}

void ShopStore::close_locked() {
    for (sqlite3_stmt** statement :
         {&find_statement_, &count_statement_, &append_statement_, &append_next_statement_,
          &clear_statement_, &begin_statement_, &begin_write_statement_, &commit_statement_}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    if (db_) {
        sqlite3_close_v2(db_);
        ++generation_;
    }
    db_ = nullptr;
    path_.clear();
}

bool open_account_store(Session& session, ShopStore& store) {
    if (session.store_deferred.exchange(false))
        session.store_open = store.open_store(session.account_name());
    return session.store_open;
}

}  // namespace beanpod::app
