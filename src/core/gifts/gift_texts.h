/*
 * Holds the fixed texts of the gift tab as GBK bytes spelt with hex escapes, so the bytes stay the
 * same whatever encoding the source file is saved in and compare byte for byte with cell texts and
 * replies.
 */
#pragma once
// The texts of the gift tab, in GBK (each line's comment shows it).

#include <string_view>

namespace beanpod::gifts::texts {

// Cell texts of the gift list.
inline constexpr std::string_view kStoreHasShop = "\xB8\xC3\xD5\xCB\xBA\xC5\xC1\xEC\xB9\xFD\xB4\xCB\xB5\xEA\xC6\xCC";  // 该账号领过此店铺
// Each constant is an inline constexpr view of a string literal: one definition shared by every
// file that includes this header, pointing at static storage that never dangles.
inline constexpr std::string_view kNotOpened = "\xB5\xEA\xC6\xCC\xCE\xB4\xBF\xAA\xCD\xA8\xC0\xF1\xB0\xFC";            // 店铺未开通礼包
inline constexpr std::string_view kAlreadyDrawn = "\xD2\xD1\xC1\xEC\xC8\xA1\xB9\xFD\xB8\xC3\xC0\xF1\xB0\xFC";         // 已领取过该礼包
inline constexpr std::string_view kQueryError = "\xB5\xEA\xC6\xCC\xB2\xE9\xD1\xAF\xB4\xED\xCE\xF3";                   // 店铺查询错误
inline constexpr std::string_view kSkippedRepeat = "\xD6\xD8\xB8\xB4\xCC\xF8\xB9\xFD";                                // 重复跳过
inline constexpr std::string_view kDrawing = "\xD5\xFD\xD4\xDA\xC1\xEC\xC8\xA1";                                      // 正在领取
inline constexpr std::string_view kNoPackage = "\xCE\xDE\xC0\xF1\xB0\xFC";                                            // 无礼包
inline constexpr std::string_view kDrawSucceeded = "\xC1\xEC\xC8\xA1\xB3\xC9\xB9\xA6";                                // 领取成功
inline constexpr std::string_view kDrawFailed = "\xC1\xEC\xC8\xA1\xCA\xA7\xB0\xDC";                                   // 领取失败
inline constexpr std::string_view kSkippedNoBeans = "\xCE\xDE\xBE\xA9\xB6\xB9\xCC\xF8\xB9\xFD";                       // 无京豆跳过
inline constexpr std::string_view kAwaitingQuery = "\xB5\xC8\xB4\xFD\xBB\xF1\xC8\xA1";                                // 等待获取
inline constexpr std::string_view kAwaitingDraw = "\xB5\xC8\xB4\xFD\xC1\xEC\xC8\xA1";                                 // 等待领取

// Captions of "按钮_开始领取".
inline constexpr std::string_view kStartCaption = "\xBF\xAA\xCA\xBC\xC1\xEC\xC8\xA1";  // 开始领取
inline constexpr std::string_view kStopCaption = "\xCD\xA3\xD6\xB9\xC1\xEC\xC8\xA1";   // 停止领取

// Message titles (the task rule's own messages are in app/task_rule.h).
inline constexpr std::string_view kNoticeTitle = "\xCC\xE1\xCA\xBE\xD0\xC5\xCF\xA2";  // 提示信息

// Messages.
inline constexpr std::string_view kListEmpty =  // 请先获取数据再进行领取操作
    "\xC7\xEB\xCF\xC8\xBB\xF1\xC8\xA1\xCA\xFD\xBE\xDD\xD4\xD9\xBD\xF8\xD0\xD0\xC1\xEC\xC8\xA1\xB2\xD9\xD7\xF7";
// A long message is written as adjacent literals on the next lines, which the compiler joins into
// one view.
inline constexpr std::string_view kRunFinished =  // 领取完毕，请刷新京豆数据
    "\xC1\xEC\xC8\xA1\xCD\xEA\xB1\xCF\xA3\xAC\xC7\xEB\xCB\xA2\xD0\xC2\xBE\xA9\xB6\xB9\xCA\xFD\xBE\xDD";
inline constexpr std::string_view kClipboardWithoutLinks =  // 剪辑板内未发现有效京东店铺地址
    "\xBC\xF4\xBC\xAD\xB0\xE5\xC4\xDA\xCE\xB4\xB7\xA2\xCF\xD6\xD3\xD0\xD0\xA7\xBE\xA9\xB6\xAB\xB5\xEA\xC6\xCC\xB5\xD8\xD6\xB7";
inline constexpr std::string_view kFileWithoutLinks =  // 文件内未发现有效京东店铺地址
    "\xCE\xC4\xBC\xFE\xC4\xDA\xCE\xB4\xB7\xA2\xCF\xD6\xD3\xD0\xD0\xA7\xBE\xA9\xB6\xAB\xB5\xEA\xC6\xCC\xB5\xD8\xD6\xB7";
inline constexpr std::string_view kInsertedPrefix = "\xCA\xFD\xBE\xDD\xB4\xA6\xC0\xED\xCD\xEA\xB1\xCF\xA3\xAC\xB9\xB2\xB2\xE5\xC8\xEB";  // 数据处理完毕，共插入
inline constexpr std::string_view kInsertedSuffix = "\xCC\xF5\xD3\xD0\xD0\xA7\xCA\xFD\xBE\xDD";  // 条有效数据
inline constexpr std::string_view kPackagedImported = "\xB1\xBE\xB5\xD8\xCA\xFD\xBE\xDD\xB5\xBC\xC8\xEB\xB3\xC9\xB9\xA6";  // 本地数据导入成功
// These two halves go around a decimal count, as packaged_count_caption joins them around
// std::to_string(count); a count of 120 gives the prefix, then "120", then the suffix.
inline constexpr std::string_view kPackagedCountPrefix = "\xB1\xBE\xB0\xE6\xB9\xB2\xB7\xE2\xD7\xB0";  // 本版共封装
inline constexpr std::string_view kPackagedCountSuffix = "\xCC\xF5\xBE\xA9\xB6\xB9\xB5\xEA\xC6\xCC";  // 条京豆店铺
// A hex escape takes every hex digit that follows it, so a plain character that is itself a hex
// digit cannot be written straight after an escape; a split into adjacent literals keeps the bytes
// apart, as the break before "ID" does here.
inline constexpr std::string_view kStartRowTooLarge =  // 请填入一个不大于左侧列表中最大ID的整数
    "\xC7\xEB\xCC\xEE\xC8\xEB\xD2\xBB\xB8\xF6\xB2\xBB\xB4\xF3\xD3\xDA\xD7\xF3\xB2\xE0\xC1\xD0\xB1\xED\xD6\xD0\xD7\xEE\xB4\xF3"
    "ID\xB5\xC4\xD5\xFB\xCA\xFD";
inline constexpr std::string_view kIntervalEndTooSmall =  // 请填入一个大于等于开始时间的数字
    "\xC7\xEB\xCC\xEE\xC8\xEB\xD2\xBB\xB8\xF6\xB4\xF3\xD3\xDA\xB5\xC8\xD3\xDA\xBF\xAA\xCA\xBC\xCA\xB1\xBC\xE4\xB5\xC4\xCA\xFD\xD7\xD6";
// The ASCII "*.txt" sits between full-width bracket bytes; the escapes end at the '*' and at the
// end of the literal.
inline constexpr std::string_view kTextFileFilter = "\xCE\xC4\xB1\xBE\xCE\xC4\xBC\xFE\xA3\xA8*.txt\xA3\xA9";  // 文本文件（*.txt）

}  // namespace beanpod::gifts::texts
