#pragma once
// TrialRunControls over plain values, for a command line and for tests. Reads
// and writes are guarded, so a test may change a value while a run goes on.

#include <functional>
#include <mutex>
#include "trials/trial_run_controls.h"

namespace beanpod::trials {

struct TrialRunSettings {
    bool all_categories = false;
    CategoryChecks categories{};
    int trial_type = 1;
    bool show_prices = false;
    Text lowest_price_text;
    Text highest_price_text;
    bool random_interval = false;
    Text delay_text = "5";
    Text collect_caption;
    Text apply_caption;
    Text select_all_caption = "\xC8\xAB\xD1\xA1";  // 全选
};

class TrialRunValues : public TrialRunControls {
public:
    TrialRunValues() = default;
    explicit TrialRunValues(TrialRunSettings settings) : values_(std::move(settings)) {}

    // Changes values under the lock.
    void update(const std::function<void(TrialRunSettings&)>& change);
    TrialRunSettings snapshot() const;

    bool all_categories() const override;
    CategoryChecks category_checks() const override;
    int trial_type() const override;
    bool show_prices() const override;
    Text lowest_price_text() const override;
    Text highest_price_text() const override;
    void set_collect_caption(const Text& text) override;
    bool random_interval() const override;
    Text delay_text() const override;
    void set_apply_caption(const Text& text) override;
    Text select_all_caption() const override;
    void set_select_all_caption(const Text& text) override;

private:
    mutable std::mutex mutex_;
    TrialRunSettings values_;
};

}  // namespace beanpod::trials
