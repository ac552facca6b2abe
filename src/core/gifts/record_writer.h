#pragma once
// Writes a list run's shop records on a thread of its own, so that the
// store's commit overlaps the next shop's requests instead of adding to
// them. One record at most is in flight: queuing the next waits for the one
// before, so a killed process loses at most the record of the shop just
// finished (whose outcome is already on screen; the next run queries that
// shop again).

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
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

    // Queues the next record of the store (see ShopStore::append_next_record).
    void append(Text shop_id, Text date);
    // True while a record of `shop_id` is queued or being written: the store
    // does not show it yet, but the shop is done.
    bool pending(std::string_view shop_id) const;
    // Waits until every queued record is written.
    void flush();
    // True once a record could not be written.
    bool failed() const { return failed_.load(); }

private:
    struct Record {
        Text shop_id;
        Text date;
    };
    void work();

    app::ShopStore& store_;
    const std::atomic<bool>& store_open_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Record> queued_;
    std::optional<Record> in_hand_;
    bool ending_ = false;
    std::atomic<bool> failed_{false};
    std::thread thread_;  // started by the first append
};

}  // namespace beanpod::gifts
