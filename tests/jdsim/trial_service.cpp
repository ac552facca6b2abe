/*
 * Simulates the trial centre on a JdSim server. The constructor registers the shared routes,
 * add_trial registers each trial's own pages and thumbnail and stores the trial, and the test
 * thread reads back what clients did through follows() and applications(). All state lives in Impl
 * behind one mutex, which every handler and public method takes before touching it. Handlers hold
 * only a weak pointer to Impl, so a request that arrives after the service is gone gets an
 * untouched response. add_trial relies on the sim pointer saved at the end of the constructor.
 */
#include "trial_service.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "sim_text.h"

namespace jdsim {
namespace {

std::string account_of(const httplib::Request& req) {
    return sim_text::cookie_value(req.get_header_value("Cookie"), "pin");
}

// Splits a comma list and skips empty items: "737,,5" gives {5, 737}. A non-numeric item becomes 0
// through atoi.
std::set<int> categories_of(const std::string& cids) {
    std::set<int> out;
    std::stringstream in(cids);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.insert(std::atoi(item.c_str()));
    return out;
}

// The type label shown on each catalogue item; any type other than 3 and 5 gets the label for type
// 1.
const char* type_name(int type) {
    switch (type) {
        case 3:
            return "闪电试";
        case 5:
            return "30天试用";
        default:
            return "免费试用";
    }
}

}  // namespace

// Shared by the route handlers and the public methods, always under `mutex`. by_id maps an
// activity ID to its index in `trials`, recent keeps each account's recent application times, and
// `applied` holds the account and ID pairs already accepted.
struct TrialService::Impl {
    std::mutex mutex;
    std::string image_host;
    std::vector<SimTrial> trials;
    std::map<std::string, std::size_t> by_id;
    std::map<std::string, std::string> prices;  // sku -> price
    int page_size = 20;
    int burst_limit = 5;
    std::chrono::milliseconds burst_window{2000};
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> recent;
    std::set<std::pair<std::string, std::string>> applied;
    std::vector<FollowRecord> follows;
    std::vector<ApplicationRecord> applications;

    std::string catalogue(const httplib::Request& req) {
        const int type = std::atoi(req.get_param_value("activityType").c_str());
        // A "cids" parameter that is present but empty yields an empty set, and so no matches,
        // unlike an absent one.
        const bool all = !req.has_param("cids");
        const std::set<int> cids = categories_of(req.get_param_value("cids"));
        long long page = std::atoll(req.get_param_value("page").c_str());
        if (page < 1) page = 1;
        std::vector<const SimTrial*> matching;
        for (const SimTrial& trial : trials)
            if (trial.type == type && (all || cids.count(trial.category)))
                matching.push_back(&trial);
        // Rounds the page count up: 45 matching trials with 20 per page give (45 + 19) / 20 = 3
        // pages. page_size is at least 1, so this never divides by zero.
        const long long pages =
            (static_cast<long long>(matching.size()) + page_size - 1) / page_size;
        std::string html =
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>京东试用</title>\n"
            "<script>\nvar pageConfig = {\n  pagination: {pages: " +
            std::to_string(pages) + ", page: " + std::to_string(page) +
            ", total: " + std::to_string(matching.size()) +
            "},\n  'title': \"京东试用\"\n};\n</script></head>\n<body><ul class=\"items\">\n";
        // A page past the last one leaves the list empty while still reporting the real page
        // count.
        const long long first = (page - 1) * page_size;
        for (long long i = first;
             i < first + page_size && i < static_cast<long long>(matching.size()); ++i) {
            const SimTrial& trial = *matching[static_cast<std::size_t>(i)];
            html += "<li class=\"item\" activity_id=\"" + trial.id +
                    "\">\n  <div class=\"p-img\"><img src=\"//" + image_host + "/thumb/" +
                    trial.id + "." + TrialService::thumbnail_extension(trial.thumbnail) +
                    "\"></div>\n  <div class=\"p-name\">" + trial.name +
                    "</div>\n  <div class=\"p-type\">" + type_name(trial.type) + "</div>\n</li>\n";
        }
        return html + "</ul></body></html>\n";
    }

