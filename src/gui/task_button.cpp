/*
 * Puts an app::TaskRule on a QPushButton: a click calls press, which asks the rule what to do.
 * When the rule answers CheckSession, the check runs on its own QThread, and its outcome goes to
 * finish_press on the GUI thread once that thread has finished. While checker_ is non-null,
 * further presses are ignored. The rule's captions reach the button through `show`, which queues
 * them when they come from another thread.
 */
#include "task_button.h"

#include <QCoreApplication>
#include <QThread>

#include "gbk_text.h"

namespace beanpod::gui {

TaskButton::TaskButton(QPushButton* button, app::AppContext& context,
                       const app::SessionHooks& hooks, app::TaskPlan plan, QObject* parent)
    : QObject(parent ? parent : button), button_(button) {
    QPointer<QPushButton> target(button);
    auto show = [target](const Text& caption) {
        const QString text = from_gbk(caption);
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            if (target) target->setText(text);
            return;
        }
        // A run's end, on the task thread: the button is the GUI thread's.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, text] {
                if (target) target->setText(text);
            },
            Qt::QueuedConnection);
    };
    rule_ = std::make_unique<app::TaskRule>(context, hooks, std::move(plan), std::move(show));
    connect(button, &QPushButton::clicked, this, &TaskButton::press);
}

TaskButton::~TaskButton() {
    // The check is one request with its own time-outs.
    if (checker_) {
        // Disconnecting first keeps the finished slot from running on an object that is being
        // destroyed.
        checker_->disconnect(this);
        checker_->wait();
        delete checker_;
    }
}

bool TaskButton::check_ends_by(QDeadlineTimer deadline) const {
    return !checker_ || checker_->wait(deadline);
}

void TaskButton::press() {
    if (!button_ || checker_) return;
    if (rule_->press() != app::TaskRule::Step::CheckSession) return;
    // NoReply stays the outcome unless the check writes another one; the thread and the slot share
    // it.
    auto outcome = std::make_shared<app::SessionCheck>(app::SessionCheck::NoReply);
    checker_ = QThread::create([rule = rule_.get(), outcome] { *outcome = rule->check_session(); });
    connect(checker_, &QThread::finished, this, [this, outcome] {
        // The thread is joined before it is deleted.
        checker_->wait();
        delete checker_;
        checker_ = nullptr;
        // If the button is already gone, the outcome is dropped.
        if (button_) rule_->finish_press(*outcome);
    });
    checker_->start();
}

}  // namespace beanpod::gui
