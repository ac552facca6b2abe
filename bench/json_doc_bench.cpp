// JsonDoc on the packaged shop list: parse of an 1842-record list (about
// 245 KB) and the import's three path reads per record.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "script/json_doc.h"

namespace {

using beanpod::script::JsonDoc;

constexpr int kRecords = 1842;

// The packaged format: ASCII only, every value a string, every non-ASCII
// character as a \u escape, members in the order id, dateline, shopid, prize,
// gifttype, status.
std::string make_shop_list() {
    static const char* const kPrizes[] = {
        R"(\u4eac\u8c46\u30105\u3011)",                                // 京豆【5】
        R"(\u4eac\u8c46\u301010\u3011)",                               // 京豆【10】
        R"(\u4eac\u8c46\u301010\u3011\u4e1c\u5238\u3010100-5\u3011)",  // 京豆【10】东券【100-5】
        R"(\u4e1c\u5238\u3010200-20\u3011)",                           // 东券【200-20】
    };
    std::mt19937 random(1842);
    std::string text = "[";
    long id = 3;
    long shop = 10000;
    for (int i = 0; i < kRecords; ++i) {
        if (i > 0) {
            text += ',';
        }
        id += 1 + static_cast<long>(random() % 20);
        shop += 1 + static_cast<long>(random() % 5000000);
        long dateline = 1525104000 + static_cast<long>(random() % 2678400);
        text += R"({"id":")" + std::to_string(id) + R"(","dateline":")" + std::to_string(dateline) +
                R"(","shopid":")" + std::to_string(shop) + R"(","prize":")" +
                kPrizes[random() % 4] + R"(","gifttype":"0","status":"0"})";
    }
    text += "]";
    return text;
}

const std::string& shop_list() {
    static const std::string text = make_shop_list();
    return text;
}

void BM_ParseShopList(benchmark::State& state) {
    const std::string& text = shop_list();
    for (auto _ : state) {
        JsonDoc doc;
        benchmark::DoNotOptimize(doc.parse(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseShopList)->Unit(benchmark::kMillisecond);

// What the packaged import does: one parse, a count, then shopid, prize and
// dateline of every record by "[" + k + "]." paths (5526 reads).
void BM_ParseAndReadShopList(benchmark::State& state) {
    const std::string& text = shop_list();
    std::size_t total = 0;
    for (auto _ : state) {
        JsonDoc doc;
        doc.parse(text);
        int n = doc.count("");
        for (int k = 0; k < n; ++k) {
            std::string index = "[" + std::to_string(k) + "]";
            total += doc.get_text(index + ".shopid").size();
            total += doc.get_text(index + ".prize").size();
            total += doc.get_text(index + ".dateline").size();
        }
    }
    benchmark::DoNotOptimize(total);
    state.counters["reads"] = 3.0 * kRecords;
}
BENCHMARK(BM_ParseAndReadShopList)->Unit(benchmark::kMillisecond);

void BM_PathReadsOnly(benchmark::State& state) {
    JsonDoc doc;
    doc.parse(shop_list());
    std::size_t total = 0;
    for (auto _ : state) {
        for (int k = 0; k < kRecords; ++k) {
            std::string index = "[" + std::to_string(k) + "]";
            total += doc.get_text(index + ".shopid").size();
            total += doc.get_text(index + ".prize").size();
            total += doc.get_text(index + ".dateline").size();
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 3 * kRecords);
}
BENCHMARK(BM_PathReadsOnly)->Unit(benchmark::kMicrosecond);

// A member look-up in a 100,000-member object costs what it costs in a small one.
void BM_MemberReadInLargeObject(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    std::string text = "{";
    for (int i = 0; i < members; ++i) {
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    }
    text += "}";
    JsonDoc doc;
    doc.parse(text);
    const std::string path = "k" + std::to_string(members - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.get_text(path));
    }
}
BENCHMARK(BM_MemberReadInLargeObject)->Arg(6)->Arg(100000)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    std::printf("packaged-format shop list: %d records, %zu bytes\n", kRecords, shop_list().size());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
