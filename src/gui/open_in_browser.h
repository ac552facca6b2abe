#pragma once
// Opening an address in the user's default browser. Test hook: in recording
// mode the address is only recorded, so tests never start a browser.

#include <QString>
#include <QStringList>

namespace beanpod::gui {

void open_in_browser(const QString& url);

void record_browser_opens(bool on);
QStringList opened_urls();
void clear_opened_urls();

}  // namespace beanpod::gui
