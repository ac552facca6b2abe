#pragma once
// The per-account record of shops whose gift package a list run has already
// processed: one SQLite file per account under the data directory.
//
// Every operation runs whole under the store's lock, so a clear or a close
// from the GUI thread never meets a search or an append of the gift run half
// done. WAL journal, synchronous NORMAL: a killed process loses nothing
// appended before it; a power cut can lose the appends since the last
// checkpoint (the shops then run once more), never the file.

#include <atomic>
#include <cstdint>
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

class ShopStore final {
public:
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

    // Opens (creating when absent) the account's store, closing any other.
    // A file that is not a sound store of ours gives false and is left as it is.
    bool open_store(std::string_view account_name);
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

private:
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
};

// Opens the logged-in account's store if its login left that for later
// (session.store_deferred; LoginFlow::set_store_opened_at_login) and says
// whether the account's store is open, as session.store_open does after.
bool open_account_store(Session& session, ShopStore& store);

}  // namespace beanpod::app
