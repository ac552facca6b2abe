/*
 * Converts between the core's GBK text and QString, going through UTF-8 in both directions with
 * the text library's converters.
 */
#include "gbk_text.h"

#include "text/charset.h"

namespace beanpod::gui {

QString from_gbk(std::string_view text) {
    const Text utf8 = text::gbk_to_utf8(text::until_nul(text));
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

Text to_gbk(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return text::utf8_to_gbk(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace beanpod::gui
