#include "gifts/record_writer.h"

#include "app/shop_store.h"

namespace beanpod::gifts {

RecordWriter::RecordWriter(app::ShopStore& store, const std::atomic<bool>& store_open)
    : store_(store), store_open_(store_open) {}

RecordWriter::~RecordWriter() {
    release();
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void RecordWriter::append(Text shop_id, Text date) {
    release();
    forget_if_stale();
    appended_.insert(text::leading_integer(shop_id));
    kept_ = Record{std::move(shop_id), std::move(date)};
}

void RecordWriter::forget_if_stale() {
    const std::uint64_t generation = store_.generation();
    if (generation == store_generation_) return;
    store_generation_ = generation;
    looked_up_.clear();
    appended_.clear();
}

bool RecordWriter::looked_up(std::string_view shop_id) const {
    return store_.generation() == store_generation_ &&
           looked_up_.contains(text::leading_integer(shop_id));
}

void RecordWriter::look_up(const std::vector<long long>& shop_ids) {
    forget_if_stale();
    looked_up_.clear();
    // Read before the kept record goes to the thread, whose commit would
    // hold the store for as long as it takes.
    const std::optional<std::vector<bool>> found = store_.has_shops(shop_ids);
    if (!found) return;  // recorded() asks shop by shop
    for (std::size_t i = 0; i < shop_ids.size(); ++i) looked_up_[shop_ids[i]] = (*found)[i];
}

bool RecordWriter::recorded(std::string_view shop_id) {
    const long long id = text::leading_integer(shop_id);
    bool done = store_open_.load();
    if (done) {
        std::unique_lock lock(mutex_);
        done = pending_locked(id) || (kept_ && text::leading_integer(kept_->shop_id) == id);
    }
    if (!done && store_open_.load()) {
        forget_if_stale();
        const auto answer = looked_up_.find(id);
        if (appended_.contains(id)) {
            done = true;
        } else if (answer != looked_up_.end()) {
            done = answer->second;
        } else {
            // The store is asked before the kept record goes to the thread
            // (see look_up).
            done = store_.has_shop(shop_id);
        }
    }
    release();
    return done;
}

bool RecordWriter::pending_locked(long long shop_id) const {
    return (queued_ && text::leading_integer(queued_->shop_id) == shop_id) ||
           (in_hand_ && text::leading_integer(in_hand_->shop_id) == shop_id);
}

// Hands the kept record to the thread, once the one before it is written.
void RecordWriter::release() {
    if (!kept_) return;
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    changed_.wait(lock, [this] { return !queued_ && !in_hand_; });
    queued_ = std::move(kept_);
    kept_.reset();
    lock.unlock();
    changed_.notify_all();
}

void RecordWriter::flush() {
    release();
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
