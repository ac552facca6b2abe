// Figures of the gift collection:
//  1. an exhaustive run of N shops against jdsim (query, draw and upload per
//     shop, no pause), in shops per second, next to a bare libcurl loop making
//     the same requests over reused connections;
//  2. the memory that 100,000 rows add to the gift list;
//  3. the packaged import of 1842 rows into the list.
//
//   gift_run_bench [shops]   (default 5000)
#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/core/gifts/packaged_list_fixture.h"
#include "app/list_table.h"
#include "app/notifier.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/shop_store.h"
#include "gifts/gift_list.h"
#include "gifts/gift_run.h"
#include "gifts/gift_run_values.h"
#include "gifts/shop_import.h"
#include "jdsim.h"
#include "maker_service_sim.h"
#include "point_settings_at.h"
#include "service/maker_service.h"
#include "shop_gift_service.h"
#include "web/encodings.h"
#include "web/header_block.h"
#include "web/web_request.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace beanpod;

class QuietNotifier final : public app::Notifier {
public:
    void message(const Text&, const Text&) override {}
    bool ask_yes_no(const Text&, const Text&) override { return false; }
    void open_url(const Text&) override {}
};

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

// The same three requests per shop as the run makes, with one easy handle per
// host kept alive: the floor of what the requests cost. Each request carries
// the header lines and cookies the run's request carries, so the server does
// the same work for both.
double bare_curl_loop(const app::Settings& settings, const std::string& ca_file, int shops,
                      int first_id) {
    const std::string gift_host = settings.endpoint(app::Role::JD_SHOP_GIFT);
    const std::string mall = settings.endpoint(app::Role::JD_MALL);
    const service::MakerService maker(service::MakerService::config_from(settings));
    CURL* https = curl_easy_init();
    CURL* http = curl_easy_init();
    for (CURL* easy : {https, http}) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    }
    const std::string agent = "User-Agent: " + std::string(web::kWebRequestAgent);
    const std::string upload_referer = "Referer: " + maker.endpoint_url();
    curl_slist* upload_headers = nullptr;
    for (const std::string& line :
         {agent, std::string("Accept: */*"), upload_referer, std::string("Accept-Language: zh-cn"),
          std::string("Content-Type: application/x-www-form-urlencoded")}) {
        upload_headers = curl_slist_append(upload_headers, line.c_str());
    }
    curl_easy_setopt(http, CURLOPT_HTTPHEADER, upload_headers);
    const auto start = Clock::now();
    for (int i = 0; i < shops; ++i) {
        const std::string shop = std::to_string(first_id + i);
        const std::string referer = "Referer: https://" + mall + "/index-" + shop + ".html";
        curl_slist* headers = nullptr;
        for (const std::string& line :
             {agent, referer, std::string("Accept: */*"), std::string("Accept-Language: zh-cn"),
              std::string("Cookie: pin=bench; thor=T")}) {
            headers = curl_slist_append(headers, line.c_str());
        }
        curl_easy_setopt(https, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(https, CURLOPT_HTTPGET, 1L);
        const std::string query =
            "https://" + gift_host +
            "/shopGift/getShopGiftInfo?callback=jQuery1234567&venderId=" + shop +
            "&_=" + web::timestamp_ms();
        curl_easy_setopt(https, CURLOPT_URL, query.c_str());
        curl_easy_perform(https);
        const std::string draw = "https://" + gift_host +
                                 "/shopGift/drawShopGiftInfo?callback=jQuery7654321&vId=" + shop +
                                 "&jshop_token=bench-token&aId=bench-act&_=" + web::timestamp_ms();
        curl_easy_setopt(https, CURLOPT_URL, draw.c_str());
        curl_easy_perform(https);
        curl_slist_free_all(headers);
        const std::string body = maker.upload_body(shop,
                                                   "\xBE\xA9\xB6\xB9\xA1\xBE"
                                                   "5\xA1\xBF",
                                                   web::timestamp_ms());
        curl_easy_setopt(http, CURLOPT_URL, maker.endpoint_url().c_str());
        curl_easy_setopt(http, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_perform(http);
    }
    const double elapsed = seconds_since(start);
    curl_easy_cleanup(https);
    curl_easy_cleanup(http);
    curl_slist_free_all(upload_headers);
    return shops / elapsed;
}

// The same requests once more through WebRequest, without the run around
// them: tells the cost of the request layer from the cost of the run.
double web_request_loop(const app::Settings& settings, int shops, int first_id) {
    const std::string gift_host = settings.endpoint(app::Role::JD_SHOP_GIFT);
    const std::string mall = settings.endpoint(app::Role::JD_MALL);
    const service::MakerService maker(service::MakerService::config_from(settings));
    web::SessionCookies cookies("pin=bench; thor=T");
    const auto start = Clock::now();
    for (int i = 0; i < shops; ++i) {
        const std::string shop = std::to_string(first_id + i);
        web::WebRequestArgs args;
        args.cookies = cookies;
        args.extra_headers = "Referer: https://" + mall + "/index-" + shop + ".html";
        args.url = "https://" + gift_host +
                   "/shopGift/getShopGiftInfo?callback=jQuery1234567&venderId=" + shop +
                   "&_=" + web::timestamp_ms();
        web::WebRequest(args);
        args.url = "https://" + gift_host +
                   "/shopGift/drawShopGiftInfo?callback=jQuery7654321&vId=" + shop +
                   "&jshop_token=bench-token&aId=bench-act&_=" + web::timestamp_ms();
        web::WebRequest(args);
        maker.upload_gift(shop,
                          "\xBE\xA9\xB6\xB9\xA1\xBE"
                          "5\xA1\xBF");
    }
    return shops / seconds_since(start);
}

double exhaustive_run(const app::Settings& settings, const std::string& data_dir, int shops,
                      int first_id, int* drawn) {
    app::Session session;
    session.session_cookies.set("pin=bench; thor=T");
    session.logged_in = true;
    app::ShopStore store(data_dir);
    app::ListTable table(gifts::GiftList::columns());
    gifts::GiftList list(table);
    gifts::GiftRunValues controls;
    controls.update([&](gifts::GiftRunSettings& v) {
        v.mode = gifts::GiftMode::Exhaustive;
        v.exhaustive_start_text = std::to_string(first_id);
        v.exhaustive_count_text = std::to_string(shops);
    });
    gifts::GiftRunState state;
    QuietNotifier notifier;
    gifts::GiftRunContext context{settings, session, store, list, controls, state, notifier, {}};
    session.task_running = true;
    const auto start = Clock::now();
    gifts::run_gift_collection(context);
    const double elapsed = seconds_since(start);
    *drawn = 0;
    for (int r = 0; r < table.row_count(); ++r) {
        if (table.cell(r, gifts::GiftList::StateColumn) == "\xC1\xEC\xC8\xA1\xB3\xC9\xB9\xA6")
            ++*drawn;  // 领取成功
    }
    return shops / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int shops = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    char scratch_pattern[] = "/tmp/gift-run-bench-XXXXXX";
    const std::string scratch = ::mkdtemp(scratch_pattern);

    jdsim::JdSim sim;
    jdsim::ShopGiftService gift_service(sim);
    gift_service.set_default_package(
        jdsim::ShopPackage{{{"4", "0", "5"}}, "bench-act", "bench-token"});
    jdsim::MakerServiceSim maker(sim);
    app::Settings settings(scratch + "/config.ini");
    jdsim::point_settings_at(sim, settings);

    std::printf(
        "Exhaustive run of %d shops against jdsim (query, draw, upload per shop; no pause):\n",
        shops);
    // Warm both paths up (connections, TLS sessions), then alternate.
    int drawn = 0;
    bare_curl_loop(settings, sim.ca_file(), 50, 1);
    exhaustive_run(settings, scratch, 50, 100, &drawn);
    std::vector<double> bare, web, run;
    // The order turns each round, so that no loop always meets the service's
    // records at their largest.
    for (int round = 0; round < 3; ++round) {
        for (int step = 0; step < 3; ++step) {
            switch ((round + step) % 3) {
                case 0:
                    bare.push_back(
                        bare_curl_loop(settings, sim.ca_file(), shops, 1000000 + round * shops));
                    break;
                case 1:
                    web.push_back(web_request_loop(settings, shops, 3000000 + round * shops));
                    break;
                default:
                    run.push_back(
                        exhaustive_run(settings, scratch, shops, 2000000 + round * shops, &drawn));
                    break;
            }
        }
    }
    std::sort(bare.begin(), bare.end());
    std::sort(run.begin(), run.end());
    std::sort(web.begin(), web.end());
    std::printf("  bare libcurl loop, same requests    %8.1f shops/s\n", bare[1]);
    std::printf("  same requests through WebRequest    %8.1f shops/s  (%.0f%% of the bare loop)\n",
                web[1], 100.0 * web[1] / bare[1]);
    std::printf(
        "  run_gift_collection (exhaustive)    %8.1f shops/s  (%.0f%% of the bare loop; target >= "
        "80%%)\n",
        run[1], 100.0 * run[1] / bare[1]);
    std::printf(
        "  (median of 3 rounds; last round drew %d of %d packages, %zu uploads kept by the "
        "service)\n",
        drawn, shops, maker.uploads().size());

    {
        app::ListTable table(gifts::GiftList::columns());
        const std::size_t before = heap_in_use();
        for (int i = 0; i < 100000; ++i) {
            table.append_row({std::to_string(i + 1), std::to_string(1000000000 + i),
                              "\xBE\xA9\xB6\xB9\xA1\xBE"
                              "5\xA1\xBF\xB6\xAB\xC8\xAF\xA1\xBE"
                              "100-5\xA1\xBF",  // 京豆【5】东券【100-5】
                              "\xC1\xEC\xC8\xA1\xB3\xC9\xB9\xA6", "2018-05-14 16:17:12"});
        }
        const double added = static_cast<double>(heap_in_use() - before) / (1024.0 * 1024.0);
        std::printf("Memory added by 100,000 rows in the gift list: %.1f MB (target < 60 MB)\n",
                    added);
    }

    {
        const std::string json = beanpod::gifts::testing::packaged_list_json(1842);
        QuietNotifier notifier;
        std::vector<double> times;
        for (int round = 0; round < 5; ++round) {
            app::ListTable table(gifts::GiftList::columns());
            gifts::GiftList list(table);
            const auto start = Clock::now();
            const int rows = gifts::import_packaged_list(list, json, notifier);
            times.push_back(seconds_since(start) * 1000.0);
            if (rows != 1842) std::fprintf(stderr, "  packaged import gave %d rows\n", rows);
        }
        std::sort(times.begin(), times.end());
        std::printf(
            "Packaged import of 1842 rows (%zu-byte list): %.2f ms median of 5 (target < 50 ms)\n",
            json.size(), times[2]);
    }

    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}
