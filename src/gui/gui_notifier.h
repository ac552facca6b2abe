#pragma once
// The GUI's Notifier: message boxes and questions shown on the GUI thread.
// Called on the GUI thread it shows the box at once; called from a task
// thread it hands the box to the GUI thread and blocks only that task until
// the box is dismissed. After close() nothing more is shown and waiting
// tasks are let go (a message counts as dismissed, a question as No), so a
// closing window never waits on a task that waits on the window.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include "app/notifier.h"
#include "gui_gate.h"

namespace beanpod::gui {

class GuiNotifier final : public QObject, public app::Notifier {
    Q_OBJECT
public:
    explicit GuiNotifier(QObject* parent = nullptr);

    // The window that owns the boxes.
    void set_parent_window(QWidget* window);
    void close() { gate_.close(); }
    bool closed() const { return gate_.closed(); }
    // The window's one gate for task threads; closed together with the boxes.
    GuiGate& gate() { return gate_; }

    void message(const Text& text, const Text& title) override;
    bool ask_yes_no(const Text& text, const Text& title) override;
    void open_url(const Text& url) override;

private:
    QPointer<QWidget> window_;
    GuiGate gate_;
};

}  // namespace beanpod::gui
