/*
 * Decides at start-up whether to offer a newer version. run_version_gate consults the service only
 * when a download page exists. It asks the user only when the check reports the version is not up
 * to date, and opens the page on Yes. download_page_url builds that page from the MAKER_SITE
 * endpoint and a configurable path.
 */
#include "service/version_gate.h"

#include "app/notifier.h"
#include "service/maker_service.h"
#include "settings/settings.h"

namespace beanpod::service {
namespace {

constexpr std::string_view kEndpointSection = settings::Settings::kEndpointSection;
constexpr std::string_view kTitle = "\xB8\xFC\xD0\xC2\xCC\xE1\xCA\xBE";  // 更新提示
// 软件有新版本，请前往汇利访下载，点击->是<-将跳转到下载页面\r\n点击->否<-将继续使用当前版本
constexpr std::string_view kQuestion =
    "\xC8\xED\xBC\xFE\xD3\xD0\xD0\xC2\xB0\xE6\xB1\xBE\xA3\xAC\xC7\xEB\xC7\xB0\xCD\xF9\xBB\xE3\xC0"
    "\xFB\xB7\xC3\xCF\xC2\xD4\xD8\xA3\xAC\xB5\xE3\xBB\xF7->\xCA\xC7<-\xBD\xAB\xCC\xF8\xD7\xAA\xB5"
    "\xBD\xCF\xC2\xD4\xD8\xD2\xB3\xC3\xE6\r\n\xB5\xE3\xBB\xF7->\xB7\xF1<-\xBD\xAB\xBC\xCC\xD0\xF8"
    "\xCA\xB9\xD3\xC3\xB5\xB1\xC7\xB0\xB0\xE6\xB1\xBE";

}  // namespace

GateOutcome run_version_gate(const MakerService& service, app::Notifier& notifier,
                             const Text& download_url) {
    // Without a download page there is nothing to offer: the check is not even made.
    if (download_url.empty()) return GateOutcome::UpToDate;
    if (service.check_version().up_to_date) return GateOutcome::UpToDate;
    if (!notifier.ask_yes_no(Text(kQuestion), Text(kTitle))) return GateOutcome::KeptCurrent;
    notifier.open_url(download_url);
    return GateOutcome::OpenedDownload;
}

Text download_page_url(const settings::Settings& settings) {
    Text path = settings.read_value(kEndpointSection, "MAKER_DOWNLOAD_PATH", "/download");
    const Text site = settings.endpoint(settings::Role::MAKER_SITE);
    // No site means no page, which run_version_gate takes as up to date without asking the
    // service.
    if (site.empty()) return {};
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return "https://" + site + path;
}

}  // namespace beanpod::service
