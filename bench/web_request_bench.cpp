// Mean time per request of sequential HTTPS GETs to jdsim, for reply bodies
// of 1 KB, 10 KB, 100 KB and 1 MB: through the two request operations, and
// through a bare libcurl loop that reuses one connection (the floor). The
// bare loop sends the very head WebRequest sends with a cookie text (the same
// header lines and the same Cookie line), so that the server does the same
// work for both, and trusts the same certificates: the system bundle and
// jdsim's CA, in one file. Each request of a loop asks for a URL of its own
// (a counter in the query), as real calls do (a shop ID, a time stamp), so
// that nothing learnt from the request before can stand in for the work.
//
// The first request of a process (trust store, connection, TLS handshake) is
// printed apart: each contender makes it in a fresh process of its own (this
// program started again), WebRequest against a bare first request on a fresh
// handle that reads the same certificates, so that neither inherits what the
// other loaded.
//
// Every ratio is the median of the rounds' own ratios (the contenders run
// back to back in each round), with the middle half of the rounds beside it;
// processor time per request is printed beside wall time.
//
//   web_request_bench [requests [largest KB]]   (default 2000 a round; a quarter
//   at 100 KB, a twentieth at 1 MB; sizes up to 1024 KB)
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "jdsim.h"
#include "round_ratios.h"
#include "web/header_block.h"
#include "web/web_request.h"

namespace {

using Clock = std::chrono::steady_clock;

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct Figure {
    double wall_us = 0;  // mean wall time per request
    double cpu_us = 0;   // mean CPU time of the calling thread per request
};

Figure measure(int requests, const std::function<bool()>& one) {
    for (int i = 0; i < 20; ++i) one();  // warm up: connection, TLS session, caches
    int failures = 0;
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_us();
    for (int i = 0; i < requests; ++i) {
        if (!one()) ++failures;
    }
    const double cpu = thread_cpu_us() - cpu_start;
    const auto elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (failures) std::fprintf(stderr, "  %d of %d requests failed\n", failures, requests);
    return {elapsed / requests, cpu / requests};
}

// The header lines of WebRequest's head for `url` with `cookies`, after Host.
curl_slist* web_request_head(const std::string& url, const std::string& cookies) {
    curl_slist* list = nullptr;
    for (const std::string& line :
         {"User-Agent: " + std::string(beanpod::web::kWebRequestAgent), std::string("Accept: */*"),
          "Referer: " + url, std::string("Accept-Language: zh-cn"), "Cookie: " + cookies}) {
        list = curl_slist_append(list, line.c_str());
    }
    return list;
}

CURL* bare_handle(const std::string& url, const std::string& ca_file, curl_slist* head) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, head);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    return easy;
}

// The system bundle libcurl reads by default followed by jdsim's CA: what
// the request operations trust with jdsim's CA as the extra file.
std::string combined_trust_file(const std::string& extra, const std::string& dir) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::ostringstream all;
    if (info && info->cainfo) all << std::ifstream(info->cainfo).rdbuf();
    all << '\n' << std::ifstream(extra).rdbuf();
    const std::string path = dir + "/trust.pem";
    std::ofstream(path) << all.str();
    return path;
}

using beanpod::bench::median;
using beanpod::bench::median_round_ratio;
using beanpod::bench::ratio_with_spread;

std::vector<double> walls(const std::vector<Figure>& runs) {
    std::vector<double> values;
    for (const Figure& f : runs) values.push_back(f.wall_us);
    return values;
}

std::vector<double> cpus(const std::vector<Figure>& runs) {
    std::vector<double> values;
    for (const Figure& f : runs) values.push_back(f.cpu_us);
    return values;
}

