#pragma once
// Opening an address in the user's default browser. When no browser can be
// started, a message shows the address, selectable and with a button that
// copies it. Test hook: in recording mode the address is only recorded, so
// tests never start a browser; `browser_present` false plays a desktop
// without one.

#include <QString>
#include <QStringList>

namespace beanpod::gui {

void open_in_browser(const QString& url);

void record_browser_opens(bool on, bool browser_present = true);
QStringList opened_urls();
void clear_opened_urls();

}  // namespace beanpod::gui
