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
#include "app/shop_store.h"
#include "gifts/gift_list.h"
#include "gifts/gift_run.h"
#include "gifts/gift_run_values.h"
#include "round_ratios.h"
#include "settings/settings.h"

namespace beanpod::bench {

class QuietNotifier final : public app::Notifier {
public:
    void message(const Text&, const Text&) override {}
    bool ask_yes_no(const Text&, const Text&) override { return false; }
    void open_url(const Text&) override {}
};

struct LoopFigures {
    double shops_per_second = 0;
    // Processor time per shop: hardly moved by what else the machine runs.
    double cpu_us_per_shop = 0;
};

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
inline LoopFigures exhaustive_core_run(const settings::Settings& settings,
                                       const std::string& data_dir, const std::string& cookies,
                                       int shops, int first_id, int* drawn = nullptr) {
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