// One contender's line: median wall and CPU time per request, and both as
// the median of the rounds' ratios to the floor's, with their spread.
bool print(const char* name, const std::vector<Figure>& runs, const std::vector<Figure>& floor,
           double target) {
    const double ratio = median_round_ratio(walls(runs), walls(floor));
    std::printf("    %-36s wall %9.1f us  %-22s CPU %8.1f us  %s", name, median(walls(runs)),
                ratio_with_spread(walls(runs), walls(floor)).c_str(), median(cpus(runs)),
                ratio_with_spread(cpus(runs), cpus(floor)).c_str());
    if (target > 0) {
        std::printf("   target <= %.1fx: %s", target, ratio <= target ? "met" : "NOT met");
    }
    std::printf("\n");
    return target <= 0 || ratio <= target;
}

// The child's side of a first request: one request in this fresh process,
// timed; prints "wall_us cpu_us". libcurl's global set-up is done before the
// clock starts, for both contenders alike (a program does it at start-up).
int first_request_child(const std::string& who, const std::string& url, const std::string& ca,
                        const std::string& trust) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string session = "pt_key=abc; pt_pin=def";
    curl_slist* head = web_request_head(url, session);
    const double cpu_start = beanpod::bench::process_cpu_seconds();
    const auto start = Clock::now();
    bool ok = false;
    if (who == "bare") {
        CURL* easy = bare_handle(url, trust, head);
        ok = curl_easy_perform(easy) == CURLE_OK;
        curl_easy_cleanup(easy);
    } else {
        // Right after the setting, as at start-up: the certificates are still
        // being read in the background when the request begins.
        beanpod::web::TransportConfig config;
        config.extra_ca_file = ca;
        beanpod::web::set_transport_config(config);
        beanpod::Text cookies = session;
        ok = beanpod::web::WebRequest({.url = url, .cookies = cookies}).complete;
    }
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    const double cpu = (beanpod::bench::process_cpu_seconds() - cpu_start) * 1e6;
    curl_slist_free_all(head);
    if (!ok) return 1;
    std::printf("%.1f %.1f\n", wall, cpu);
    return 0;
}

// Runs this program again for one first request; nullopt when it failed.
std::optional<Figure> first_request_in_fresh_process(const std::string& who, const std::string& url,
                                                     const std::string& ca,
                                                     const std::string& trust) {
    // Every argument is ours: a loopback URL and files in our own folder.
    const std::string command =
        "/proc/self/exe --first-request " + who + " '" + url + "' '" + ca + "' '" + trust + "'";
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return std::nullopt;
    Figure f;
    const bool read = std::fscanf(child, "%lf %lf", &f.wall_us, &f.cpu_us) == 2;
    const bool ok = ::pclose(child) == 0 && read;
    if (!ok) std::fprintf(stderr, "  a first request (%s) failed\n", who.c_str());
    return ok ? std::optional<Figure>(f) : std::nullopt;
}

