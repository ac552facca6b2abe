#pragma once
// Today's trial applications of an account, so the tab can show how close
// the day's limit at JD is. A small SQLite file per account beside the
// account's shop records ("<store file>.trials"), one row per application
// that JD answered. Every operation runs whole under the log's lock.

#include <mutex>
#include <string>
#include <string_view>
#include "text/text.h"

struct sqlite3;

namespace beanpod::trials {

struct ApplicationCounts {
    int all = 0;        // applications JD answered today
    int succeeded = 0;  // of which "申请成功"
};

class TrialLog final {
public:
    // `directory` is the shop records' directory (ShopStore::default_directory()).
    explicit TrialLog(std::string directory);
    ~TrialLog();
    TrialLog(const TrialLog&) = delete;
    TrialLog& operator=(const TrialLog&) = delete;

    // The file an account's log lives in; empty for an empty account name.
    std::string path_for(std::string_view account) const;
    // The local date as "yyyy-MM-dd".
    static Text today();

    // False when the log cannot be written (the failure is logged).
    bool record(std::string_view account, std::string_view day, std::string_view activity_id,
                std::string_view outcome);
    ApplicationCounts counts(std::string_view account, std::string_view day);

private:
    bool open_locked(std::string_view account);
    void close_locked();

    std::string directory_;
    std::mutex mutex_;
    std::string open_account_;
    sqlite3* db_ = nullptr;
};

}  // namespace beanpod::trials
