#include "gifts/record_writer.h"

#include "app/shop_store.h"

namespace beanpod::gifts {

RecordWriter::RecordWriter(app::ShopStore& store, const std::atomic<bool>& store_open)
    : store_(store), store_open_(store_open) {}

RecordWriter::~RecordWriter() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void RecordWriter::append(Text shop_id, Text date) {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    changed_.wait(lock, [this] { return !queued_ && !in_hand_; });
    queued_ = Record{std::move(shop_id), std::move(date)};
    lock.unlock();
    changed_.notify_all();
}

bool RecordWriter::pending(std::string_view shop_id) const {
    const long long id = text::leading_integer(shop_id);
    std::lock_guard lock(mutex_);
    return (queued_ && text::leading_integer(queued_->shop_id) == id) ||
           (in_hand_ && text::leading_integer(in_hand_->shop_id) == id);
}

void RecordWriter::flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !queued_ && !in_hand_; });
}

void RecordWriter::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return queued_ || ending_; });
        if (!queued_) return;
        in_hand_ = std::move(queued_);
        queued_.reset();
        lock.unlock();
        // The record leaves in_hand_ only once it is in the store, so a shop
        // is always either pending here or found by the store.
        if (store_open_.load() && !store_.append_next_record(in_hand_->shop_id, in_hand_->date))
            failed_ = true;
        lock.lock();
        in_hand_.reset();
        changed_.notify_all();
    }
}

}  // namespace beanpod::gifts
