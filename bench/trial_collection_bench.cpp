// Figures of the trial catalogue collection:
//  1. a collection of 50 pages x 20 trials with price lookups against jdsim,
//     in trials per second, next to a bare libcurl loop making the same
//     requests over one reused connection (target: at least 80% of its rate);
//  2. the memory of 10,000 trial rows, and of fetching their thumbnails one
//     by one with only the current one kept.
//
//   trial_collection_bench [pages]   (default 50)
#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/list_table.h"
#include "app/notifier.h"
#include "app/session.h"
#include "jdsim.h"
#include "point_settings_at.h"
#include "round_ratios.h"
#include "settings/settings.h"
#include "trial_service.h"
#include "trials/trial_catalogue.h"
#include "trials/trial_list.h"
#include "trials/trial_run.h"
#include "trials/trial_run_values.h"
#include "web/header_block.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace beanpod;

// Times the trial collection against jdsim and measures the memory of its rows. main makes a
// settings file in a fresh scratch folder, fills the simulated trial service with 20 trials per
// page and points the settings at the simulator. It then runs five rounds of two loops:
// bare_curl_loop, which makes the run's requests by hand, and collection_run, which calls
// run_trial_collection. Each loop is timed for trials per second and for CPU per trial, and the
// two are compared as a median of the per-round shares. Next it builds a 10,000-row table, using
// mallinfo2 to read the heap before and after, and then fetches each row's thumbnail in turn.
// QuietNotifier lets the run go on with nobody present: every message and URL is dropped, and
// every question is answered no.
class QuietNotifier final : public app::Notifier {
public:
    void message(const Text&, const Text&) override {}
    bool ask_yes_no(const Text&, const Text&) override { return false; }
    void open_url(const Text&) override {}
};

// libcurl write callback: it appends size*count bytes to the std::string given as
// CURLOPT_WRITEDATA. Returning the full count tells libcurl the bytes were taken; a smaller return
// would abort the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes the glibc heap reports in use, via mallinfo2's uordblks. Memory figures below are
// differences between two calls.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

// Page 1, then every page, every trial's details and its price: the requests
// the run makes, over one easy handle, reading the replies with the run's own
// readers so that both sides do the same parsing.
double bare_curl_loop(const trials::TrialEndpoints& endpoints, int* trials_read) {
    // One easy handle for every request, so libcurl can keep the connection open between them.
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_slist* headers = nullptr;
    const std::string agent = "User-Agent: " + std::string(web::kWebRequestAgent);
    headers = curl_slist_append(headers, agent.c_str());
    headers = curl_slist_append(headers, "Accept: */*");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    std::string body;
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // Clears the shared buffer, performs the request and returns a copy of the body. The result of
    // curl_easy_perform is not checked, so a failed transfer yields whatever bytes arrived.
    auto get = [&](const std::string& url) {
        body.clear();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_perform(easy);
        return body;
    };
    *trials_read = 0;
    const auto start = Clock::now();
    // Page 1 is fetched once for the page count and again inside the loop, inside the timing both
    // times.
    const long long pages = text::leading_integer(
        trials::read_page_count(get(trials::catalogue_url(endpoints, 1, "0", 1))));
    for (long long p = 1; p <= pages; ++p) {
        for (const Text& id :
             trials::activity_ids(get(trials::catalogue_url(endpoints, 1, "0", p)))) {
            const auto details = trials::parse_trial_details(
                get("http://" + endpoints.trial + "/migrate/getActivityById?id=" + id));
            // A trial whose details do not parse gets no price request and is not counted.
            if (!details) continue;
            trials::parse_price_reply(
                get("http://" + endpoints.price + "/prices/mgets?skuIds=J_" + details->sku));
            ++*trials_read;
        }
    }
    const double elapsed = seconds_since(start);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return *trials_read / elapsed;
}

