#pragma once
// The gift job's options: what the tab's boxes hold, or what the command
// line's flags say. The fields that the settings file keeps are named once,
// with their keys and defaults, in one table (kGiftFields), which both
// programs read and write through; validate() tells what is wrong with a set
// of values, for the window's box checks and the command line's refusals
// alike.

#include <string_view>
#include <vector>

#include "app/outage_rule.h"
#include "settings/settings.h"
#include "text/text.h"

namespace beanpod::gifts {

enum class GiftMode { List = 1, Exhaustive = 2 };

// The option fields held as text (the boxes' texts; numbers are read as the
// whole-number value of their text, an empty or non-numeric text being 0).
enum class GiftField {
    StartRow,       // "编辑框_初始ID"
    IntervalStart,  // "编辑框_关注领取间隔起始"
    IntervalEnd,    // "编辑框_关注领取间隔结束"
    ScanStart,      // "编辑框_穷举开始ID"; settings "exhsid"
    ScanCount,      // "编辑框_穷举数量"; settings "exhnum"
    MaxNoReply,     // shops in a row without a reply that end a run; settings only
};

struct GiftFieldEntry {
    GiftField field;
    std::string_view section;   // empty: not kept in the settings file
    std::string_view key;       //
    std::string_view fallback;  // the default, also when the key is absent
    bool written_back;          // the window writes it back when it closes
};

// The gift job's section for the options of its own.
inline constexpr std::string_view kGiftSection =
    "\xBE\xA9\xB6\xAB\xB9\xD8\xD7\xA2\xC1\xEC\xBE\xA9\xB6\xB9";  // 京东关注领京豆

inline constexpr GiftFieldEntry kGiftFields[] = {
    {GiftField::StartRow, {}, {}, "1", false},
    {GiftField::IntervalStart, {}, {}, "1", false},
    {GiftField::IntervalEnd, {}, {}, "5", false},
    {GiftField::ScanStart, settings::Settings::kLoginSection, "exhsid", "", true},
    {GiftField::ScanCount, settings::Settings::kLoginSection, "exhnum", "1000", true},
    {GiftField::MaxNoReply, kGiftSection, "max_no_reply", "5", false},
};

constexpr const GiftFieldEntry& field_entry(GiftField field) {
    for (const GiftFieldEntry& entry : kGiftFields)
        if (entry.field == field) return entry;
    return kGiftFields[0];
}
constexpr std::string_view field_default(GiftField field) { return field_entry(field).fallback; }

// What is wrong with a set of options.
enum class GiftProblem {
    StartRowTooLarge,     // the chosen start row lies past the list's last row
    IntervalEndTooSmall,  // the pause's end is below its start
};

// The message of a problem, GBK, as the tab shows it (title "提示信息").
std::string_view problem_message(GiftProblem problem);

struct GiftOptions {
    GiftMode mode = GiftMode::List;  // "单选框_列表模式" / "单选框_穷举模式"
    bool start_row_chosen = false;   // "选择框_指定领取初始ID"
    bool bean_only = true;           // "选择框_不领取无京豆礼包"
    bool interval_enabled = false;   // "选择框_启用关注领取间隔"
    Text start_row_text{field_default(GiftField::StartRow)};
    Text interval_start_text{field_default(GiftField::IntervalStart)};
    Text interval_end_text{field_default(GiftField::IntervalEnd)};
    Text exhaustive_start_text{field_default(GiftField::ScanStart)};
    Text exhaustive_count_text{field_default(GiftField::ScanCount)};
    Text max_no_reply_text{field_default(GiftField::MaxNoReply)};

    Text& text(GiftField field);
    const Text& text(GiftField field) const;

    // The fields the settings file keeps, read from it (defaults for absent keys).
    void load(const settings::Settings& settings);
    // Writes the fields the window writes back: the scan's start ID without
    // spaces, and only when there is one; the count as it stands. False when
    // a write failed.
    bool save(const settings::Settings& settings) const;

    // The outage rule's count (app::OutageRule): 0 switches it off; a text
    // that is no whole number of 0 or more gives the default.
    int max_no_reply() const;

    // What is wrong, in the order the tab checks: the chosen start row
    // against the list's `list_rows` (only while a start row is chosen),
    // the pause's bounds (only while the pause is on).
    std::vector<GiftProblem> validate(int list_rows) const;
};

}  // namespace beanpod::gifts
