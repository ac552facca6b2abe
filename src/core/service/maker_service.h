#pragma once
// Client of the maker's data service: the version check at start-up, the
// upload of every gift package found, and the trial report pages.
//
// One endpoint, one request form: a POST of a form body to
// "http://" + MAKER_API + "/jingdong/get.php". Signed requests carry the MD5
// of their values, each preceded by a label that the service expects in the
// same place. The labels are settings, so no shared secret lives in the code.

#include <atomic>
#include <string_view>
#include "text/text.h"

namespace beanpod::settings {
class Settings;
}  // namespace beanpod::settings

namespace beanpod::service {

// The labels that precede each signed value in the sign text.
struct SignLabels {
    Text gift;
    Text shopid;
    Text t;
    Text prize;
    Text keyword;
    Text page;
};

struct MakerConfig {
    Text api_host;  // MAKER_API; empty: no request is made at all
    SignLabels labels;
    int version_timeout_seconds = 3;  // the check never holds start-up longer
};

struct VersionCheck {
    bool up_to_date = true;
    Text version;  // as the service gave it (empty when it gave none)
    Text data;
};

class MakerService final {
public:
    explicit MakerService(MakerConfig config);
    // Host and labels as the settings hold them at this moment.
    static MakerConfig config_from(const settings::Settings& settings);

    // The system's own version (the project's version, from the build),
    // compared with the service's.
    static constexpr std::string_view kOwnVersion = BEANPOD_VERSION;

    const MakerConfig& config() const { return config_; }

    VersionCheck check_version() const;
    // Reports a shop whose gift query found a package; the reply as GBK text.
    // `running` is the task's flag: once it is cleared a reply that does not
    // come soon is given up, so a silent service cannot hold a stop.
    Text upload_gift(std::string_view shop_id, std::string_view prize,
                     const std::atomic<bool>* running = nullptr) const;
    // One page of the trial reports for a keyword (spaces already removed).
    Text request_report_page(std::string_view page, std::string_view keyword) const;

    // The request bodies, for a given time t (13 digits of milliseconds).
    Text upload_body(std::string_view shop_id, std::string_view prize, std::string_view t) const;
    Text report_body(std::string_view page, std::string_view keyword, std::string_view t) const;

    Text endpoint_url() const;

private:
    Text post(const Text& body, const std::atomic<bool>* running) const;

    MakerConfig config_;
};

// Keys of the settings that hold the sign labels, in the endpoint section.
struct SignLabelKeys {
    static constexpr std::string_view gift = "MAKER_LABEL_GIFT";
    static constexpr std::string_view shopid = "MAKER_LABEL_SHOPID";
    static constexpr std::string_view t = "MAKER_LABEL_T";
    static constexpr std::string_view prize = "MAKER_LABEL_PRIZE";
    static constexpr std::string_view keyword = "MAKER_LABEL_KEYWORD";
    static constexpr std::string_view page = "MAKER_LABEL_PAGE";
};

}  // namespace beanpod::service
