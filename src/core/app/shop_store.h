#pragma once
// The per-account record of shops whose gift package a list run has already
// processed: one SQLite file per account under the data directory.
//
// Every operation runs whole under the store's lock, so a clear or a close
// from the GUI thread never meets a search or an append of the gift run half
// done. WAL journal: a crash loses nothing appended before it.

#include <mutex>
#include <string>
#include "web/text.h"

struct sqlite3;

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
    static std::string file_name_for(std::string_view account_name);

    // Opens (creating when absent) the account's store, closing any other.
    bool open_store(std::string_view account_name);
    bool is_open() const;
    // Shop ID text read as a whole number (non-numbers count as 0), compared numerically.
    bool has_shop(std::string_view shop_id) const;
    int record_count() const;
    void append_record(int id, std::string_view shop_id, std::string_view date);
    void clear_records();
    void close_store();

private:
    std::string directory_;
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace beanpod::app
