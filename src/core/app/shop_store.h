#pragma once
// The per-account record of shops whose gift package a list run has already
// processed: one SQLite file per account under the data directory. The same
// file keeps the account's day counters and its bean ledger (app/ledger.h).
// The file carries its schema version (PRAGMA user_version); opening an
// older file brings it up to date, and a damaged one is moved aside, told
// once, and replaced by a fresh store.
//
// Every operation runs whole under the store's lock, so a clear or a close
// from the GUI thread never meets a search or an append of the gift run half
// done. WAL journal, synchronous NORMAL: a killed process loses nothing
// appended before it; a power cut can lose the appends since the last
// checkpoint (the shops then run once more), never the file.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "text/text.h"

struct sqlite3;
struct sqlite3_stmt;

namespace beanpod::app {

class Session;

// One record of a store, fields in their order.
struct ShopRecord {
    long long id = 0;
    long long shopid = 0;
    Text date;
    bool operator==(const ShopRecord&) const = default;
};

// What opening a store had to tell the user about.
enum class StoreNotice {
    Replaced,  // the file was damaged: moved aside (the path given) and a fresh store made
    Unusable,  // no store could be opened (the path given): nothing is recorded this time
};

// The notices as the user reads them (GBK), the path following or inside.
namespace store_texts {
// 本地记录文件已损坏，已移至 <path>，并已新建记录文件
inline constexpr std::string_view kReplacedBefore =
    "\xB1\xBE\xB5\xD8\xBC\xC7\xC2\xBC\xCE\xC4\xBC\xFE\xD2\xD1\xCB\xF0\xBB\xB5\xA3\xAC"
    "\xD2\xD1\xD2\xC6\xD6\xC1";
inline constexpr std::string_view kReplacedAfter =
    "\xA3\xAC\xB2\xA2\xD2\xD1\xD0\xC2\xBD\xA8\xBC\xC7\xC2\xBC\xCE\xC4\xBC\xFE";
// 本地记录文件无法打开，本次不会保存记录：<path>
inline constexpr std::string_view kUnusable =
    "\xB1\xBE\xB5\xD8\xBC\xC7\xC2\xBC\xCE\xC4\xBC\xFE\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xA3\xAC"
    "\xB1\xBE\xB4\xCE\xB2\xBB\xBB\xE1\xB1\xA3\xB4\xE6\xBC\xC7\xC2\xBC\xA3\xBA";
}  // namespace store_texts

// The notice as one line for the user (GBK).
Text store_notice_text(StoreNotice notice, const std::string& path);
// A stable English code for it: "store_replaced", "store_unusable".
std::string_view store_notice_code(StoreNotice notice);

class ShopStore final {
public:
    // The schema version a store is brought to when opened.
    static constexpr int kSchemaVersion = 1;

    // `directory` holds one "<safe account name>.edb" file per account.
    explicit ShopStore(std::string directory);
    ~ShopStore();
    ShopStore(const ShopStore&) = delete;
    ShopStore& operator=(const ShopStore&) = delete;

    // $XDG_DATA_HOME/beanpod/softinfo (or ~/.local/share/beanpod/softinfo).
    static std::string default_directory();
    // The file name an account's records live in; never leaves the directory.
    // Distinct account names always give distinct file names (see the rule in
    // shop_store.cpp); an empty name gives an empty result.
    static std::string file_name_for(std::string_view account_name);
    // Where the account's store lives: the directory, "/", file_name_for().
    std::string path_for(std::string_view account_name) const;

