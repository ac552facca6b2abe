#pragma once
// What the gift collection run reads from, and writes to, the controls of its
// tab. The GUI implements it over the widgets; tests and a command line use
// GiftRunValues. The run reads every value anew before each shop, so a change
// made during a run applies from the next shop on.

#include "text/text.h"

namespace beanpod::gifts {

enum class GiftMode { List = 1, Exhaustive = 2 };

class GiftRunControls {
public:
    virtual ~GiftRunControls() = default;

    virtual GiftMode mode() const = 0;  // "单选框_列表模式" / "单选框_穷举模式"
    virtual bool start_row_chosen() const = 0;       // "选择框_指定领取初始ID"
    virtual Text start_row_text() const = 0;         // "编辑框_初始ID"
    virtual bool bean_only() const = 0;              // "选择框_不领取无京豆礼包"
    virtual bool interval_enabled() const = 0;       // "选择框_启用关注领取间隔"
    virtual Text interval_start_text() const = 0;    // "编辑框_关注领取间隔起始"
    virtual Text interval_end_text() const = 0;      // "编辑框_关注领取间隔结束"
    virtual Text exhaustive_start_text() const = 0;  // "编辑框_穷举开始ID"
    virtual Text exhaustive_count_text() const = 0;  // "编辑框_穷举数量"
    virtual Text button_caption() const = 0;         // "按钮_开始领取"

    virtual void set_exhaustive_start_text(const Text& text) = 0;
    virtual void set_button_caption(const Text& text) = 0;
};

}  // namespace beanpod::gifts
