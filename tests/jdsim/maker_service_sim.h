#pragma once
// jdsim's stand-in for the maker's data service: POST /jingdong/get.php with
// a form body naming the "function". It answers the version check, keeps the
// gift uploads (each checked against its sign with the configured labels)
// for tests to read, and serves trial report pages.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jdsim.h"

namespace jdsim {

// The labels before each signed value; the same texts as the client's settings.
struct MakerLabels {
    std::string gift = "gift";
    std::string shopid = "shopid";
    std::string t = "t";
    std::string prize = "prize";
    std::string keyword = "keyword";
    std::string page = "page";
};

struct MakerUpload {
    std::string shopid;
    std::string prize;          // percent-decoded: UTF-8
    std::string prize_encoded;  // as it stood in the body
    std::string gift;
    std::string t;
    std::string sign;
    bool sign_ok = false;
};

struct MakerReport {
    std::string sku_name;  // UTF-8
    std::string created_time = "1526285832";
    std::string operator_id = "100001";
    std::string sku_id = "200001";
};

class MakerServiceSim final {
public:
    static constexpr const char* kPath = "/jingdong/get.php";

    explicit MakerServiceSim(JdSim& sim, MakerLabels labels = {});
    MakerServiceSim(const MakerServiceSim&) = delete;
    MakerServiceSim& operator=(const MakerServiceSim&) = delete;

    // The "version" and "data" of the version reply ("1.3" by default).
    void set_version(const std::string& version, const std::string& data = {});
    // Reports served by "getreport": those whose name holds the keyword,
    // `per_page` to a page.
    void set_reports(std::vector<MakerReport> reports, int per_page = 10);

    // The body served for one report page in place of the computed one
    // (an error reply, a broken page); empty body: the computed page again.
    void set_report_page_body(int page, std::string body);
    // Report requests received: page and keyword (percent-decoded, UTF-8).
    std::vector<std::pair<int, std::string>> report_requests() const;

    std::vector<MakerUpload> uploads() const;
    // Report requests whose sign did not verify.
    int bad_report_signs() const;

    // The MD5 of a sign text, as the service computes it.
    static std::string md5_hex(const std::string& bytes);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace jdsim
