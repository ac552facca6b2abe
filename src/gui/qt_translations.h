#pragma once
// Qt's own texts (the buttons of message boxes, the file dialog) in Chinese,
// from the translations that Debian ships with Qt (qt6-translations-l10n).

namespace beanpod::gui {

// Installs Qt's Simplified Chinese translations on the running application.
// False when they are not installed; Qt's English texts stay then.
bool install_qt_translations();

}  // namespace beanpod::gui