// Each call builds a new session, table and list, so no round inherits rows or state from an
// earlier one. show_prices is turned on so that the run makes the same price lookups as the bare
// loop.
double collection_run(const settings::Settings& settings, int* rows) {
    app::Session session;
    app::ListTable table(trials::TrialList::columns());
    trials::TrialList list(table);
    trials::TrialRunValues controls;
    controls.update([](trials::TrialRunSettings& v) { v.show_prices = true; });
    QuietNotifier notifier;
    trials::TrialRunContext context{settings, session, list, controls, notifier, {}};
    session.task_running = true;
    const auto start = Clock::now();
    trials::run_trial_collection(context);
    const double elapsed = seconds_since(start);
    *rows = table.row_count();
    // The rate counts the rows the table holds, not the requests made.
    return *rows / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    // A missing or non-numeric argument: atoi gives 0, which max raises to 1.
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The settings file lives in a new folder from mkdtemp, so no existing configuration is read
    // or written.
    char scratch_pattern[] = "/tmp/trial-bench-XXXXXX";
    const std::string scratch = ::mkdtemp(scratch_pattern);

    jdsim::JdSim sim;
    jdsim::TrialService service(sim);
    service.add_trials(pages * 20);
    settings::Settings settings(scratch + "/config.ini");
    jdsim::point_settings_at(sim, settings);
    const trials::TrialEndpoints endpoints = trials::TrialEndpoints::from(settings);

    std::printf("Collection of %d pages x 20 trials with price lookups against jdsim:\n", pages);
    int rows = 0;
    int read = 0;
    // Its rate and count are discarded; the rounds below overwrite read.
    bare_curl_loop(endpoints, &read);  // warm up
    // Rounds run both loops back to back, in alternating order; the share is
    // the median of the rounds' own shares, CPU the calling thread's per trial.
    constexpr int kRounds = 5;
    std::vector<double> bare, run, bare_cpu, run_cpu;
    // CPU per trial is divided by the expected pages*20, not by the count read. For example, 50
    // pages gives 1,000 trials, and 0.5 s of CPU gives 500 us per trial.
    const auto timed = [&](std::vector<double>& rates, std::vector<double>& cpu, auto loop) {
        const double cpu_start = bench::thread_cpu_seconds();
        rates.push_back(loop());
        cpu.push_back((bench::thread_cpu_seconds() - cpu_start) * 1e6 / (pages * 20));
    };
    const auto bare_loop = [&] { return bare_curl_loop(endpoints, &read); };
    const auto run_loop = [&] { return collection_run(settings, &rows); };
    for (int round = 0; round < kRounds; ++round) {
        // Odd rounds start with the bare loop and even rounds with the run. Over 5 rounds the run
        // goes first three times.
        if (round % 2) {
            timed(bare, bare_cpu, bare_loop);
            timed(run, run_cpu, run_loop);
        } else {
            timed(run, run_cpu, run_loop);
            timed(bare, bare_cpu, bare_loop);
        }
    }
    const double share = bench::median_round_ratio(run, bare);
    std::printf(
        "  bare libcurl loop, same requests   %8.1f trials/s (%d trials)   CPU %7.1f us/trial\n",
        bench::median(bare), read, bench::median(bare_cpu));
    std::printf(
        "  run_trial_collection               %8.1f trials/s (%d rows)     CPU %7.1f us/trial\n",
        bench::median(run), rows, bench::median(run_cpu));
    std::printf(
        "  run / bare: %.0f%% (%s; median of %d rounds' own shares, middle half in brackets)   "
        "(target: at least 80%%: %s)\n",
        100.0 * share, bench::round_ratio_spread(run, bare).c_str(), kRounds,
        share >= 0.8 ? "met" : "NOT met");

    // Memory: 10,000 rows as the collection writes them, then every row's
    // thumbnail fetched in turn, only the current one kept.
    constexpr int kRows = 10000;
    // Adds enough trials for the service to hold kRows in all.
    service.add_trials(kRows - pages * 20, 100000 + pages * 20);
    // Taken before the table exists, so with_rows - before is the table's own memory.
    const std::size_t before = heap_in_use();
    {
        app::ListTable table(trials::TrialList::columns());
        for (int i = 0; i < kRows; ++i) {
            const std::string id = std::to_string(100000 + i);
            // The thumbnail URL cycles through four formats by i % 4; for example, row 5 gets
            // format 1.
            table.append_row({std::to_string(i + 1), "\xCA\xD4\xD3\xC3\xC9\xCC\xC6\xB7 " + id, "99",
                              "5", "\xC3\xE2\xB7\xD1\xCA\xD4\xD3\xC3",
                              "\xB5\xC8\xB4\xFD\xC9\xEA\xC7\xEB", id,
                              std::to_string(7000000 + 100000 + i),
                              "https://" + sim.https_host() + "/thumb/" + id + "." +
                                  jdsim::TrialService::thumbnail_extension(
                                      static_cast<jdsim::ThumbnailFormat>(i % 4)),
                              "9000001"});
        }
        const std::size_t with_rows = heap_in_use();
        std::printf("10,000 trial rows: %.2f MB (%.0f bytes per row)\n",
                    (with_rows - before) / 1048576.0,
                    static_cast<double>(with_rows - before) / kRows);
        // Each fetch is assigned over current, so the previous thumbnail's buffer is released and
        // only one is kept at a time.
        Bytes current;
        // Starts at with_rows, so peak - with_rows can never wrap below zero.
        std::size_t peak = with_rows;
        int shown = 0;
        const auto start = Clock::now();
        for (int i = 0; i < kRows; ++i) {
            current = trials::fetch_thumbnail(table.cell(i, trials::TrialList::ImageColumn));
            if (!current.empty()) ++shown;
            // Sampled after every fetch, so the peak counts one stored thumbnail plus whatever the
            // fetch left allocated.
            peak = std::max(peak, heap_in_use());
        }
        std::printf(
            "  thumbnails fetched one by one: %d of %d in %.1f s; heap above the rows at most "
            "%.2f MB, at the end %.2f MB\n",
            shown, kRows, seconds_since(start), (peak - with_rows) / 1048576.0,
            (heap_in_use() > with_rows ? heap_in_use() - with_rows : 0) / 1048576.0);
    }
    // The table is destroyed at the end of the block above, before libcurl's global cleanup.
    curl_global_cleanup();
    return 0;
}
