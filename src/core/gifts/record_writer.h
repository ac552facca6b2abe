#pragma once
// Writes a list run's shop records to the account's store, on a thread of
// its own so that commits never hold up the run. A record is written at
// most kBatchSpan after its shop is done; the records of shops that finish
// within that span are written together, in one transaction, so that a fast
// run does not pay a commit (its file locks and log writes) per shop. A
// killed process loses only the records not yet written: those of the last
// kBatchSpan at most, whose outcomes are already on screen (the next run
// queries those shops again). Everything is written before a pause and at
// the end of the run.
//
// The store is asked about the rows ahead in one read (look_up) rather than
// once per shop: each read takes and drops the store's file locks, which
// costs more than the look-up itself.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "text/text.h"

namespace beanpod::app {
class ShopStore;
}

namespace beanpod::gifts {

class RecordWriter final {
public:
    static constexpr std::chrono::milliseconds kBatchSpan{20};

    // Records are written while `store_open` holds.
    RecordWriter(app::ShopStore& store, const std::atomic<bool>& store_open);
    // Writes what is not written yet, then ends the thread.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Records the shop as done (see ShopStore::append_next_record).
    void append(Text shop_id, Text date);
    // Whether the store's answer for the shop is at hand (from look_up, and
    // the store not cleared or changed since).
    bool looked_up(std::string_view shop_id) const;
    // Asks the store about these shops at once, in place of what was looked
    // up before.
    void look_up(const std::vector<long long>& shop_ids);
    // Whether the shop is done: in the store (as looked up, or asked now), or
    // recorded by this writer. False while the store is not open.
    bool recorded(std::string_view shop_id);
    // Writes every record not written yet, and waits until they are written.
    void flush();
    // True once a record could not be written.
    bool failed() const { return failed_.load(); }

private:
    struct Record {
        Text shop_id;
        Text date;
        std::uint64_t store_generation;  // the store it is meant for
    };
    void work();
    // Drops what was learnt from, or meant for, a store that has since
    // changed (cleared, closed, another account's).
    void forget_if_stale();

    app::ShopStore& store_;
    const std::atomic<bool>& store_open_;
    // The run's thread only: the store's answers from the last look_up, and
    // the shops recorded since the store last changed (written or not).
    std::uint64_t store_generation_;
    std::unordered_map<long long, bool> looked_up_;
    std::unordered_set<long long> appended_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Record> unwritten_;
    std::chrono::steady_clock::time_point first_unwritten_at_;
    bool writing_ = false;
    bool flush_asked_ = false;
    bool ending_ = false;
    std::atomic<bool> failed_{false};
    std::thread thread_;  // started by the first append
};

}  // namespace beanpod::gifts
