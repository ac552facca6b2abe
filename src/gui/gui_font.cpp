#include "gui_font.h"

#include <QStringList>

namespace beanpod::gui {

QFont gui_font() {
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Droid Sans Fallback")});
    font.setPixelSize(kFontPixelSize);
    return font;
}

}  // namespace beanpod::gui
