#pragma once
// How the benchmarks compare two contenders honestly on a shared machine:
// both run back to back in each round, the figure is the median of the
// rounds' own ratios, printed with how far the rounds stray, and processor
// time is printed beside wall time (it hardly moves with what else runs).

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace beanpod::bench {

// This process's processor time (user and system, every thread) since start.
inline double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The calling thread's processor time: the client's share when the
// stand-in server runs in the same process.
inline double thread_cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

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

// "1.02x (0.97-1.10x)": the median of the rounds' ratios and the middle half
// of them, for ratios printed as factors rather than shares.
inline std::string ratio_with_spread(const std::vector<double>& a, const std::vector<double>& b) {
    const std::vector<double> ratios = round_ratios(a, b);
    if (ratios.empty()) return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%.2fx (%.2f-%.2fx)", median(ratios),
                  ratios[ratios.size() / 4], ratios[ratios.size() * 3 / 4]);
    return text;
}

}  // namespace beanpod::bench
