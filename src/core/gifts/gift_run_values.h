#pragma once
// GiftRunControls over plain values, safe to read and write from any thread.
// Tests and a command line set the values directly.

#include <functional>
#include <mutex>
#include "gifts/gift_run_controls.h"

namespace beanpod::gifts {

class GiftRunValues final : public GiftRunControls {
public:
    GiftRunValues() = default;
    explicit GiftRunValues(GiftOptions values) : values_(std::move(values)) {}

    GiftOptions snapshot() const;
    // Changes values under the lock: update([](GiftOptions& v) { v.bean_only = false; }).
    void update(const std::function<void(GiftOptions&)>& change);

    GiftOptions options() const override { return snapshot(); }
    GiftMode mode() const { return snapshot().mode; }
    Text exhaustive_start_text() const { return snapshot().exhaustive_start_text; }
    void set_exhaustive_start_text(const Text& text) override;

private:
    mutable std::mutex mutex_;
    GiftOptions values_;
};

}  // namespace beanpod::gifts
