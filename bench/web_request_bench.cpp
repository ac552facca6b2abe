// Mean time per request of sequential HTTPS GETs to jdsim: through the two
// request operations, and through bare libcurl loops that reuse one
// connection (the floor) or open a new one for every request. The bare loops
// send the very head WebRequest sends with a cookie text (the same header
// lines and cookies), so that the server does the same work for both.
//
//   web_request_bench [requests]   (default 2000)
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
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
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    return easy;
}

// The round with the median wall time.
Figure median(std::vector<Figure> values) {
    std::sort(values.begin(), values.end(),
              [](const Figure& a, const Figure& b) { return a.wall_us < b.wall_us; });
    return values[values.size() / 2];
}

void print(const char* name, const Figure& f, const Figure& floor) {
    std::printf("  %-38s %8.1f us  (%5.2fx)   client CPU %7.1f us  (%5.2fx)\n", name, f.wall_us,
                f.wall_us / floor.wall_us, f.cpu_us, f.cpu_us / floor.cpu_us);
}

constexpr int kRounds = 3;

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    jdsim::JdSim sim;
    const std::string body(512, 'b');
    sim.route("GET", "/bench", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "text/plain");
    });
    beanpod::web::TransportConfig config;
    config.extra_ca_file = sim.ca_file();
    beanpod::web::set_transport_config(config);
    const std::string url = "https://" + sim.https_host() + "/bench?x=1";

    std::printf(
        "%d sequential HTTPS GETs to jdsim (%zu-byte body), mean per request, median of %d "
        "rounds;\nthe bare loops send WebRequest's head (header lines and cookies):\n",
        requests, body.size(), kRounds);

    beanpod::Text session = "pt_key=abc; pt_pin=def";
    curl_slist* head = web_request_head(url, session);
    CURL* reused = bare_handle(url, sim.ca_file(), head);
    // Rounds interleave the loops so that a busy machine weighs on all alike.
    std::vector<Figure> reuse_runs, web_runs, store_runs, winhttp_runs, fresh_runs;
    for (int round = 0; round < kRounds; ++round) {
        reuse_runs.push_back(
            measure(requests, [&] { return curl_easy_perform(reused) == CURLE_OK; }));
        web_runs.push_back(measure(requests, [&] {
            return beanpod::web::WebRequest({.url = url, .cookies = session}).body.size() ==
                   body.size();
        }));
        store_runs.push_back(measure(requests, [&] {
            return beanpod::web::WebRequest({.url = url}).body.size() == body.size();
        }));
        winhttp_runs.push_back(measure(requests, [&] {
            return beanpod::web::WebRequestWinHttp({.url = url, .cookies = session})
                       .body_bytes.size() == body.size();
        }));
        fresh_runs.push_back(measure(requests, [&] {
            CURL* easy = bare_handle(url, sim.ca_file(), head);
            const bool ok = curl_easy_perform(easy) == CURLE_OK;
            curl_easy_cleanup(easy);
            return ok;
        }));
    }
    curl_easy_cleanup(reused);
    curl_slist_free_all(head);
    const Figure reuse = median(reuse_runs);

    print("bare libcurl, one reused connection", reuse, reuse);
    print("WebRequest (cookie text given)", median(web_runs), reuse);
    print("WebRequest (process cookie store)", median(store_runs), reuse);
    print("WebRequestWinHttp", median(winhttp_runs), reuse);
    print("bare libcurl, new connection each", median(fresh_runs), reuse);
    return 0;
}
