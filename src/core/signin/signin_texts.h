#pragma once
// The texts of the sign-in tab, in GBK (each line's comment shows it).

#include <string_view>

namespace beanpod::signin::texts {

inline constexpr std::string_view kSigningIn = "\xD5\xFD\xD4\xDA\xC7\xA9\xB5\xBD";  // 正在签到
inline constexpr std::string_view kNoPrize = "\xCE\xB4\xD6\xD0\xBD\xB1";            // 未中奖
inline constexpr std::string_view kNetworkFailed =
    "\xC7\xA9\xB5\xBD\xCA\xA7\xB0\xDC\xA3\xBA\xCD\xF8\xC2\xE7\xCE\xDE\xCF\xEC\xD3\xA6";  // 签到失败：网络无响应
// A stop pressed while the shop's page was being requested.
inline constexpr std::string_view kStopped =
    "\xC7\xA9\xB5\xBD\xD2\xD1\xCD\xA3\xD6\xB9";  // 签到已停止
inline constexpr std::string_view kStartCaption = "\xBF\xAA\xCA\xBC\xC1\xEC\xC8\xA1";  // 开始领取
inline constexpr std::string_view kStopCaption = "\xCD\xA3\xD6\xB9\xC1\xEC\xC8\xA1";  // 停止领取
inline constexpr std::string_view kNoticeTitle = "\xCC\xE1\xCA\xBE\xD0\xC5\xCF\xA2";  // 提示信息
inline constexpr std::string_view kListEmpty =
    "\xC7\xEB\xCF\xC8\xB5\xBC\xC8\xEB\xC7\xA9\xB5\xBD\xB5\xEA\xC6\xCC\xCA\xFD\xBE\xDD";  // 请先导入签到店铺数据
inline constexpr std::string_view kAllSignedIn =
    "\xC8\xAB\xB2\xBF\xC7\xA9\xB5\xBD\xCD\xEA\xB3\xC9\xA3\xAC\xC7\xEB\xCB\xA2\xD0\xC2\xBE\xA9\xB6"
    "\xB9\xCA\xFD\xBE\xDD";  // 全部签到完成，请刷新京豆数据
// The end of a run that JD stopped answering: the network message of the
// task rule, then how many shops got no reply ("无响应店铺：" + N + "个").
inline constexpr std::string_view kShopsWithoutReply =
    "\xCE\xDE\xCF\xEC\xD3\xA6\xB5\xEA\xC6\xCC\xA3\xBA";         // 无响应店铺：
inline constexpr std::string_view kCountUnit = "\xB8\xF6";      // 个
inline constexpr std::string_view kBeans = "\xBE\xA9\xB6\xB9";  // 京豆

}  // namespace beanpod::signin::texts
