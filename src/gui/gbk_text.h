#pragma once
// The one crossing between the core's GBK text and Qt's QString. Nothing
// below the GUI ever sees a QString.

#include <QString>
#include <string_view>
#include "text/text.h"

namespace beanpod::gui {

QString from_gbk(std::string_view text);
Text to_gbk(const QString& text);

}  // namespace beanpod::gui
