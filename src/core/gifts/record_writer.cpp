/*
 * Queues records from the run's thread and writes them on a worker thread started by the first
 * append. The worker waits until kBatchSpan after the queue's first record, or until a flush or
 * destruction, then takes the whole queue and writes it outside the lock, dropping records meant
 * for a store generation that has since changed. Answers about shops are cached per generation and
 * keyed by each ID's leading integer.
 */
#include "gifts/record_writer.h"

#include "app/shop_store.h"

namespace beanpod::gifts {

RecordWriter::RecordWriter(app::ShopStore& store, const std::atomic<bool>& store_open)
    : store_(store), store_open_(store_open), store_generation_(store.generation()) {}

RecordWriter::~RecordWriter() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    // Setting ending_ makes the worker write whatever is queued at once and then return once the
    // queue is empty, so join waits for the last write.
    if (thread_.joinable()) thread_.join();
}

void RecordWriter::append(Text shop_id, Text date) {
    forget_if_stale();
    if (!store_open_.load()) return;
    appended_.insert(text::leading_integer(shop_id));
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
        first = unwritten_.empty();
        if (first) first_unwritten_at_ = std::chrono::steady_clock::now();
        unwritten_.push_back({std::move(shop_id), std::move(date), store_generation_});
    }
    // The thread needs waking only to start the span's clock.
    if (first) changed_.notify_all();
}

void RecordWriter::flush() {
    std::unique_lock lock(mutex_);
    // flush_asked_ cuts the worker's wait short; the wait ends only when no record is queued and
    // no batch is being written, including records appended in the meantime.
    if (unwritten_.empty() && !writing_) return;
    flush_asked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return unwritten_.empty() && !writing_; });
}

void RecordWriter::work() {
    std::vector<Record> batch;
    std::vector<app::ShopStore::NewRecord> records;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !unwritten_.empty() || ending_; });
        if (unwritten_.empty()) return;
        changed_.wait_until(lock, first_unwritten_at_ + kBatchSpan,
                            [this] { return flush_asked_ || ending_; });
        // swap hands the whole queue to the batch and leaves the queue empty, so appends can go on
        // while the batch is written outside the lock.
        batch.swap(unwritten_);
        flush_asked_ = false;
        writing_ = true;
        lock.unlock();
        // A clear of the records, a logout or another login since: these
        // records belonged to what is gone.
        records.clear();
        for (const Record& record : batch) {
            if (record.store_generation == store_.generation())
                records.push_back({record.shop_id, record.date});
        }
        // failed_ is only ever set here and is never cleared.
        if (!records.empty() && store_open_.load() && !store_.append_next_records(records))
            failed_ = true;
        batch.clear();
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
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
    const std::optional<std::vector<bool>> found = store_.has_shops(shop_ids);
    if (!found) return;  // recorded() asks shop by shop
    for (std::size_t i = 0; i < shop_ids.size(); ++i) looked_up_[shop_ids[i]] = (*found)[i];
}

bool RecordWriter::recorded(std::string_view shop_id) {
    forget_if_stale();
    if (!store_open_.load()) return false;
    const long long id = text::leading_integer(shop_id);
    if (appended_.contains(id)) return true;
    const auto answer = looked_up_.find(id);
    // A shop missing from the look-up map, or any shop after a look_up that got no answer, falls
    // back to one store query.
    return answer != looked_up_.end() ? answer->second : store_.has_shop(shop_id);
}

}  // namespace beanpod::gifts