    // Opens (creating when absent) the account's store, closing any other,
    // and brings its schema up to date. A damaged file (not SQLite, failing
    // its check, or not a store of ours) is moved to "<file>.bad-<time>" and
    // a fresh store made in its place; the notice handler hears of it once.
    // A file that cannot be read for another reason (a lock held, no right
    // to read it, not a regular file, written by a newer version) is left as
    // it is: false, and the handler hears StoreNotice::Unusable.
    bool open_store(std::string_view account_name);
    // Told after an open moved a damaged file aside or could not open a
    // store, outside the store's lock, on the opening thread. Set before use.
    using NoticeHandler = std::function<void(StoreNotice notice, const std::string& path)>;
    void set_notice_handler(NoticeHandler handler);
    NoticeHandler notice_handler() const;
    // Where the last open moved a damaged file (empty when it moved none).
    std::string moved_aside() const;
    const std::string& directory() const { return directory_; }
    // Creates the account's store file when absent, without opening it: what
    // a login does when the store itself is opened only once it is needed.
    bool make_store_file(std::string_view account_name) const;
    bool is_open() const;
    // Shop ID text read as a whole number (non-numbers count as 0), compared numerically.
    bool has_shop(std::string_view shop_id) const;
    // has_shop for many shops in one read of the store: for each shop ID, in
    // order, whether it is recorded. Empty when nothing is open or the read
    // failed (logged).
    std::optional<std::vector<bool>> has_shops(std::span<const long long> shop_ids) const;
    // Changes whenever the records may have been taken away or another store
    // was opened (clear, open, close), so that answers kept from before can
    // be told stale.
    std::uint64_t generation() const { return generation_.load(); }
    int record_count() const;
    // False when nothing is open or the record could not be written (still
    // busy after the busy time-out, disk full, I/O error); each failure is
    // logged with the store's path and SQLite's error.
    bool append_record(int id, std::string_view shop_id, std::string_view date);
    // Appends the next record, its id one past the count, in one statement:
    // what append_record(record_count() + 1, ...) does, with one transaction
    // instead of two and no other writer able to slip in between.
    bool append_next_record(std::string_view shop_id, std::string_view date);
    // append_next_record for each, in order, in one transaction: all are
    // appended or none (false, logged).
    struct NewRecord {
        std::string_view shop_id;
        std::string_view date;
    };
    bool append_next_records(std::span<const NewRecord> records);
    bool clear_records();
    void close_store();
    // Every record of the open store, in the order appended (empty when none is open).
    std::vector<ShopRecord> records() const;

    // Day counters shared by every process working for the account (follows,
    // applications, ...), by local date; "today" is the local date at the call.
    // Empty when no store is open or the file could not be read or written.
    std::optional<long long> count_today(std::string_view kind) const;
    // Adds `steps` to today's count in one statement (two processes counting
    // at once never lose a step) and gives the new count.
    std::optional<long long> add_today(std::string_view kind, long long steps = 1);
    // The local date of a time as "YYYY-MM-DD", the counters' and ledger's day.
    static std::string local_day(std::time_t time);

    // Runs `work` with the open store's connection under the store's lock,
    // for the tables kept beside the records (the ledger). False when none
    // is open; otherwise what `work` returns.
    bool with_connection(const std::function<bool(sqlite3* db)>& work);
    bool with_connection(const std::function<bool(sqlite3* db)>& work) const;

private:
    // open_store under the lock: the notice to give once the lock is released.
    bool open_locked(std::string_view account_name, std::optional<StoreNotice>& notice,
                     std::string& notice_path);
    void close_locked();
    bool make_store_file_locked(const std::string& path) const;
    // Steps a statement that returns no rows; false (logged) unless it ran to the end.
    bool step_done(sqlite3_stmt* statement, std::string_view what) const;
    bool append_next_locked(const NewRecord& record);
    // Ends a transaction that could not be committed.
    void roll_back_locked() const;

    std::string directory_;
    std::string path_;  // of the open store
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* find_statement_ = nullptr;
    sqlite3_stmt* count_statement_ = nullptr;
    sqlite3_stmt* append_statement_ = nullptr;
    sqlite3_stmt* append_next_statement_ = nullptr;
    sqlite3_stmt* clear_statement_ = nullptr;
    sqlite3_stmt* begin_statement_ = nullptr;
    sqlite3_stmt* begin_write_statement_ = nullptr;
    sqlite3_stmt* commit_statement_ = nullptr;
    std::atomic<std::uint64_t> generation_{0};
    std::string moved_aside_;
    NoticeHandler notice_;
};

// Opens the logged-in account's store if its login left that for later
// (session.store_deferred; LoginFlow::set_store_opened_at_login) and says
// whether the account's store is open, as session.store_open does after.
bool open_account_store(Session& session, ShopStore& store);

}  // namespace beanpod::app
