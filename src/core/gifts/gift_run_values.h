#pragma once
// GiftRunControls over plain values, safe to read and write from any thread.
// Tests and a command line set the values directly; the GUI mirrors its
// widgets into it and listens for the run's writes.

#include <functional>
#include <mutex>
#include "gifts/gift_run_controls.h"

namespace beanpod::gifts {

struct GiftRunSettings {
    GiftMode mode = GiftMode::List;
    bool start_row_chosen = false;
    Text start_row_text = "1";
    bool bean_only = true;
    bool interval_enabled = false;
    Text interval_start_text = "1";
    Text interval_end_text = "5";
    Text exhaustive_start_text;
    Text exhaustive_count_text = "1000";
    Text button_caption = "\xBF\xAA\xCA\xBC\xC1\xEC\xC8\xA1";  // 开始领取
};

class GiftRunValues final : public GiftRunControls {
public:
    // What the run wrote: the start ID box or the caption.
    enum class Write { ExhaustiveStart, ButtonCaption };
    using Listener = std::function<void(Write, const Text&)>;

    GiftRunValues() = default;
    explicit GiftRunValues(GiftRunSettings values) : values_(std::move(values)) {}

    GiftRunSettings snapshot() const;
    // Changes values under the lock: update([](GiftRunSettings& v) { v.bean_only = false; }).
    void update(const std::function<void(GiftRunSettings&)>& change);
    void set_listener(Listener listener);

    GiftMode mode() const override;
    bool start_row_chosen() const override;
    Text start_row_text() const override;
    bool bean_only() const override;
    bool interval_enabled() const override;
    Text interval_start_text() const override;
    Text interval_end_text() const override;
    Text exhaustive_start_text() const override;
    Text exhaustive_count_text() const override;
    Text button_caption() const override;

    void set_exhaustive_start_text(const Text& text) override;
    void set_button_caption(const Text& text) override;

private:
    void announce(Write write, const Text& text) const;

    mutable std::mutex mutex_;
    GiftRunSettings values_;
    Listener listener_;
};

}  // namespace beanpod::gifts
