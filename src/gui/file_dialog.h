#pragma once
// The file-open dialog ("通用对话框1"). It opens in the folder of the last
// file chosen (kept through set_folder_memory, in the settings), or in the
// home folder, never in whatever folder the program was started from.
// Test hook: in recording mode no dialog opens; the next call returns the
// name set with set_next_file_name (empty, as a cancelled dialog, when none
// is set), and a name returned counts as chosen.

#include <QString>
#include <functional>

class QWidget;

namespace beanpod::gui {

class FileDialog final {
public:
    static QString open_file_name(QWidget* parent, const QString& caption,
                                  const QString& filter = {});

    // Where the last folder is read from and written to; unset: nowhere.
    static void set_folder_memory(std::function<QString()> read,
                                  std::function<void(const QString&)> write);
    // The folder the next dialog opens in.
    static QString start_folder();

    static void set_recording(bool on);
    static void set_next_file_name(const QString& name);
};

}  // namespace beanpod::gui