    std::string details(const std::string& id) {
        auto it = by_id.find(id);
        if (it == by_id.end()) return R"({"success":false,"data":null,"message":"活动不存在"})";
        const SimTrial& trial = trials[it->second];
        // The id, supply, sku and vendor go in without quotes, so they must hold digits for the
        // JSON to parse.
        return R"({"success":true,"data":{"id":)" + trial.id + R"(,"trialName":)" +
               sim_text::json_string(trial.name) + R"(,"supplyCount":)" + trial.supply +
               R"(,"activityType":)" + std::to_string(trial.type) + R"(,"trialSkuId":)" +
               trial.sku + R"(,"largeImage":"//)" + image_host + "/thumb/" + trial.id + "." +
               TrialService::thumbnail_extension(trial.thumbnail) + R"(","shopInfo":{"venderId":)" +
               trial.vendor + R"(,"shopName":"试用店铺"}}})";
    }

    std::string apply(const std::string& account, const std::string& id) {
        if (account.empty()) return "请先登陆";
        // Every attempt is counted, including rejected ones. With limit 5 and a 2000 ms window, a
        // sixth call within two seconds is refused, and continued fast calls stay refused until
        // older times fall out of the window. A limit of 0 or below skips this whole check.
        if (burst_limit > 0) {
            auto& times = recent[account];
            const auto now = std::chrono::steady_clock::now();
            while (!times.empty() && now - times.front() > burst_window) times.pop_front();
            times.push_back(now);
            if (static_cast<int>(times.size()) > burst_limit) return "操作不要太快哦";
        }
        auto it = by_id.find(id);
        // Unknown or failing activities are checked before duplicates, so a repeated application
        // to a failing trial still gets the ended answer.
        if (it == by_id.end() || trials[it->second].apply_fails) return "活动已结束";
        // Only a successful insert into `applied` reaches the success answer, so each account can
        // succeed only once per activity.
        if (!applied.insert({account, id}).second) return "重复申请";
        return "申请成功";
    }
};

TrialService::TrialService(JdSim& sim) : impl_(std::make_shared<Impl>()) {
    impl_->image_host = sim.https_host();
    std::weak_ptr<Impl> weak = impl_;
    sim.route("GET", kListPath, [weak](const httplib::Request& req, httplib::Response& res) {
        auto impl = weak.lock();
        // The service is gone: the handler leaves the response as it is.
        if (!impl) return;
        std::lock_guard lock(impl->mutex);
        res.set_content(impl->catalogue(req), "text/html;charset=utf-8");
    });
    sim.route("GET", kDetailPath, [weak](const httplib::Request& req, httplib::Response& res) {
        auto impl = weak.lock();
        if (!impl) return;
        std::lock_guard lock(impl->mutex);
        res.set_content(impl->details(req.get_param_value("id")), "application/json;charset=utf-8");
    });
    sim.route("GET", kPricePath, [weak](const httplib::Request& req, httplib::Response& res) {
        auto impl = weak.lock();
        if (!impl) return;
        std::string sku = req.get_param_value("skuIds");
        // Accepts both "J_123" and "123" and answers with the prefixed form.
        if (sku.rfind("J_", 0) == 0) sku.erase(0, 2);
        std::string price = "-1.00";
        {
            std::lock_guard lock(impl->mutex);
            auto it = impl->prices.find(sku);
            // A trial stored with an empty price answers "-1.00", just like an unknown sku.
            if (it != impl->prices.end() && !it->second.empty()) price = it->second;
        }
        res.set_content(
            R"([{"id":"J_)" + sku + R"(","p":")" + price + R"(","m":")" + price + R"("}])",
            "application/json;charset=utf-8");
    });
    sim.route("GET", kFollowPath, [weak](const httplib::Request& req, httplib::Response& res) {
        auto impl = weak.lock();
        if (!impl) return;
        {
            std::lock_guard lock(impl->mutex);
            impl->follows.push_back(
                {account_of(req), req.get_param_value("venderId"), req.get_param_value("sysName")});
        }
        res.set_content(R"({"code":"F10000","success":true})", "application/json;charset=utf-8");
    });
    sim.route("GET", kApplyPath, [weak](const httplib::Request& req, httplib::Response& res) {
        auto impl = weak.lock();
        if (!impl) return;
        const std::string account = account_of(req);
        const std::string id = req.get_param_value("activityId");
        std::string answer;
        {
            std::lock_guard lock(impl->mutex);
            answer = impl->apply(account, id);
            // Every attempt is recorded with its answer, whatever the outcome.
            impl->applications.push_back({account, id, answer});
        }
        // Only the exact success text makes "success" true.
        const bool success = answer == "申请成功";
        res.set_content(std::string(R"({"success":)") + (success ? "true" : "false") +
                            R"(,"message":)" + sim_text::json_string(answer) + "}",
                        "application/json;charset=utf-8");
    });
    // The trial centre's own pages, for a browser opened on them.
    auto page = [](const std::string& title) {
        // Each call returns a handler that holds its own copy of the title.
        return [title](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                                "</title></head><body><h1>" + title + "</h1></body></html>",
                            "text/html;charset=utf-8");
        };
    };
    sim.route("GET", "/", page("京东试用中心"));
    sim.route("GET", "/user/myTrial", page("我申请的试用"));
    // Saved last; add_trial uses it, so it must not be called before construction ends.
    sim_ = &sim;
}

