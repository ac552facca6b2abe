// ShopStore on a store of 1,000,000 records: has_shop (hit and miss),
// record_count, append_record and open_store (which checks the file first).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include "app/shop_store.h"

namespace {

namespace fs = std::filesystem;
using beanpod::app::ShopStore;

// Record i (1 to kRecords) is stored with id i and shop kFirstShop + 3 × i, so stored shops run
// from 1000000003 to 1003000000 in steps of 3.
constexpr int kRecords = 1000000;
constexpr long long kFirstShop = 1000000000;

// Shared by build_store and the benchmarks; main resets g_store before removing g_dir so the
// store's file is closed first.
fs::path g_dir;
std::unique_ptr<ShopStore> g_store;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The store is made by ShopStore itself, then filled in one transaction by
// plain SQL, which is far quicker than a million single appends.
bool build_store() {
    // mkdtemp overwrites the XXXXXX in place, so pattern becomes the created directory's path.
    std::string pattern = (fs::temp_directory_path() / "beanpod-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return false;
    g_dir = pattern;
    const std::string directory = (g_dir / "softinfo").string();
    {
        ShopStore store(directory);
        if (!store.open_store("bench")) return false;
    }
    const auto fill_start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    const std::string path = directory + "/" + ShopStore::file_name_for("bench");
    // The recursive CTE yields i = 1..kRecords; for i = 1 the row is (1, 1000000003, the fixed
    // date).
    const std::string fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRecords) + ") INSERT INTO jdshop SELECT i, " + std::to_string(kFirstShop) +
        " + i * 3, '2026-12-16 22:13:41' FROM n";
    const bool filled = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closed whether or not open succeeded; sqlite3_open can hand back a handle even on failure.
    sqlite3_close(db);
    if (!filled) return false;
    std::printf("fill %d records: %.2f s, file %.1f MB\n", kRecords, seconds_since(fill_start),
                static_cast<double>(fs::file_size(path)) / 1e6);

    g_store = std::make_unique<ShopStore>(directory);
    const auto open_start = std::chrono::steady_clock::now();
    if (!g_store->open_store("bench")) return false;
    std::printf("open_store on %d records (with the soundness check): %.1f ms\n", kRecords,
                seconds_since(open_start) * 1e3);
    // The build counts as failed unless the store sees exactly kRecords rows.
    return g_store->record_count() == kRecords;
}

void BM_HasShopHit(benchmark::State& state) {
    long long i = 0;
    for (auto _ : state) {
        // With i = 1 the index is 1 × 7919 % kRecords + 1 = 7920, so the shop is 1000000000 +
        // 23760, a stored one; multiplying by 7919 scatters successive lookups across the table.
        const std::string shop = std::to_string(kFirstShop + (i++ * 7919 % kRecords + 1) * 3);
        benchmark::DoNotOptimize(g_store->has_shop(shop));
    }
}
BENCHMARK(BM_HasShopHit)->Unit(benchmark::kMicrosecond);

void BM_HasShopMiss(benchmark::State& state) {
    long long i = 0;
    for (auto _ : state) {
        // The index is 0..kRecords-1, so the shop is kFirstShop + 3k + 1, never a multiple of 3
        // above kFirstShop; for i = 0 that is 1000000001, always a miss.
        const std::string shop = std::to_string(kFirstShop + (i++ * 7919 % kRecords) * 3 + 1);
        benchmark::DoNotOptimize(g_store->has_shop(shop));
    }
}
BENCHMARK(BM_HasShopMiss)->Unit(benchmark::kMicrosecond);

void BM_RecordCount(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(g_store->record_count());
}
BENCHMARK(BM_RecordCount)->Unit(benchmark::kMicrosecond);

// Each append is durable when it returns (synchronous=FULL), so this is
// mostly the disk's flush time.
void BM_AppendRecord(benchmark::State& state) {
    // Ids continue after the filled ones, and shops 2 × kFirstShop + id lie far above the filled
    // range, so appends never collide with it.
    int id = kRecords;
    for (auto _ : state) {
        ++id;
        g_store->append_record(id, std::to_string(2 * kFirstShop + id), "2026-12-16 22:13:41");
    }
}
// A fixed 200 iterations keeps the run short despite a disk flush per append.
BENCHMARK(BM_AppendRecord)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const bool built = build_store();
    if (built)
        benchmark::RunSpecifiedBenchmarks();
    else
        std::fprintf(stderr, "could not build the benchmark store\n");
    g_store.reset();
    if (!g_dir.empty()) fs::remove_all(g_dir);
    benchmark::Shutdown();
    return built ? 0 : 1;
}
