// RegexObj over large texts: the shop-link import over a 10 MB paste, and how
// long a hostile subject runs before the run's limits end it.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "script/regex_obj.h"

namespace {

using beanpod::script::RegexObj;

// The shop index link pattern with the shop host "mall.jd.com".
const std::string kShopIndexPattern = "[^>]http[s]?:\\/\\/mall\\.jd\\.com\\/index-([0-9]+)\\.html";

// About `size` bytes of forum-like text: GBK Chinese, ASCII markup and line
// breaks, with a shop link (in an href, after a space, or as anchor text that
// does not count) about every 2 KB. Returns the number of links that count.
std::string make_paste(std::size_t size, int& countable) {
    std::mt19937 rng(20180514);
    const char* phrases[] = {
        "\xB1\xBE\xB5\xEA\xC9\xCF\xD0\xC2\xA3\xAC",                  // 本店上新，
        "\xB9\xD8\xD7\xA2\xB5\xEA\xC6\xCC\xC1\xEC\xBE\xA9\xB6\xB9",  // 关注店铺领京豆
        "<div class=\"post\">",
        "</div>\r\n",
        "\xA1\xA1\xCD\xC6\xBC\xF6\xD2\xBB\xCF\xC2 ",  // 　推荐一下
        "reply #12 by user ",
        "\xA1\xBE\xBE\xA9\xB6\xB9\xA1\xBF",  // 【京豆】
        "\r\n\r\n",
    };
    std::string text;
    text.reserve(size + 4096);
    countable = 0;
    std::size_t next_link = 0;
    while (text.size() < size) {
        if (text.size() >= next_link) {
            const std::string link =
                "http://mall.jd.com/index-" + std::to_string(1000 + rng() % 100000000) + ".html";
            switch (rng() % 3) {
                case 0:
                    text += "<a href=\"" + link + "\">" + link + "</a>";  // the href counts
                    ++countable;
                    break;
                case 1:
                    text += " " + link + " ";
                    ++countable;
                    break;
                default:
                    text += "\xB5\xEA\xC6\xCC" + link;  // after Chinese text
                    ++countable;
                    break;
            }
            next_link = text.size() + 1024 + rng() % 2048;
        }
        text += phrases[rng() % (sizeof phrases / sizeof phrases[0])];
    }
    return text;
}

void BM_ShopLinksIn10MB(benchmark::State& state) {
    int countable = 0;
    const std::string text = make_paste(10 * 1024 * 1024, countable);
    int found = 0;
    for (auto _ : state) {
        RegexObj re;
        if (!re.create(kShopIndexPattern, text)) state.SkipWithError("create failed");
        found = re.match_count();
        std::size_t digits = 0;
        for (int i = 1; i <= found; ++i) digits += re.submatch_text(i, 1).size();
        benchmark::DoNotOptimize(digits);
    }
    if (found != countable) state.SkipWithError("wrong number of links");
    state.counters["links"] = found;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ShopLinksIn10MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// "(a+)+c" over stretches of a's (arguments: subject size, stretch length):
// up to some length every start position costs much without reaching the
// per-start step limit, so only the run's time budget ends the run.
void BM_HostileSubjectUntilBudget(benchmark::State& state) {
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0)))
        text += std::string(static_cast<std::size_t>(state.range(1)), 'a') + "b";
    bool created = true;
    for (auto _ : state) {
        RegexObj re;
        created = re.create("(a+)+c", text);
    }
    state.counters["created"] = created ? 1 : 0;
}
BENCHMARK(BM_HostileSubjectUntilBudget)
    ->ArgsProduct({{64 * 1024, 1024 * 1024}, {12, 14, 15, 16, 17, 18}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