void TrialService::add_trial(SimTrial trial) {
    const std::string path = "/thumb/" + trial.id + "." + thumbnail_extension(trial.thumbnail);
    const ThumbnailFormat format = trial.thumbnail;
    sim_->route("GET", path, [format](const httplib::Request&, httplib::Response& res) {
        // Indexed by the enum's value, so this order must follow the order of ThumbnailFormat.
        static const char* const types[] = {"image/png", "image/jpeg", "image/gif", "image/webp"};
        res.set_content(thumbnail_bytes(format), types[static_cast<int>(format)]);
    });
    const std::string html_path = "/" + trial.id + ".html";
    sim_->route(
        "GET", html_path, [name = trial.name](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + name +
                                "</title></head><body><h1>" + name + "</h1></body></html>",
                            "text/html;charset=utf-8");
        });
    sim_->route("GET", "/" + trial.sku + ".html",
                [name = trial.name](const httplib::Request&, httplib::Response& res) {
                    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                                        name + "</title></head><body><p>" + name +
                                        "</p></body></html>",
                                    "text/html;charset=utf-8");
                });
    // The routes are registered before the lock is taken. A repeated id or sku overwrites the
    // by_id or price entry, which then refers to the newest trial.
    std::lock_guard lock(impl_->mutex);
    impl_->prices[trial.sku] = trial.price;
    impl_->by_id[trial.id] = impl_->trials.size();
    impl_->trials.push_back(std::move(trial));
}

void TrialService::add_trials(int count, long long first_id) {
    for (int i = 0; i < count; ++i) {
        SimTrial trial;
        trial.id = std::to_string(first_id + i);
        trial.name = "试用商品 " + std::to_string(i + 1);
        // With the default first_id 100000, trial 0 gets id "100000" and sku "7100000". Vendors
        // cycle through fifty values, and i % 4 gives the thumbnail formats in turn, so i = 5 gets
        // Jpeg.
        trial.sku = std::to_string(7000000 + first_id + i);
        trial.vendor = std::to_string(9000000 + i % 50);
        trial.price = std::to_string(i + 1) + ".00";
        trial.thumbnail = static_cast<ThumbnailFormat>(i % 4);
        add_trial(std::move(trial));
    }
}

void TrialService::set_page_size(int size) {
    std::lock_guard lock(impl_->mutex);
    // Values below 1 become 1, which keeps the page count division safe.
    impl_->page_size = std::max(1, size);
}

void TrialService::set_burst_limit(int limit, std::chrono::milliseconds window) {
    std::lock_guard lock(impl_->mutex);
    // No check on the limit here; a limit of 0 or below turns the burst check off in apply.
    impl_->burst_limit = limit;
    impl_->burst_window = window;
}

// Returns a copy taken under the lock, so the caller can read it while handlers keep appending.
std::vector<FollowRecord> TrialService::follows() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->follows;
}

std::vector<ApplicationRecord> TrialService::applications() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->applications;
}

}  // namespace jdsim
