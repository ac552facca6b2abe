#pragma once
// The task rule, once for every task button:
//  1. a task that needs a login refuses without one ("请先登陆京东账号"), also
//     while it runs;
//  2. pressed while its task runs: the idle caption comes back and the task
//     is asked to stop;
//  3. pressed while another task runs (or a stopped one still finishes its
//     item): the task's busy message;
//  4. a task that needs a login tests the session off the GUI thread; an
//     expired one gives "登陆信息已过期，请重新登陆" and the logout;
//  5. the running caption, the task's preparations, and the routine on its
//     own thread;
//  6. when the routine returns the runner clears task_running and the button
//     gets its idle caption back.
// Presses while the session is being tested are ignored, not queued.

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <functional>
#include "app/app_context.h"
#include "session_hooks.h"

class QThread;

namespace beanpod::gui {

struct TaskSetup {
    QString idle_caption;
    QString running_caption;
    bool needs_login = false;
    QString busy_text;
    QString busy_title;
    // GUI thread, after the busy test and before the session check.
    std::function<void()> before_session_check;
    // GUI thread, right before the routine starts (clearing the list and the like).
    std::function<void()> prepare;
    // The task itself, on its own thread.
    std::function<void()> routine;
};

// Busy messages of the tasks.
QString busy_text_default();   // "当前有任务正在进行，请停止后再继续"
QString busy_title_default();  // "信息框"
QString busy_text_report();    // "当前有任务进在进行，请先停止后再进行操作"
QString notice_title();        // "提示信息"

class TaskButton final : public QObject {
    Q_OBJECT
public:
    TaskButton(QPushButton* button, app::AppContext& context, SessionHooks& hooks, TaskSetup setup,
               QObject* parent = nullptr);
    ~TaskButton() override;

    QPushButton* button() const { return button_; }
    // Applies the rule, as a press of the button does.
    void press();
    bool checking_session() const { return checker_ != nullptr; }

private:
    void message(const QString& text, const QString& title);
    void after_session_check(bool valid);
    void start();

    QPointer<QPushButton> button_;
    app::AppContext& context_;
    SessionHooks& hooks_;
    TaskSetup setup_;
    QThread* checker_ = nullptr;
    // Which start the button's caption belongs to; an ending task writes the
    // idle caption only while no later start of this button has happened.
    int run_id_ = 0;
};

}  // namespace beanpod::gui
