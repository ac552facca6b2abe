#pragma once
// A task's button in the window: app::TaskRule (the one start/stop rule, see
// app/task_rule.h) shown on a QPushButton. A press runs the rule; the session
// check, a request, runs on a worker thread while the window keeps answering,
// and its outcome comes back to the GUI thread. Presses while it runs are
// ignored. The captions the rule gives are shown on the button, also the idle
// caption that a run's end sends from the task thread.

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "app/app_context.h"
#include "app/task_rule.h"

class QThread;

namespace beanpod::gui {

class TaskButton final : public QObject {
    Q_OBJECT
public:
    // `hooks` (usually the window's session hooks, filled in by the login
    // panel) and `context` must outlive the button.
    TaskButton(QPushButton* button, app::AppContext& context, const app::SessionHooks& hooks,
               app::TaskPlan plan, QObject* parent = nullptr);
    ~TaskButton() override;

    QPushButton* button() const { return button_; }
    // Applies the rule, as a press of the button does.
    void press();
    bool checking_session() const { return checker_ != nullptr; }
    // Whether the session check in hand (if any) has ended by `deadline`.
    bool check_ends_by(QDeadlineTimer deadline) const;
    const app::TaskRule& rule() const { return *rule_; }

private:
    QPointer<QPushButton> button_;
    std::unique_ptr<app::TaskRule> rule_;
    QThread* checker_ = nullptr;
};

}  // namespace beanpod::gui
