// Figures of the shop sign-in:
//  1. html_to_text on a 100 KB sign-in page (jdsim's, in the mix of a shop
//     page: style sheet, nested product markup, scripts with inline data), on
//     a page as heavy of markup alone, and the result text of a sign-in page
//     (box taken out, converted, spaces removed);
//  2. a sign-in run over N shops against jdsim (100 KB pages), in shops per
//     second, next to a bare libcurl loop making the same requests over a
//     reused connection with the same trust.
//
//   signin_bench [shops]   (default 2000)
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/list_table.h"
#include "app/notifier.h"
#include "app/session.h"
#include "html/html_to_text.h"
#include "jdsim.h"
#include "point_settings_at.h"
#include "round_ratios.h"
#include "settings/settings.h"
#include "shop_signin_service.h"
#include "signin/shop_sign_in.h"
#include "text/charset.h"
#include "web/header_block.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace beanpod;

constexpr std::size_t kPageBytes = 100 * 1024;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename F>
double median_ms(int times, F work) {
    std::vector<double> ms;
    for (int i = 0; i < times; ++i) {
        const auto start = Clock::now();
        work();
        ms.push_back(seconds_since(start) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A page as heavy as a sign-in page whose every byte is markup and text: the
// worst case for the parser, beside the page of jdsim.
std::string markup_only_page(std::size_t bytes) {
    std::string page = "<div class=\"sign-wrap\"><div class=\"big\"><p>签到成功</p></div></div>\n";
    for (int n = 0; page.size() < bytes; ++n) {
        const std::string sku = std::to_string(100000 + n);
        page += "<li class=\"goods\"><a href=\"//item.jd.com/" + sku +
                ".html\"><img src=\"//img.jd.com/" + sku +
                ".jpg\" alt=\"\"><span class=\"name\">店铺热卖商品 " + std::to_string(n) +
                "</span><span class=\"price\">&yen;" + std::to_string(10 + n % 90) +
                ".00</span></a></li>\n";
    }
    return page;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

double bare_curl_loop(const std::string& mall, const std::string& ca_file, int first, int shops) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_slist* headers = nullptr;
    const std::string agent = "User-Agent: " + std::string(web::kWebRequestAgent);
    for (const std::string& line :
         {agent, std::string("Accept: */*"), std::string("Accept-Language: zh-cn"),
          std::string("Cookie: pin=bench; thor=T")})
        headers = curl_slist_append(headers, line.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    const auto start = Clock::now();
    for (int i = 0; i < shops; ++i) {
        const std::string url = signin::sign_in_page_url(mall, std::to_string(first + i));
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_perform(easy);
    }
    const double elapsed = seconds_since(start);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return shops / elapsed;
}

double sign_in_run(const settings::Settings& settings, int first, int shops, int* signed_in) {
    app::Session session;
    session.session_cookies.set("pin=bench; thor=T");
    session.logged_in = true;
    app::ListTable list({{"ID", 40}, {"shop", 100}, {"result", 388}});
    std::vector<std::vector<Text>> rows;
    for (int i = 0; i < shops; ++i)
        rows.push_back({std::to_string(i + 1), std::to_string(first + i), ""});
    list.append_rows(std::move(rows));
    signin::SignInContext context{settings, session, list};
    session.task_running = true;
    const auto start = Clock::now();
    const app::RunEnd end = signin::run_shop_sign_in(context);
    const double elapsed = seconds_since(start);
    // Rows that read a result box.
    *signed_in = static_cast<int>(end.counts.succeeded);
    return shops / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int shops = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // 1. The conversion alone.
    const std::string page_utf8 =
        jdsim::ShopSignInService::page_html(jdsim::ShopSignInService::beans_box(2), kPageBytes);
    const Text page = text::utf8_to_gbk(page_utf8);
    const Text markup_page = text::utf8_to_gbk(markup_only_page(kPageBytes));
    Text text;
    const double whole_page = median_ms(51, [&] { text = html::html_to_text(page); });
    const double markup_only = median_ms(51, [&] { text = html::html_to_text(markup_page); });
    const double result = median_ms(51, [&] { text = signin::sign_in_result_text(page); });
    std::printf(
        "html_to_text on a %zu KB sign-in page (whole page as the fragment): %.3f ms  (target < 2 "
        "ms: %s)\n",
        page.size() / 1024, whole_page, whole_page < 2.0 ? "met" : "NOT met");
    std::printf("html_to_text on a %zu KB page of markup alone, no script or style:  %.3f ms\n",
                markup_page.size() / 1024, markup_only);
    std::printf("sign-in result text of that page (box taken out and converted):  %.3f ms\n",
                result);

    // 2. The run against jdsim.
    char scratch_pattern[] = "/tmp/signin-bench-XXXXXX";
    const std::string scratch = ::mkdtemp(scratch_pattern);
    jdsim::JdSim sim;
    jdsim::ShopSignInService pages(sim);
    pages.set_page_padding(kPageBytes);
    pages.add_shops(1, shops + 50, 2);
    settings::Settings settings(scratch + "/config.ini");
    jdsim::point_settings_at(sim, settings);
    const std::string mall = settings.endpoint(settings::Role::JD_MALL);

    int signed_in = 0;
    bare_curl_loop(mall, sim.ca_file(), shops + 1, 50);  // warm-up
    sign_in_run(settings, shops + 1, 50, &signed_in);
    // Rounds run both loops back to back, in alternating order; the share is
    // the median of the rounds' own shares, CPU the calling thread's per shop.
    constexpr int kRounds = 5;
    std::vector<double> bare, run, bare_cpu, run_cpu;
    const auto timed = [&](std::vector<double>& rates, std::vector<double>& cpu, auto loop) {
        const double cpu_start = bench::thread_cpu_seconds();
        rates.push_back(loop());
        cpu.push_back((bench::thread_cpu_seconds() - cpu_start) * 1e6 / shops);
    };
    const auto bare_loop = [&] { return bare_curl_loop(mall, sim.ca_file(), 1, shops); };
    const auto run_loop = [&] { return sign_in_run(settings, 1, shops, &signed_in); };
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            timed(bare, bare_cpu, bare_loop);
            timed(run, run_cpu, run_loop);
        } else {
            timed(run, run_cpu, run_loop);
            timed(bare, bare_cpu, bare_loop);
        }
    }
    const double share = bench::median_round_ratio(run, bare);
    std::printf(
        "Sign-in run over %d shops against jdsim (%zu KB pages; medians of %d rounds, the share\n"
        "the median of the rounds' own shares, middle half of the rounds in brackets):\n",
        shops, kPageBytes / 1024, kRounds);
    std::printf("  bare libcurl loop, same requests  %8.1f shops/s   CPU %7.1f us/shop\n",
                bench::median(bare), bench::median(bare_cpu));
    std::printf(
        "  run_shop_sign_in                  %8.1f shops/s   CPU %7.1f us/shop  = %.1f%% (%s) of "
        "the bare loop (target >= 80%%: %s)\n",
        bench::median(run), bench::median(run_cpu), 100.0 * share,
        bench::round_ratio_spread(run, bare).c_str(), share >= 0.8 ? "met" : "NOT met");
    std::printf("  rows with a result box read: %d of %d\n", signed_in, shops);
    curl_global_cleanup();
    return 0;
}
