// Figures of the gift collection:
//  1. exhaustive and list runs of N shops against jdsim (query, draw and
//     upload per shop, no pause; the list run also tests and records each shop
//     in the account's store), in shops per second, next to a bare libcurl
//     loop making the same requests over reused connections;
//  2. a list run over 500 shops with 1,000,000 records in the store against
//     the same run with an empty store;
//  3. the client's peak memory: jdsim runs in a process of its own, so its
//     record of every request is not counted;
//  4. the memory that 100,000 rows add to the gift list;
//  5. the packaged import of 1842 rows into the list.
//
//   gift_run_bench [shops per loop]   (default 250, in 100 rounds)
#include <curl/curl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "app/shop_store.h"
#include "bare_gift_loop.h"
#include "core_gift_run.h"
#include "gifts/gift_list.h"
#include "gifts/gift_run.h"
#include "gifts/gift_run_values.h"
#include "gifts/shop_import.h"
#include "jdsim.h"
#include "maker_service_sim.h"
#include "point_settings_at.h"
#include "service/maker_service.h"
#include "settings/settings.h"
#include "shop_gift_service.h"
#include "web/encodings.h"
#include "web/header_block.h"
#include "web/web_request.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace beanpod;

// The session cookies of every request, through the run and the bare loop alike.
const std::string kBenchCookies = "pin=bench; thor=T";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

const char* met(bool ok) { return ok ? "met" : "NOT met"; }

constexpr const char* kAwaitingQuery = "\xB5\xC8\xB4\xFD\xBB\xF1\xC8\xA1";  // 等待获取
constexpr const char* kDrawn = "\xC1\xEC\xC8\xA1\xB3\xC9\xB9\xA6";          // 领取成功

// jdsim in a child process, so that what it records is no part of the
// client's memory. It serves until the parent closes the pipe.
struct SimProcess {
    pid_t pid = -1;
    int keep_alive = -1;  // the parent's end; closing it ends the child
    int http_port = 0;
    int https_port = 0;
    std::string ca_file;
};

