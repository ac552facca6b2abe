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
// The first request of the process (trust store, connection, TLS handshake)
// is printed apart, against a bare first request on a fresh handle that
// reads the same certificates.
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
#include <sstream>
#include <string>
#include <vector>

#include "jdsim.h"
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

double once_us(const std::function<bool()>& one) {
    const auto start = Clock::now();
    if (!one()) std::fprintf(stderr, "  the first request failed\n");
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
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

// The round with the median wall time.
Figure median(std::vector<Figure> values) {
    std::sort(values.begin(), values.end(),
              [](const Figure& a, const Figure& b) { return a.wall_us < b.wall_us; });
    return values[values.size() / 2];
}

bool print(const char* name, const Figure& f, const Figure& floor, double target) {
    const double ratio = f.wall_us / floor.wall_us;
    std::printf("    %-36s %9.1f us  (%5.2fx)   client CPU %8.1f us  (%5.2fx)", name, f.wall_us,
                ratio, f.cpu_us, f.cpu_us / floor.cpu_us);
    if (target > 0) {
        std::printf("   target <= %.1fx: %s", target, ratio <= target ? "met" : "NOT met");
    }
    std::printf("\n");
    return target <= 0 || ratio <= target;
}

constexpr int kRounds = 5;

}  // namespace

int main(int argc, char** argv) {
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

    // The first request of the process, trust store included. jdsim and the
    // TLS library are warmed up first by a request that verifies nothing, so
    // that neither first request pays for them; then the bare first request
    // (reading the same certificates) and ours.
    {
        CURL* warm = curl_easy_init();
        curl_easy_setopt(warm, CURLOPT_URL, url_of(1024).c_str());
        curl_easy_setopt(warm, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(warm, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(warm, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_perform(warm);
        curl_easy_cleanup(warm);
    }
    const std::string first_url = url_of(1024);
    curl_slist* first_head = web_request_head(first_url, session);
    const double bare_first = once_us([&] {
        CURL* easy = bare_handle(first_url, trust, first_head);
        const bool ok = curl_easy_perform(easy) == CURLE_OK;
        curl_easy_cleanup(easy);
        return ok;
    });
    curl_slist_free_all(first_head);
    // Right after the setting, as at start-up: the certificates are still
    // being read in the background when the request begins.
    beanpod::web::TransportConfig config;
    config.extra_ca_file = sim.ca_file();
    beanpod::web::set_transport_config(config);
    beanpod::Text first_cookies = session;
    const double web_first = once_us([&] {
        return beanpod::web::WebRequest({.url = first_url, .cookies = first_cookies}).complete;
    });
    std::printf("First HTTPS request of the process (trust store, connection, handshake):\n");
    std::printf("    bare libcurl, fresh handle, same certificates  %9.1f us\n", bare_first);
    std::printf(
        "    WebRequest                                     %9.1f us  (%5.2fx)   target "
        "<= 1.0x: %s\n\n",
        web_first, web_first / bare_first, web_first <= bare_first ? "met" : "NOT met");

    bool all_met = web_first <= bare_first;
    std::printf(
        "Sequential HTTPS GETs to jdsim, mean per request, median of %d rounds; the bare loop\n"
        "sends WebRequest's head (header lines and Cookie line) and trusts the same store:\n",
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
        const Figure reuse = median(reuse_runs);
        std::printf("  %zu KB body, %d requests a round:\n", size / 1024, requests);
        print("bare libcurl, one reused connection", reuse, reuse, 0);
        all_met =
            print("WebRequest (cookie text given)", median(web_runs), reuse, target) && all_met;
        print("WebRequest (process cookie store)", median(store_runs), reuse, 0);
        all_met = print("WebRequestWinHttp", median(winhttp_runs), reuse, target) && all_met;
    }
    std::printf("\nAll targets %s.\n", all_met ? "met" : "NOT met");
    std::filesystem::remove_all(dir);
    return 0;
}
