#include "gifts/gift_run_values.h"

namespace beanpod::gifts {

GiftRunSettings GiftRunValues::snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

void GiftRunValues::update(const std::function<void(GiftRunSettings&)>& change) {
    std::lock_guard lock(mutex_);
    change(values_);
}

void GiftRunValues::set_listener(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

#define BEANPOD_GIFT_VALUE(type, name) \
    type GiftRunValues::name() const { \
        std::lock_guard lock(mutex_);  \
        return values_.name;           \
    }
BEANPOD_GIFT_VALUE(GiftMode, mode)
BEANPOD_GIFT_VALUE(bool, start_row_chosen)
BEANPOD_GIFT_VALUE(Text, start_row_text)
BEANPOD_GIFT_VALUE(bool, bean_only)
BEANPOD_GIFT_VALUE(bool, interval_enabled)
BEANPOD_GIFT_VALUE(Text, interval_start_text)
BEANPOD_GIFT_VALUE(Text, interval_end_text)
BEANPOD_GIFT_VALUE(Text, exhaustive_start_text)
BEANPOD_GIFT_VALUE(Text, exhaustive_count_text)
BEANPOD_GIFT_VALUE(Text, button_caption)
#undef BEANPOD_GIFT_VALUE

void GiftRunValues::announce(Write write, const Text& text) const {
    Listener listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    // Called without the lock, so a listener may read the values back.
    if (listener) listener(write, text);
}

void GiftRunValues::set_exhaustive_start_text(const Text& text) {
    update([&](GiftRunSettings& v) { v.exhaustive_start_text = text; });
    announce(Write::ExhaustiveStart, text);
}

void GiftRunValues::set_button_caption(const Text& text) {
    update([&](GiftRunSettings& v) { v.button_caption = text; });
    announce(Write::ButtonCaption, text);
}

}  // namespace beanpod::gifts