constexpr int kFirstRounds = 15;
constexpr int kRounds = 5;

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--first-request")
        return first_request_child(argv[2], argv[3], argv[4], argv[5]);
    const int base_requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const std::size_t largest_kb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    jdsim::JdSim sim;
    const std::vector<std::size_t> sizes = {1024, 10 * 1024, 100 * 1024, 1024 * 1024};
    for (std::size_t size : sizes) {
        sim.route("GET", "/bench" + std::to_string(size),
                  [body = std::string(size, 'b')](const httplib::Request&, httplib::Response& res) {
                      res.set_content(body, "text/plain");
                  });
    }
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("web_request_bench." + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(dir);
    const std::string trust = combined_trust_file(sim.ca_file(), dir);
    const std::string session = "pt_key=abc; pt_pin=def";
    const auto url_of = [&](std::size_t size, int n = 1) {
        return "https://" + sim.https_host() + "/bench" + std::to_string(size) +
               "?x=" + std::to_string(n);
    };

    // The first request of a process, trust store included, each contender
    // in a fresh process of its own, in alternating order. jdsim is warmed
    // up first by a request that verifies nothing, so that neither first
    // request pays for the server's start.
    {
        CURL* warm = curl_easy_init();
        curl_easy_setopt(warm, CURLOPT_URL, url_of(1024).c_str());
        curl_easy_setopt(warm, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(warm, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(warm, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_perform(warm);
        curl_easy_cleanup(warm);
    }
    std::vector<Figure> bare_firsts, web_firsts;
    for (int round = 0; round < kFirstRounds; ++round) {
        const std::string url = url_of(1024, 1000000 + round);
        std::optional<Figure> bare, web;
        if (round % 2 == 0) {
            bare = first_request_in_fresh_process("bare", url, sim.ca_file(), trust);
            web = first_request_in_fresh_process("web", url, sim.ca_file(), trust);
        } else {
            web = first_request_in_fresh_process("web", url, sim.ca_file(), trust);
            bare = first_request_in_fresh_process("bare", url, sim.ca_file(), trust);
        }
        if (!bare || !web) continue;  // a round counts only with both figures
        bare_firsts.push_back(*bare);
        web_firsts.push_back(*web);
    }
    bool all_met = !bare_firsts.empty();
    std::printf(
        "First HTTPS request of a fresh process (trust store, connection, handshake), %zu "
        "rounds,\n"
        "each contender in a process of its own; medians, ratio = median of the rounds' ratios\n"
        "(middle half of the rounds in brackets):\n",
        bare_firsts.size());
    if (all_met) {
        print("bare libcurl, fresh handle, same certs", bare_firsts, bare_firsts, 0);
        all_met = print("WebRequest", web_firsts, bare_firsts, 1.0);
    }
    std::printf("\n");

    std::printf(
        "Sequential HTTPS GETs to jdsim, mean per request; medians of %d rounds, ratio = median\n"
        "of the rounds' ratios to the bare loop (middle half of the rounds in brackets). The bare\n"
        "loop sends WebRequest's head (header lines and Cookie line) and trusts the same store:\n",
        kRounds);
    for (std::size_t size : sizes) {
        if (size / 1024 > largest_kb) break;
        const int divisor = size <= 10 * 1024 ? 1 : size <= 100 * 1024 ? 4 : 20;
        const int requests = std::max(50, base_requests / divisor);
        const double target = size <= 10 * 1024 ? 1.2 : 1.3;
        const std::string url = url_of(size);
        std::vector<std::string> urls;
        for (int n = 0; n < requests; ++n) urls.push_back(url_of(size, n));
        std::size_t next = 0;
        const auto next_url = [&]() -> const std::string& { return urls[next++ % urls.size()]; };
        curl_slist* head = web_request_head(url, session);
        CURL* reused = bare_handle(url, trust, head);
        std::vector<Figure> reuse_runs, web_runs, store_runs, winhttp_runs;
        // Rounds interleave the loops so that a busy machine weighs on all alike.
        for (int round = 0; round < kRounds; ++round) {
            reuse_runs.push_back(measure(requests, [&] {
                curl_easy_setopt(reused, CURLOPT_URL, next_url().c_str());
                return curl_easy_perform(reused) == CURLE_OK;
            }));
            web_runs.push_back(measure(requests, [&] {
                beanpod::Text cookies = session;
                return beanpod::web::WebRequest({.url = next_url(), .cookies = cookies})
                           .body.size() == size;
            }));
            store_runs.push_back(measure(requests, [&] {
                return beanpod::web::WebRequest({.url = next_url()}).body.size() == size;
            }));
            winhttp_runs.push_back(measure(requests, [&] {
                beanpod::Text cookies = session;
                return beanpod::web::WebRequestWinHttp({.url = next_url(), .cookies = cookies})
                           .body_bytes.size() == size;
            }));
        }
        curl_easy_cleanup(reused);
        curl_slist_free_all(head);
        std::printf("  %zu KB body, %d requests a round:\n", size / 1024, requests);
        print("bare libcurl, one reused connection", reuse_runs, reuse_runs, 0);
        all_met = print("WebRequest (cookie text given)", web_runs, reuse_runs, target) && all_met;
        print("WebRequest (process cookie store)", store_runs, reuse_runs, 0);
        all_met = print("WebRequestWinHttp", winhttp_runs, reuse_runs, target) && all_met;
    }
    std::printf("\nAll targets %s.\n", all_met ? "met" : "NOT met");
    std::filesystem::remove_all(dir);
    return 0;
}
