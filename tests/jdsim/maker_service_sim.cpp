/*
 * Simulates the maker's data service on one POST route, where the form's "function" field picks
 * the version reply, a gift upload or a report page. All state sits in Impl behind one mutex. The
 * route and the test-facing setters and readers share that Impl, and the route holds only a weak
 * reference to it. Uploads and report requests are checked by rebuilding the sign text from the
 * configured labels and the raw form values, then comparing its MD5 with the "sign" field.
 */
#include "maker_service_sim.h"

#include <openssl/evp.h>

#include <map>
#include <mutex>

#include "sim_text.h"

namespace jdsim {

struct MakerServiceSim::Impl {
    MakerLabels labels;
    // Guards every field below. answer() holds it for a whole request, and each public method
    // holds it for its own read or write.
    std::mutex mutex;
    std::string version = "1.3";
    std::string data;
    std::vector<MakerReport> reports;
    int per_page = 10;
    std::vector<MakerUpload> uploads;
    int bad_report_signs = 0;
    // Maps a page number to a fixed reply that replaces the computed page. It is checked before
    // the reports are searched.
    std::map<int, std::string> page_bodies;
    std::vector<std::pair<int, std::string>> report_requests;

    std::string answer(const std::string& body) {
        // Read before locking, because it touches only the request body.
        const std::string function = sim_text::raw_form_field(body, "function");
        std::lock_guard lock(mutex);
        if (function == "version") {
            return "{\"version\":" + sim_text::json_string(version) +
                   ",\"data\":" + sim_text::json_string(data) + "}";
        }
        if (function == "add") return add(body);
        if (function == "getreport") return report(body);
        return R"({"code":0,"msg":"unknown function"})";
    }

    std::string add(const std::string& body) {
        MakerUpload upload;
        upload.shopid = sim_text::raw_form_field(body, "shopid");
        upload.prize_encoded = sim_text::raw_form_field(body, "prize");
        upload.prize = sim_text::percent_decode(upload.prize_encoded, true);
        upload.gift = sim_text::raw_form_field(body, "gift");
        upload.t = sim_text::raw_form_field(body, "t");
        upload.sign = sim_text::raw_form_field(body, "sign");
        // Labels and raw values alternate in the order gift, shopid, t, prize, and the prize
        // enters percent-encoded as sent. With the default labels and gift=1, shopid=2, t=3,
        // prize=%E5, the text is "gift1shopid2t3prize%E5".
        const std::string sign_text = labels.gift + upload.gift + labels.shopid + upload.shopid +
                                      labels.t + upload.t + labels.prize + upload.prize_encoded;
        // The comparison is exact against lowercase hex, so a sign sent in uppercase fails.
        upload.sign_ok = md5_hex(sign_text) == upload.sign;
        // Every upload is kept, failed signs included, so tests can inspect the rejected ones.
        uploads.push_back(upload);
        return upload.sign_ok ? R"({"code":1,"msg":"ok"})" : R"({"code":0,"msg":"sign error"})";
    }

    std::string report(const std::string& body) {
        const std::string page = sim_text::raw_form_field(body, "page");
        const std::string keyword_encoded = sim_text::raw_form_field(body, "keyword");
        const std::string t = sim_text::raw_form_field(body, "t");
        const std::string sign_text =
            labels.keyword + keyword_encoded + labels.t + t + labels.page + page;
        if (md5_hex(sign_text) != sim_text::raw_form_field(body, "sign")) {
            // A request with a bad sign is only counted here. It is not added to report_requests.
            ++bad_report_signs;
            return R"({"code":0,"msg":"sign error"})";
        }
        const std::string keyword = sim_text::percent_decode(keyword_encoded, true);
        // A non-numeric page parses as 0, which gets "no more" unless an override body is set for
        // page 0.
        const int number = std::atoi(page.c_str());
        report_requests.emplace_back(number, keyword);
        if (auto it = page_bodies.find(number); it != page_bodies.end()) return it->second;
        std::vector<const MakerReport*> found;
        for (const MakerReport& r : reports) {
            // An empty keyword matches every report.
            if (r.sku_name.find(keyword) != std::string::npos) found.push_back(&r);
        }
        const int total = static_cast<int>(found.size());
        // Ceiling division: 23 matches at 10 per page give 3 pages, and page 3 covers indices 20
        // to 22. A per_page of 0 or less leaves no page at all.
        const int pages = per_page > 0 ? (total + per_page - 1) / per_page : 0;
        if (number < 1 || number > pages) return R"({"code":0,"msg":"no more"})";
        std::string json = "{\"success\":1,\"totalpage\":" + std::to_string(pages) +
                           ",\"total\":" + std::to_string(total) + ",\"data\":[";
        const int first = (number - 1) * per_page;
        for (int i = first; i < std::min(total, first + per_page); ++i) {
            const MakerReport& r = *found[static_cast<std::size_t>(i)];
            if (i > first) json += ',';
            json += "{\"skuName\":" + sim_text::json_string(r.sku_name) +
                    ",\"created_time\":" + sim_text::json_string(r.created_time) +
                    ",\"operator\":" + sim_text::json_string(r.operator_id) +
                    ",\"skuId\":" + sim_text::json_string(r.sku_id) + "}";
        }
        return json + "]}";
    }
};

MakerServiceSim::MakerServiceSim(JdSim& sim, MakerLabels labels) : impl_(std::make_shared<Impl>()) {
    impl_->labels = std::move(labels);
    std::weak_ptr<Impl> weak = impl_;
    // The route captures a weak pointer. Once this object is gone, a request finds no Impl and
    // returns an untouched response.
    sim.route("POST", kPath, [weak](const httplib::Request& req, httplib::Response& res) {
        auto impl = weak.lock();
        if (!impl) return;
        res.set_content(impl->answer(req.body), "application/json;charset=UTF-8");
    });
}

void MakerServiceSim::set_version(const std::string& version, const std::string& data) {
    std::lock_guard lock(impl_->mutex);
    impl_->version = version;
    impl_->data = data;
}

void MakerServiceSim::set_reports(std::vector<MakerReport> reports, int per_page) {
    std::lock_guard lock(impl_->mutex);
    impl_->reports = std::move(reports);
    impl_->per_page = per_page;
}

void MakerServiceSim::set_report_page_body(int page, std::string body) {
    std::lock_guard lock(impl_->mutex);
    // An empty body removes the override, so the computed page is served again.
    if (body.empty()) {
        impl_->page_bodies.erase(page);
    } else {
        impl_->page_bodies[page] = std::move(body);
    }
}

std::vector<std::pair<int, std::string>> MakerServiceSim::report_requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->report_requests;
}

std::vector<MakerUpload> MakerServiceSim::uploads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->uploads;
}

int MakerServiceSim::bad_report_signs() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bad_report_signs;
}

std::string MakerServiceSim::md5_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest is written as lowercase hex, which is 32 characters for MD5.
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace jdsim
