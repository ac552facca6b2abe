#pragma once
// The trial centre's vocabulary, once for the window, the command line and
// the requests: the twelve categories with the JD category numbers each one
// sends, and the three trial types with the number sent as "activityType".
// Names are GBK (each line's comment shows it).

#include <array>
#include <optional>
#include <string_view>

#include "trials/trial_run_controls.h"
#include "trials/trial_texts.h"

namespace beanpod::trials {

struct TrialCategory {
    std::string_view name;     // the check box's caption
    std::string_view numbers;  // appended to "cids", each with its comma
};

// In the order their numbers are sent. Numbers two categories share (6196,
// 5272) are sent once per category that names them.
inline constexpr std::array<TrialCategory, kCategoryCount> kCategories = {{
    {"\xBC\xD2\xD3\xC3\xB5\xE7\xC6\xF7", "737,"},                                 // 家用电器
    {"\xCA\xD6\xBB\xFA\xCA\xFD\xC2\xEB", "652,9987,"},                            // 手机数码
    {"\xB5\xE7\xC4\xD4\xB0\xEC\xB9\xAB", "670,"},                                 // 电脑办公
    {"\xBC\xD2\xBE\xD3\xBC\xD2\xD7\xB0", "1620,6728,9847,9855,6196,15248,"},      // 家居家装
    {"\xB8\xF6\xBB\xA4\xC3\xC0\xD7\xB1", "1316,15901,"},                          // 个护美妆
    {"\xB7\xFE\xCA\xCE\xD0\xAC\xB0\xFC", "1315,1672,1318,11729,"},                // 服饰鞋包
    {"\xC4\xB8\xD3\xA4\xCD\xE6\xBE\xDF", "1319,6233,"},                           // 母婴玩具
    {"\xC9\xFA\xCF\xCA\xC3\xC0\xCA\xB3", "12218,"},                               // 生鲜美食
    {"\xCD\xBC\xCA\xE9\xD2\xF4\xCF\xF1", "1713,4051,4052,4053,7191,7192,5272,"},  // 图书音像
    {"\xD6\xD3\xB1\xED\xC9\xDD\xC6\xB7", "5025,6144,"},                           // 钟表奢品
    {"\xCA\xB3\xC6\xB7\xD2\xFB\xC1\xCF", "1320,12259,"},                          // 食品饮料
    {"\xB8\xFC\xB6\xE0\xBE\xAA\xCF\xB2",
     "4938,13314,6994,9192,12473,6196,5272,12379,13678,15083,15126,15980,16750,"},  // 更多惊喜
}};

// "全部分类": all categories, no "cids" sent.
inline constexpr std::string_view kAllCategories = "\xC8\xAB\xB2\xBF\xB7\xD6\xC0\xE0";

struct TrialType {
    std::string_view name;  // the type box's item and the list's "试用类型"
    int number;             // "activityType"
};

// The type box's items in order; the first is chosen at start.
inline constexpr std::array<TrialType, 3> kTrialTypes = {{
    {texts::kFree, 1},
    {texts::kFlash, 3},
    {texts::kThirtyDays, 5},
}};

// The category of that name, or nothing.
constexpr std::optional<int> category_index(std::string_view name) {
    for (std::size_t i = 0; i < kCategories.size(); ++i)
        if (kCategories[i].name == name) return static_cast<int>(i);
    return std::nullopt;
}

// The type of that name, or nothing.
constexpr std::optional<TrialType> trial_type_named(std::string_view name) {
    for (const TrialType& type : kTrialTypes)
        if (type.name == name) return type;
    return std::nullopt;
}

}  // namespace beanpod::trials
