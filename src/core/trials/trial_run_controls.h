#pragma once
// What the two trial runs read from, and write to, the controls of their tab.
// The GUI implements it over the widgets; tests and a command line use
// TrialRunValues. The runs read every value anew before each trial, so a
// change made during a run applies from the next trial on.

#include <array>
#include "text/text.h"

namespace beanpod::trials {

// The twelve category boxes, in the order their numbers are sent.
inline constexpr int kCategoryCount = 12;
using CategoryChecks = std::array<bool, kCategoryCount>;

class TrialRunControls {
public:
    virtual ~TrialRunControls() = default;

    // Collection.
    virtual bool all_categories() const = 0;             // "选择框_试用_试用全部"
    virtual CategoryChecks category_checks() const = 0;  // "选择框_试用_家用电器" ... "更多惊喜"
    virtual int trial_type() const = 0;           // number of "组合框_试用类型": 1, 3 or 5
    virtual bool show_prices() const = 0;         // "选择框_是否显示试用商品价格"
    virtual Text lowest_price_text() const = 0;   // "编辑框_试用价格最低"
    virtual Text highest_price_text() const = 0;  // "编辑框_试用价格最高"
    virtual void set_collect_caption(const Text& text) = 0;  // "按钮_开始获取试用商品"

    // Application.
    virtual bool random_interval() const = 0;              // "选择框_随机试用间隔"
    virtual Text delay_text() const = 0;                   // "编辑框_试用申请延迟"
    virtual void set_apply_caption(const Text& text) = 0;  // "按钮_开始申请试用"
    virtual Text select_all_caption() const = 0;           // "按钮_试用全选"
    virtual void set_select_all_caption(const Text& text) = 0;
};

}  // namespace beanpod::trials