SimProcess start_sim_process() {
    int info[2];
    int alive[2];
    if (::pipe(info) != 0 || ::pipe(alive) != 0) std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(info[0]);
        ::close(alive[1]);
        {
            jdsim::JdSim sim;
            jdsim::ShopGiftService gift_service(sim);
            gift_service.set_default_package(
                jdsim::ShopPackage{{{"4", "0", "5"}}, "bench-act", "bench-token"});
            jdsim::MakerServiceSim maker(sim);
            const std::string line = std::to_string(sim.http_port()) + " " +
                                     std::to_string(sim.https_port()) + " " + sim.ca_file() + "\n";
            if (::write(info[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                ::_exit(1);
            ::close(info[1]);
            char byte;
            while (::read(alive[0], &byte, 1) > 0) {
            }
        }
        ::_exit(0);
    }
    ::close(info[1]);
    ::close(alive[0]);
    std::string line;
    char c;
    while (::read(info[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(info[0]);
    SimProcess sim;
    sim.pid = pid;
    sim.keep_alive = alive[1];
    char ca[4096] = {};
    if (std::sscanf(line.c_str(), "%d %d %4095s", &sim.http_port, &sim.https_port, ca) != 3)
        std::exit(1);
    sim.ca_file = ca;
    return sim;
}

void stop_sim_process(SimProcess& sim) {
    ::close(sim.keep_alive);
    int status = 0;
    ::waitpid(sim.pid, &status, 0);
}

// As jdsim::point_settings_at does for a JdSim in this process.
void point_settings_at(const SimProcess& sim, const settings::Settings& settings) {
    const std::string http = "127.0.0.1:" + std::to_string(sim.http_port);
    const std::string https = "127.0.0.1:" + std::to_string(sim.https_port);
    for (settings::Role role :
         {settings::Role::JD_FOLLOW, settings::Role::JD_ITEM, settings::Role::JD_PRICE,
          settings::Role::JD_TRY, settings::Role::MAKER_API}) {
        settings.set_endpoint(role, http);
    }
    for (settings::Role role :
         {settings::Role::JD_PASSPORT, settings::Role::JD_QR, settings::Role::JD_AUTHCODE,
          settings::Role::JD_WWW, settings::Role::JD_HOME, settings::Role::JD_MALL,
          settings::Role::JD_SHOP_GIFT, settings::Role::MAKER_SITE}) {
        settings.set_endpoint(role, https);
    }
    settings.set_ca_file(sim.ca_file);
    web::set_transport_config({.extra_ca_file = sim.ca_file});
}

// The client's processor time per shop in microseconds over the timed part
// of the last loop (user and system, every thread of this process).
double last_cpu_us_per_shop = 0;

// Times a loop of `shops` shops: gives shops per second, and sets
// last_cpu_us_per_shop.
template <typename Loop>
double timed(int shops, Loop loop) {
    const bench::LoopFigures figures = bench::timed_loop(shops, loop);
    last_cpu_us_per_shop = figures.cpu_us_per_shop;
    return figures.shops_per_second;
}

double peak_rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The same requests once more through WebRequest, without the run around
// them: tells the cost of the request layer from the cost of the run.
double web_request_loop(const settings::Settings& settings, int shops, int first_id) {
    const std::string gift_host = settings.endpoint(settings::Role::JD_SHOP_GIFT);
    const std::string mall = settings.endpoint(settings::Role::JD_MALL);
    const service::MakerService maker(service::MakerService::config_from(settings));
    web::SessionCookies cookies(kBenchCookies);
    return timed(shops, [&] {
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
    });
}

double exhaustive_run(const settings::Settings& settings, const std::string& data_dir, int shops,
                      int first_id, int* drawn) {
    const bench::LoopFigures figures =
        bench::exhaustive_core_run(settings, data_dir, kBenchCookies, shops, first_id, drawn);
    last_cpu_us_per_shop = figures.cpu_us_per_shop;
    return figures.shops_per_second;
}

// A list run over `shops` rows with the account's store open, as after a
// login: every shop is tested against the store, processed and recorded.
double list_run(const settings::Settings& settings, app::ShopStore& store,
                const std::string& account, int shops, int first_id, int* drawn) {
    app::Session session;
    session.session_cookies.set(kBenchCookies);
    session.logged_in = true;
    session.store_open = store.open_store(account);
    if (!session.store_open) {
        std::fprintf(stderr, "cannot open the store of %s\n", account.c_str());
        std::exit(1);
    }
    app::ListTable table(gifts::GiftList::columns());
    gifts::GiftList list(table);
    for (int i = 0; i < shops; ++i) {
        table.append_row(
            {std::to_string(i + 1), std::to_string(first_id + i), "", kAwaitingQuery, ""});
    }
    gifts::GiftRunValues controls;
    gifts::GiftRunState state;
    bench::QuietNotifier notifier;
    gifts::GiftRunContext context{settings, session,  store,
                                  list,     controls, state,
                                  notifier, {},       app::StopToken(session.task_running)};
    session.task_running = true;
    const double rate = timed(shops, [&] { gifts::run_gift_collection(context); });
    *drawn = 0;
    for (int r = 0; r < table.row_count(); ++r) {
        if (table.cell(r, gifts::GiftList::StateColumn) == kDrawn) ++*drawn;
    }
    store.close_store();
    return rate;
}

// Fills an account's store with `records` records in one transaction (far
// quicker than single appends), shop IDs far from those the runs use.
void fill_store(app::ShopStore& store, const std::string& account, int records) {
    if (!store.open_store(account)) std::exit(1);
    store.close_store();
    sqlite3* db = nullptr;
    const std::string fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(records) +
        ") INSERT INTO jdshop SELECT i, 1000000000 + i * 3, '2026-12-16 22:13:41' FROM n";
    const bool filled = sqlite3_open(store.path_for(account).c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!filled) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Shops per loop. The loops take turns in short rounds, so that each
    // round's loops meet the same machine: a shared machine's slow spells
    // last seconds, and long loops would let one fall on a single loop. A
    // round's share still strays by a fifth either way on such a machine;
    // the median of 100 of them strays by about 2 %.
    const int shops = argc > 1 ? std::max(1, std::atoi(argv[1])) : 250;
    // Before any thread exists: the child that serves jdsim is forked here.
    SimProcess sim = start_sim_process();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    char scratch_pattern[] = "/tmp/gift-run-bench-XXXXXX";
    const std::string scratch = ::mkdtemp(scratch_pattern);
    settings::Settings settings(scratch + "/config.ini");
    point_settings_at(sim, settings);
    app::ShopStore store(scratch + "/softinfo");

    constexpr int kRounds = 100;
    std::printf(
        "Gift runs against jdsim, %d rounds of %d shops per loop (query, draw, upload per shop; no "
        "pause):\n",
        kRounds, shops);
    // Warm every path up (connections, TLS sessions), then alternate.
    int drawn = 0;
    int list_drawn = 0;
    bench::BareGiftLoop bare_loop(settings, sim.ca_file, kBenchCookies);
    bare_loop.run(50, 1);
    exhaustive_run(settings, scratch, 50, 100, &drawn);
    list_run(settings, store, "warm", 50, 200, &list_drawn);
    std::vector<double> bare, web, run, listed;
    // Processor time per shop of each loop, in microseconds: unlike the rate,
    // hardly moved by what else the machine runs.
    std::vector<double> cpu[4];
    // The order turns each round, so that no loop always meets the service's
    // records at their largest.
    for (int round = 0; round < kRounds; ++round) {
        for (int step = 0; step < 4; ++step) {
            const int loop = (round + step) % 4;
            switch (loop) {
                case 0:
                    timed(shops,
                          [&] { bare.push_back(bare_loop.run(shops, 1000000 + round * shops)); });
                    break;
                case 1:
                    web.push_back(web_request_loop(settings, shops, 3000000 + round * shops));
                    break;
                case 2:
                    run.push_back(
                        exhaustive_run(settings, scratch, shops, 2000000 + round * shops, &drawn));
                    break;
                default:
                    listed.push_back(list_run(settings, store, "list" + std::to_string(round),
                                              shops, 4000000 + round * shops, &list_drawn));
                    break;
            }
            cpu[loop].push_back(last_cpu_us_per_shop);
        }
    }
    const double web_share = bench::median_round_ratio(web, bare);
    const double exhaustive_share = bench::median_round_ratio(run, bare);
    const double list_share = bench::median_round_ratio(listed, bare);
    using bench::median;
    std::printf("  bare libcurl loop, same requests    %8.1f shops/s  (client CPU %.0f us/shop)\n",
                median(bare), median(cpu[0]));
    std::printf(
        "  same requests through WebRequest    %8.1f shops/s  (%.1f%% of the bare loop; CPU %.0f "
        "us/shop)\n",
        median(web), 100.0 * web_share, median(cpu[1]));
    std::printf(
        "  run_gift_collection, exhaustive     %8.1f shops/s  (%.1f%% of the bare loop; target >= "
        "90%%: %s; CPU %.0f us/shop)\n",
        median(run), 100.0 * exhaustive_share, met(exhaustive_share >= 0.9), median(cpu[2]));
    std::printf(
        "  run_gift_collection, list + store   %8.1f shops/s  (%.1f%% of the bare loop; target >= "
        "90%%: %s; CPU %.0f us/shop)\n",
        median(listed), 100.0 * list_share, met(list_share >= 0.9), median(cpu[3]));
    std::printf(
        "  (rates and CPU: medians of %d rounds; shares: the median of each round's share;\n"
        "  last rounds drew %d and %d of %d packages)\n",
        kRounds, drawn, list_drawn, shops);
    std::printf(
        "  the median share lies in (95 %% confidence): exhaustive %s, list + store %s\n"
        "  middle half of the rounds' shares: exhaustive %s, list + store %s\n",
        bench::median_interval(run, bare).c_str(), bench::median_interval(listed, bare).c_str(),
        bench::round_ratio_spread(run, bare).c_str(),
        bench::round_ratio_spread(listed, bare).c_str());

    {
        constexpr int kListShops = 500;
        constexpr int kRecords = 1000000;
        const auto fill_start = Clock::now();
        fill_store(store, "million", kRecords);
        std::printf(
            "List run over %d shops, store of %d records (filled in %.1f s) vs an empty store:\n",
            kListShops, kRecords, seconds_since(fill_start));
        std::vector<double> empty, full;
        // The same store each time, emptied first: a store file made afresh
        // would also time the file's first growth.
        const auto run_empty = [&](int first) {
            if (!store.open_store("empty") || !store.clear_records()) std::exit(1);
            store.close_store();
            return list_run(settings, store, "empty", kListShops, first, &drawn);
        };
        // Runs this short feel every hiccup of a shared machine: nine rounds,
        // and each round's pair compared on its own.
        for (int round = 0; round < 9; ++round) {
            // Shops of their own for each run: jdsim answers a shop whose
            // package was drawn with one request fewer.
            const int first = 6000000 + round * 2 * kListShops;
            const int first_full = first + kListShops;
            if (round % 2 == 0) {
                empty.push_back(run_empty(first));
                full.push_back(
                    list_run(settings, store, "million", kListShops, first_full, &drawn));
            } else {
                full.push_back(
                    list_run(settings, store, "million", kListShops, first_full, &drawn));
                empty.push_back(run_empty(first));
            }
        }
        // The time with a full store over the time with an empty one.
        const double ratio = bench::median_round_ratio(empty, full);
        std::printf("  empty store        %8.1f shops/s\n", bench::median(empty));
        std::printf(
            "  1,000,000 records  %8.1f shops/s  (%s the empty store's time: median of the "
            "rounds' own ratios, middle half in brackets; target <= 1.2x: %s)\n",
            bench::median(full), bench::ratio_with_spread(empty, full).c_str(), met(ratio <= 1.2));
    }

    const double peak = peak_rss_mb();
    std::printf(
        "Client's peak memory over all runs (jdsim in its own process): %.1f MB (target < 64 MB: "
        "%s)\n",
        peak, met(peak < 64.0));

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
        std::printf("Memory added by 100,000 rows in the gift list: %.1f MB (target < 60 MB: %s)\n",
                    added, met(added < 60.0));
    }

    {
        const std::string json = beanpod::gifts::testing::packaged_list_json(1842);
        bench::QuietNotifier notifier;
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
            "Packaged import of 1842 rows (%zu-byte list): %.2f ms median of 5 (target < 50 ms: "
            "%s)\n",
            json.size(), times[2], met(times[2] < 50.0));
    }

    store.close_store();
    stop_sim_process(sim);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}
