#pragma once
// What the gift collection run reads from, and writes to, the controls of its
// tab. The GUI implements it over the widgets; tests and a command line use
// GiftRunValues. The run reads the options anew before each shop, so a change
// made during a run applies from the next shop on.

#include "gifts/gift_options.h"

namespace beanpod::gifts {

class GiftRunControls {
public:
    virtual ~GiftRunControls() = default;

    // The tab's options as they stand now.
    virtual GiftOptions options() const = 0;
    // Where the next scan starts ("编辑框_穷举开始ID"), written when a scan ends.
    virtual void set_exhaustive_start_text(const Text& text) = 0;
};

}  // namespace beanpod::gifts
