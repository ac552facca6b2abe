#pragma once
// The file-open dialog ("通用对话框1"). Test hook: in recording mode no dialog
// opens; the next call returns the name set with set_next_file_name (empty,
// as a cancelled dialog, when none is set).

#include <QString>

class QWidget;

namespace beanpod::gui {

class FileDialog final {
public:
    static QString open_file_name(QWidget* parent, const QString& caption,
                                  const QString& filter = {});

    static void set_recording(bool on);
    static void set_next_file_name(const QString& name);
};

}  // namespace beanpod::gui
