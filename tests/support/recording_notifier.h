/*
 * Test double for app::Notifier. It stores every message, question and opened URL in lists guarded
 * by one mutex, which tests read back as copies.
 */
#pragma once
// A notifier that records every message and answers questions from a queue.

#include <deque>
#include <mutex>
#include <vector>

#include "app/notifier.h"

namespace beanpod::testing {

struct Message {
    Text text;
    Text title;
};

// Records every message; answers questions from a queue (No when empty).
class RecordingNotifier final : public app::Notifier {
public:
    void message(const Text& text, const Text& title) override {
        std::lock_guard lock(mutex_);
        messages_.push_back({text, title});
    }
    bool ask_yes_no(const Text& text, const Text& title) override {
        std::lock_guard lock(mutex_);
        questions_.push_back({text, title});
        // An empty queue answers No, but the question is still recorded.
        if (answers_.empty()) return false;
        const bool answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    void open_url(const Text& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
    }

    // Answers are used in the order they are queued, one per question.
    void answer_next(bool yes) {
        std::lock_guard lock(mutex_);
        answers_.push_back(yes);
    }
    std::vector<Message> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<Message> questions() const {
        std::lock_guard lock(mutex_);
        return questions_;
    }
    std::vector<Text> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // Queued answers are kept; only the records are cleared.
    void clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
        questions_.clear();
        opened_.clear();
    }

private:
    // Mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    std::vector<Message> questions_;
    std::vector<Text> opened_;
    std::deque<bool> answers_;
};

}  // namespace beanpod::testing
