/*
 * Implements TrialRunControls over a TrialRunSettings held behind one mutex. Each getter copies
 * the whole settings under the lock through snapshot and returns one field. Each setter writes one
 * field through update. So a run reading on its thread never sees a value half-written by a test
 * or command line changing it meanwhile.
 */
#include "trials/trial_run_values.h"

namespace beanpod::trials {

// The change runs while the lock is held, so it must not call snapshot, update or any getter here,
// since std::mutex is not recursive.
void TrialRunValues::update(const std::function<void(TrialRunSettings&)>& change) {
    std::lock_guard lock(mutex_);
    change(values_);
}

TrialRunSettings TrialRunValues::snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool TrialRunValues::all_categories() const { return snapshot().all_categories; }
CategoryChecks TrialRunValues::category_checks() const { return snapshot().categories; }
int TrialRunValues::trial_type() const { return snapshot().trial_type; }
bool TrialRunValues::show_prices() const { return snapshot().show_prices; }
Text TrialRunValues::lowest_price_text() const { return snapshot().lowest_price_text; }
Text TrialRunValues::highest_price_text() const { return snapshot().highest_price_text; }
bool TrialRunValues::random_interval() const { return snapshot().random_interval; }
Text TrialRunValues::delay_text() const { return snapshot().delay_text; }

void TrialRunValues::set_collect_caption(const Text& text) {
    update([&text](TrialRunSettings& v) { v.collect_caption = text; });
}

void TrialRunValues::set_apply_caption(const Text& text) {
    update([&text](TrialRunSettings& v) { v.apply_caption = text; });
}

Text TrialRunValues::select_all_caption() const { return snapshot().select_all_caption; }

void TrialRunValues::set_select_all_caption(const Text& text) {
    update([&text](TrialRunSettings& v) { v.select_all_caption = text; });
}

}  // namespace beanpod::trials
