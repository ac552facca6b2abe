/*
 * Holds the tab's captions, titles and messages as string_view constants over hex-escaped GBK byte
 * literals, so the stored bytes do not depend on the encoding the source is saved in. Each
 * constant is inline constexpr, one entity shared by every translation unit and built at compile
 * time.
 */
#pragma once
// The texts of the trial report tab, in GBK (each line's comment shows it).

#include <string_view>

namespace beanpod::reports::texts {

// A hex escape swallows every hex digit that follows it, so ASCII text placed right after an
// escape must begin with a non-hex character or start a new literal.
inline constexpr std::string_view kStartCaption = "\xBF\xAA\xCA\xBC\xB2\xC9\xBC\xAF";  // 开始采集
inline constexpr std::string_view kStopCaption = "\xCD\xA3\xD6\xB9\xB2\xC9\xBC\xAF";  // 停止采集
inline constexpr std::string_view kNoticeTitle = "\xCC\xE1\xCA\xBE\xD0\xC5\xCF\xA2";  // 提示信息
// Adjacent literals are joined at compile time, so splitting the bytes over two literals, even
// between the two bytes of one character, leaves the value unchanged.
inline constexpr std::string_view kKeywordFirst =
    "\xC7\xEB\xCF\xC8\xCA\xE4\xC8\xEB\xB9\xD8\xBC\xFC\xB4\xCA\xD4\xD9\xBD\xF8\xD0\xD0\xCB\xD1\xCB"
    "\xF7";  // 请先输入关键词再进行搜索
inline constexpr std::string_view kFinished =
    "\xCA\xD4\xD3\xC3\xB1\xA8\xB8\xE6\xCA\xFD\xBE\xDD\xB2\xC9\xBC\xAF\xCD\xEA\xB1\xCF";  // 试用报告数据采集完毕
inline constexpr std::string_view kKeywordPlaceholder =
    "\xCA\xE4\xC8\xEB\xCB\xD1\xCB\xF7\xB9\xD8\xBC\xFC\xB4\xCA";  // 输入搜索关键词
inline constexpr std::string_view kProgressPrefix =
    "\xBB\xF1\xC8\xA1\xBD\xF8\xB6\xC8\xA3\xBA";               // 获取进度：
inline constexpr std::string_view kPagesSuffix = "\xD2\xB3";  // 页
inline constexpr std::string_view kHitsPrefix =
    "\xCF\xE0\xB9\xD8\xCC\xF5\xCA\xFD\xA3\xBA";              // 相关条数：
inline constexpr std::string_view kHitsSuffix = "\xCC\xF5";  // 条
inline constexpr std::string_view kNoReply =
    "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xCA\xD4\xD3\xC3\xB1\xA8\xB8\xE6\xB7\xFE\xCE\xF1\xA3\xAC\xB2"
    "\xC9\xBC\xAF\xD2\xD1\xD6\xD0\xD6\xB9";  // 无法连接试用报告服务，采集已中止
// Each ASCII part follows a space or bracket, which ends the escape before it; a space is below
// 0x40, so it cannot be read as a GBK trail byte.
inline constexpr std::string_view kNoService =
    "\xCE\xB4\xC9\xE8\xD6\xC3\xCA\xD4\xD3\xC3\xB1\xA8\xB8\xE6\xB7\xFE\xCE\xF1\xB5\xD8\xD6\xB7\xA3"
    "\xBA\xC7\xEB\xD4\xDA\xC9\xE8\xD6\xC3\xCE\xC4\xBC\xFE config.ini \xB5\xC4 "
    "[\xB7\xFE\xCE\xF1\xB5\xD8\xD6\xB7] \xD2\xBB\xBD\xDA\xD6\xD0\xCC\xEE\xD0\xB4 MAKER_API";  // 未设置试用报告服务地址：请在设置文件
                                                                                              // config.ini
                                                                                              // 的
                                                                                              // [服务地址]
                                                                                              // 一节中填写
                                                                                              // MAKER_API
inline constexpr std::string_view kBusy =
    "\xB5\xB1\xC7\xB0\xD3\xD0\xC8\xCE\xCE\xF1\xBD\xF8\xD4\xDA\xBD\xF8\xD0\xD0\xA3\xAC\xC7\xEB\xCF"
    "\xC8\xCD\xA3\xD6\xB9\xBA\xF3\xD4\xD9\xBD\xF8\xD0\xD0\xB2\xD9\xD7\xF7";  // 当前有任务进在进行，请先停止后再进行操作

}  // namespace beanpod::reports::texts
