#include "gui_font.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QResource>
#include <QStringList>

namespace beanpod::gui {
namespace {

// The captions' characters cut from the first family at build time: the
// window then reads a hundred kilobytes of glyphs instead of keeping most
// of a font file of megabytes mapped. Text beyond them (names from JD's
// pages) comes from the full families.
bool caption_font_added() {
#ifdef BEANPOD_UI_FONT
    static const bool added = [] {
        const QResource resource(QStringLiteral(":/beanpod/ui_font.ttf"));
        if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
            return false;
        const QByteArray data =
            QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                    static_cast<qsizetype>(resource.size()));
        return QFontDatabase::addApplicationFontFromData(data) >= 0;
    }();
    return added;
#else
    return false;
#endif
}

}  // namespace

QFont gui_font() {
    QStringList families;
    if (caption_font_added()) families << QStringLiteral("WenQuanYi Micro Hei UI");
    families << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC")
             << QStringLiteral("Droid Sans Fallback");
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(kFontPixelSize);
    return font;
}

}  // namespace beanpod::gui
