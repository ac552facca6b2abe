#pragma once
// The core's exhaustive gift run in the benchmark's own process, timed, as
// the gift benchmarks set it against the bare libcurl loop.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/list_table.h"
#include "app/notifier.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/shop_store.h"
#include "gifts/gift_list.h"
#include "gifts/gift_run.h"
#include "gifts/gift_run_values.h"

namespace beanpod::bench {

class QuietNotifier final : public app::Notifier {
public:
    void message(const Text&, const Text&) override {}
    bool ask_yes_no(const Text&, const Text&) override { return false; }
    void open_url(const Text&) override {}
};

// This process's processor time (user and system, every thread) since start.
inline double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct LoopFigures {
    double shops_per_second = 0;
    // Processor time per shop: hardly moved by what else the machine runs.
    double cpu_us_per_shop = 0;
};

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The median over rounds of each round's `a[i] / b[i]`. A round runs its
// loops back to back, so its ratio compares them at one machine speed; on a
// shared machine the speed drifts far more from one round to the next than
// within a round, and a ratio of the two medians would compare rounds run
// at different speeds.
inline std::vector<double> round_ratios(const std::vector<double>& a,
                                        const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
    std::sort(ratios.begin(), ratios.end());
    return ratios;
}

inline double median_round_ratio(const std::vector<double>& a, const std::vector<double>& b) {
    return median(round_ratios(a, b));
}

// "84.0-97.5 %", the middle half of the rounds' shares: how far one round's
// share strays, so that a reader can tell a share near its target from noise.
inline std::string round_ratio_spread(const std::vector<double>& a, const std::vector<double>& b) {
    const std::vector<double> ratios = round_ratios(a, b);
    if (ratios.empty()) return {};
    char text[80];
    std::snprintf(text, sizeof text, "%.1f-%.1f %%", 100 * ratios[ratios.size() / 4],
                  100 * ratios[ratios.size() * 3 / 4]);
    return text;
}

// "88.2-93.0 %": where the median of the rounds' shares lies with at least
// 95 % confidence, from the order of the rounds alone (no assumption about
// how the noise is spread): between the k-th smallest and the k-th largest
// share, k the largest rank with P(Binomial(n, 1/2) < k) <= 2.5 %.
inline std::string median_interval(const std::vector<double>& a, const std::vector<double>& b) {
    const std::vector<double> ratios = round_ratios(a, b);
    const int n = static_cast<int>(ratios.size());
    double below = 0;                   // P(Binomial(n, 1/2) < k)
    double term = std::ldexp(1.0, -n);  // P(Binomial(n, 1/2) = k - 1)
    int k = 0;
    while (k < n / 2 && below + term <= 0.025) {
        below += term;
        term = term * (n - k) / (k + 1);
        ++k;
    }
    if (k == 0) return "too few rounds";
    char text[80];
    std::snprintf(text, sizeof text, "%.1f-%.1f %%", 100 * ratios[static_cast<std::size_t>(k - 1)],
                  100 * ratios[static_cast<std::size_t>(n - k)]);
    return text;
}

// Times a loop over `shops` shops.
template <typename Loop>
LoopFigures timed_loop(int shops, Loop loop) {
    const double cpu_start = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    loop();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {shops / elapsed, (process_cpu_seconds() - cpu_start) * 1e6 / shops};
}

// An exhaustive run over `shops` shop IDs from `first_id`, logged in with
// `cookies`; `drawn` (when given) gets the number of packages drawn.
inline LoopFigures exhaustive_core_run(const app::Settings& settings, const std::string& data_dir,
                                       const std::string& cookies, int shops, int first_id,
                                       int* drawn = nullptr) {
    app::Session session;
    session.session_cookies.set(cookies);
    session.logged_in = true;
    app::ShopStore store(data_dir);
    app::ListTable table(gifts::GiftList::columns());
    gifts::GiftList list(table);
    gifts::GiftRunValues controls;
    controls.update([&](gifts::GiftOptions& v) {
        v.mode = gifts::GiftMode::Exhaustive;
        v.exhaustive_start_text = std::to_string(first_id);
        v.exhaustive_count_text = std::to_string(shops);
    });
    gifts::GiftRunState state;
    QuietNotifier notifier;
    gifts::GiftRunContext context{settings, session,  store,
                                  list,     controls, state,
                                  notifier, {},       app::StopToken(session.task_running)};
    session.task_running = true;
    const LoopFigures figures = timed_loop(shops, [&] { gifts::run_gift_collection(context); });
    if (drawn) {
        *drawn = 0;
        for (int r = 0; r < table.row_count(); ++r) {
            if (table.cell(r, gifts::GiftList::StateColumn) == "\xC1\xEC\xC8\xA1\xB3\xC9\xB9\xA6")
                ++*drawn;  // 领取成功
        }
    }
    return figures;
}

}  // namespace beanpod::bench
