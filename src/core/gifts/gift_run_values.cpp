/*
 * Both operations go through one mutex: snapshot returns a copy taken under it, and update runs
 * the caller's change while holding it.
 */
#include "gifts/gift_run_values.h"

namespace beanpod::gifts {

GiftOptions GiftRunValues::snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

void GiftRunValues::update(const std::function<void(GiftOptions&)>& change) {
    std::lock_guard lock(mutex_);
    change(values_);
}

void GiftRunValues::set_exhaustive_start_text(const Text& text) {
    update([&](GiftOptions& v) { v.exhaustive_start_text = text; });
}

}  // namespace beanpod::gifts
