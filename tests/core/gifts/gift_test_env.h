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
#include "app/shop_store.h"
#include "jd_replies.h"
#include "jdsim.h"
#include "maker_service_sim.h"
#include "point_settings_at.h"
#include "recording_notifier.h"
#include "scratch_dir.h"
#include "settings/settings.h"
#include "shop_gift_service.h"
#include "text/charset.h"

namespace beanpod::gifts::testing {

// GBK text of a UTF-8 literal, converted independently of the code's own constants.
inline Text gbk(std::string_view utf8) { return text::utf8_to_gbk(utf8); }
inline std::string utf8(std::string_view gbk_text) { return text::gbk_to_utf8(gbk_text); }

using beanpod::testing::ScratchDir;

using beanpod::testing::Message;
using beanpod::testing::RecordingNotifier;
using beanpod::testing::reply_with;

// A jdsim with both services, and settings of the test's own pointed at it.
class GiftFixture : public ::testing::Test {
protected:
    GiftFixture() { jdsim::point_settings_at(sim, settings); }

    ScratchDir scratch;
    jdsim::JdSim sim;
    jdsim::ShopGiftService shops{sim};
    jdsim::MakerServiceSim maker{sim};
    settings::Settings settings{(scratch.path() / "config.ini").string()};
    RecordingNotifier notifier;
};

}  // namespace beanpod::gifts::testing
