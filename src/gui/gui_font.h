#pragma once
// The window's font: a CJK face at a pixel size at which every caption of the
// fixed-size forms fits.

#include <QFont>

namespace beanpod::gui {

inline constexpr int kFontPixelSize = 12;
QFont gui_font();

}  // namespace beanpod::gui
