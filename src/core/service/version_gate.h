#pragma once
// The start-up gate: ask the maker's service for the newest version and, on
// a newer one, offer the download page instead of the window.

#include "text/text.h"

namespace beanpod::app {
class Notifier;
}  // namespace beanpod::app
namespace beanpod::settings {
class Settings;
}  // namespace beanpod::settings

namespace beanpod::service {

class MakerService;

enum class GateOutcome {
    UpToDate,       // no prompt; show the window
    KeptCurrent,    // prompted, the user answered No; show the window
    OpenedDownload  // prompted, Yes: the download page was opened, no window
};

GateOutcome run_version_gate(const MakerService& service, app::Notifier& notifier,
                             const Text& download_url);

// The download page: "https://" + MAKER_SITE + the path in the setting
// "MAKER_DOWNLOAD_PATH" of the endpoint section ("/download" by default);
// empty when MAKER_SITE is not set. An empty page makes the gate pass at once.
Text download_page_url(const settings::Settings& settings);

inline bool shows_window(GateOutcome outcome) { return outcome != GateOutcome::OpenedDownload; }

}  // namespace beanpod::service
