#pragma once
// The per-account record of shops whose gift package a list run has already
// processed: one SQLite file per account under the data directory.
//
// Every operation runs whole under the store's lock, so a clear or a close
// from the GUI thread never meets a search or an append of the gift run half
// done. WAL journal: a crash loses nothing appended before it.

#include <mutex>
#include <string>
#include "text/text.h"

struct sqlite3;
struct sqlite3_stmt;

namespace beanpod::app {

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
    bool is_open() const;
    // Shop ID text read as a whole number (non-numbers count as 0), compared numerically.
    bool has_shop(std::string_view shop_id) const;
    int record_count() const;
    void append_record(int id, std::string_view shop_id, std::string_view date);
    void clear_records();
    void close_store();

private:
    void close_locked();

    std::string directory_;
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* find_statement_ = nullptr;
    sqlite3_stmt* count_statement_ = nullptr;
    sqlite3_stmt* append_statement_ = nullptr;
    sqlite3_stmt* clear_statement_ = nullptr;
};

}  // namespace beanpod::app
