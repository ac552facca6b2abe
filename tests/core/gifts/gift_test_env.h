#pragma once
// What the gift tests share: a scratch directory for the settings file and
// the shop records, a jdsim with the shop gift service and the maker's
// service, settings pointed at it, and a notifier that records.

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/notifier.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/shop_store.h"
#include "jdsim.h"
#include "maker_service_sim.h"
#include "point_settings_at.h"
#include "scratch_dir.h"
#include "shop_gift_service.h"
#include "web/encodings.h"

namespace beanpod::gifts::testing {

// GBK text of a UTF-8 literal, converted independently of the code's own constants.
inline Text gbk(std::string_view utf8) { return web::utf8_to_gbk(utf8); }
inline std::string utf8(std::string_view gbk_text) { return web::gbk_to_utf8(gbk_text); }

using beanpod::testing::ScratchDir;

// A scripted reply with this body and the defaults otherwise.
inline jdsim::ScriptedReply reply_with(std::string body) {
    jdsim::ScriptedReply reply;
    reply.body = std::move(body);
    return reply;
}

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
        if (answers_.empty()) return false;
        const bool answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    void open_url(const Text& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
    }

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
    void clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
        questions_.clear();
        opened_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    std::vector<Message> questions_;
    std::vector<Text> opened_;
    std::deque<bool> answers_;
};

// A jdsim with both services, and settings of the test's own pointed at it.
class GiftFixture : public ::testing::Test {
protected:
    GiftFixture() { jdsim::point_settings_at(sim, settings); }

    ScratchDir scratch;
    jdsim::JdSim sim;
    jdsim::ShopGiftService shops{sim};
    jdsim::MakerServiceSim maker{sim};
    app::Settings settings{(scratch.path() / "config.ini").string()};
    RecordingNotifier notifier;
};

}  // namespace beanpod::gifts::testing
