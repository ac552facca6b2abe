/*
 * Loads Qt's Chinese translation of its standard texts and installs it in the running application,
 * reporting whether that worked.
 */
#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace beanpod::gui {

bool install_qt_translations() {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    // The window speaks Chinese whatever the system's locale is.
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace beanpod::gui
