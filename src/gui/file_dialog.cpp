#include "file_dialog.h"

#include <QFileDialog>
#include <mutex>
#include <optional>

namespace beanpod::gui {
namespace {

struct Hook {
    std::mutex mutex;
    bool recording = false;
    std::optional<QString> next;
};

Hook& hook() {
    static Hook instance;
    return instance;
}

}  // namespace

QString FileDialog::open_file_name(QWidget* parent, const QString& caption, const QString& filter) {
    {
        std::lock_guard lock(hook().mutex);
        if (hook().recording || hook().next) {
            QString name = hook().next.value_or(QString());
            hook().next.reset();
            return name;
        }
    }
    QFileDialog dialog(parent, caption);
    dialog.setObjectName(QStringLiteral("通用对话框1"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!filter.isEmpty()) dialog.setNameFilter(filter);
    // A filter entry reads as its label alone, without the patterns behind it.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
}

void FileDialog::set_recording(bool on) {
    std::lock_guard lock(hook().mutex);
    hook().recording = on;
}

void FileDialog::set_next_file_name(const QString& name) {
    std::lock_guard lock(hook().mutex);
    hook().next = name;
}

}  // namespace beanpod::gui
