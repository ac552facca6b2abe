/*
 * Opens a file-open dialog in a remembered folder and records the chosen file's folder, with a
 * path that returns a preset name instead of opening the dialog. Shared state lives in one Hook,
 * guarded by its mutex. Callbacks are copied out under the lock and called after it is released.
 */
#include "file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <mutex>
#include <optional>

namespace beanpod::gui {
namespace {

struct Hook {
    std::mutex mutex;
    bool recording = false;
    std::optional<QString> next;
    std::function<QString()> read_folder;
    std::function<void(const QString&)> write_folder;
};

Hook& hook() {
    static Hook instance;
    return instance;
}

// Called without the lock held, because write may reach back into set_folder_memory and std::mutex
// is not recursive. An empty name, as from a cancel, records nothing.
void remember_folder_of(const QString& file) {
    if (file.isEmpty()) return;
    std::function<void(const QString&)> write;
    {
        std::lock_guard lock(hook().mutex);
        write = hook().write_folder;
    }
    if (write) write(QFileInfo(file).absolutePath());
}

}  // namespace

void FileDialog::set_folder_memory(std::function<QString()> read,
                                   std::function<void(const QString&)> write) {
    std::lock_guard lock(hook().mutex);
    hook().read_folder = std::move(read);
    hook().write_folder = std::move(write);
}

QString FileDialog::start_folder() {
    std::function<QString()> read;
    {
        std::lock_guard lock(hook().mutex);
        read = hook().read_folder;
    }
    const QString last = read ? read() : QString();
    // A stored folder that is empty or no longer a directory falls back to the home folder.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    return QDir::homePath();
}

QString FileDialog::open_file_name(QWidget* parent, const QString& caption, const QString& filter) {
    {
        std::unique_lock lock(hook().mutex);
        // A name set with set_next_file_name is used once, even outside recording. In recording
        // mode with none set, the result is empty, like a cancel.
        if (hook().recording || hook().next) {
            QString name = hook().next.value_or(QString());
            hook().next.reset();
            lock.unlock();
            remember_folder_of(name);
            return name;
        }
    }
    QFileDialog dialog(parent, caption, start_folder());
    dialog.setObjectName(QStringLiteral("通用对话框1"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!filter.isEmpty()) dialog.setNameFilter(filter);
    // A filter entry reads as its label alone, without the patterns behind it.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (dialog.exec() != QDialog::Accepted) return {};
    // value(0) gives an empty name when nothing is selected, which remember_folder_of ignores.
    const QString name = dialog.selectedFiles().value(0);
    remember_folder_of(name);
    return name;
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
