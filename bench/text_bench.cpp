// Figures for the text helpers on reply-sized inputs: a GBK page of about
// 200 KB searched by characters, a UTF-8 reply converted to GBK, a session
// cookie jar merged with a response's cookies.
#include <benchmark/benchmark.h>

#include "text/charset.h"
#include "text/text.h"
#include "web/cookies.h"

using namespace beanpod;
using namespace beanpod::text;
using namespace beanpod::web;

namespace {

// Mixed GBK text with trail bytes that look like ASCII ("@", "a").
Text gbk_page(std::size_t bytes) {
    Text page;
    while (page.size() < bytes)
        page += "<li class=\"shop\">\xBE\xA9\xB6\xAB\xC0\x40\x81\x61 item</li>\r\n";
    page += "<span id=\"end\">done</span>";
    return page;
}

void BM_text_between_end_of_page(benchmark::State& state) {
    const Text page = gbk_page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(text_between(page,
                                              "id=#\xD2\xFD\xBA\xC5"
                                              "end#\xD2\xFD\xBA\xC5>",
                                              "<"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_text_between_end_of_page)->Arg(200 << 10);

void BM_gbk_find_nocase_end_of_page(benchmark::State& state) {
    const Text page = gbk_page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(gbk_find_nocase(page, "ID=\"END\""));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_gbk_find_nocase_end_of_page)->Arg(200 << 10);

void BM_utf8_to_gbk(benchmark::State& state) {
    Bytes reply;
    while (reply.size() < static_cast<std::size_t>(state.range(0))) {
        reply += "{\"name\":\"\xE4\xBA\xAC\xE4\xB8\x9C\",\"v\":1}";
        if (state.range(1) != 0) reply += "\xF0\x9F\x98\x80";  // no GBK form
    }
    for (auto _ : state) benchmark::DoNotOptimize(utf8_to_gbk(reply));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_utf8_to_gbk)->Args({200 << 10, 0})->Args({200 << 10, 1});

void BM_merge_cookies(benchmark::State& state) {
    Text jar;
    for (int i = 0; i < 40; ++i)
        jar += "cookie" + std::to_string(i) + "=value" + std::to_string(i) + "; ";
    const Text fresh = "cookie3=new; thor=abcdef; cookie7=deleted";
    for (auto _ : state) {
        Text copy = jar;
        benchmark::DoNotOptimize(merge_cookies(copy, fresh));
    }
}
BENCHMARK(BM_merge_cookies);

}  // namespace

BENCHMARK_MAIN();
