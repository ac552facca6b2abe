#pragma once
// Writes a list run's shop records on a thread of its own, so that the
// store's commit overlaps the next shop's requests instead of adding to
// them. The record of the shop just finished is handed to the thread only
// after the next row's shop was looked up in the store, so that the look-up
// never waits for that commit. One record at most is in flight: a killed
// process loses at most the record of the shop just finished (whose outcome
// is already on screen; the next run queries that shop again).
//
// The store is asked about the rows ahead in one read (look_up) rather than
// once per shop: each read takes and drops the store's file locks, which
// costs more than the look-up itself.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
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
    // Records are written while `store_open` holds; one queued while it holds
    // but closed before its turn is dropped, as the run would have dropped it.
    RecordWriter(app::ShopStore& store, const std::atomic<bool>& store_open);
    // Writes what is queued, then ends the thread.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Keeps the next record of the store (see ShopStore::append_next_record)
    // until the next look-up or flush.
    void append(Text shop_id, Text date);
    // Whether the store's answer for the shop is at hand (from look_up, and
    // the store not cleared or changed since).
    bool looked_up(std::string_view shop_id) const;
    // Asks the store about these shops at once, in place of what was looked
    // up before. Shops recorded by this writer stay recorded.
    void look_up(const std::vector<long long>& shop_ids);
    // Whether the shop is done: in the store (as looked up, or asked now), or
    // recorded by this writer. Then hands the record kept by append to the
    // thread. False while the store is not open.
    bool recorded(std::string_view shop_id);
    // Writes every record kept or queued, and waits until they are written.
    void flush();
    // True once a record could not be written.
    bool failed() const { return failed_.load(); }

private:
    struct Record {
        Text shop_id;
        Text date;
    };
    void work();
    void release();
    bool pending_locked(long long shop_id) const;
    // Drops what was learnt from a store that has since changed.
    void forget_if_stale();

    app::ShopStore& store_;
    const std::atomic<bool>& store_open_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // The run's thread only: the store's answers from the last look_up, and
    // the shops appended since the store last changed.
    std::unordered_map<long long, bool> looked_up_;
    std::unordered_set<long long> appended_;
    std::uint64_t store_generation_ = 0;
    std::optional<Record> kept_;  // by append, for the run's thread only
    std::optional<Record> queued_;
    std::optional<Record> in_hand_;
    bool ending_ = false;
    std::atomic<bool> failed_{false};
    std::thread thread_;  // started by the first append
};

}  // namespace beanpod::gifts
