#include "task_button.h"

#include <QCoreApplication>
#include <QThread>

#include "gbk_text.h"

namespace beanpod::gui {

QString busy_text_default() { return QStringLiteral("当前有任务正在进行，请停止后再继续"); }
QString busy_title_default() { return QStringLiteral("信息框"); }
QString busy_text_report() { return QStringLiteral("当前有任务进在进行，请先停止后再进行操作"); }
QString notice_title() { return QStringLiteral("提示信息"); }

TaskButton::TaskButton(QPushButton* button, app::AppContext& context, SessionHooks& hooks,
                       TaskSetup setup, QObject* parent)
    : QObject(parent ? parent : button),
      button_(button),
      context_(context),
      hooks_(hooks),
      setup_(std::move(setup)) {
    if (setup_.busy_text.isEmpty()) setup_.busy_text = busy_text_default();
    if (setup_.busy_title.isEmpty()) setup_.busy_title = busy_title_default();
    connect(button, &QPushButton::clicked, this, &TaskButton::press);
}

TaskButton::~TaskButton() {
    // The check is one request with its own time-outs.
    if (checker_) {
        checker_->wait();
        delete checker_;
    }
}

void TaskButton::message(const QString& text, const QString& title) {
    context_.notifier.message(to_gbk(text), to_gbk(title));
}

void TaskButton::press() {
    if (!button_ || checker_) return;
    if (setup_.needs_login && !context_.session.logged_in) {
        message(QStringLiteral("请先登陆京东账号"), notice_title());
        return;
    }
    if (button_->text() != setup_.idle_caption) {
        button_->setText(setup_.idle_caption);
        context_.tasks.request_stop();
        return;
    }
    if (context_.session.task_running || context_.tasks.busy()) {
        message(setup_.busy_text, setup_.busy_title);
        return;
    }
    if (setup_.before_session_check) setup_.before_session_check();
    if (!setup_.needs_login || !hooks_.session_valid) {
        start();
        return;
    }
    // The check is a request: it runs off the GUI thread, and the window keeps answering.
    auto check = hooks_.session_valid;
    auto valid = std::make_shared<bool>(false);
    checker_ = QThread::create([check, valid] { *valid = check(); });
    connect(checker_, &QThread::finished, this, [this, valid] {
        checker_->wait();
        delete checker_;
        checker_ = nullptr;
        after_session_check(*valid);
    });
    checker_->start();
}

void TaskButton::after_session_check(bool valid) {
    if (!button_) return;
    if (!valid) {
        message(QStringLiteral("登陆信息已过期，请重新登陆"), notice_title());
        if (hooks_.logout) hooks_.logout();
        return;
    }
    start();
}

void TaskButton::start() {
    if (context_.session.task_running || context_.tasks.busy()) {
        message(setup_.busy_text, setup_.busy_title);
        return;
    }
    button_->setText(setup_.running_caption);
    if (setup_.prepare) setup_.prepare();
    const int run = ++run_id_;
    QPointer<TaskButton> self(this);
    auto routine = setup_.routine;
    const bool started = context_.tasks.start_task_thread([self, run, routine] {
        if (routine) routine();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, run] {
                if (self && self->button_ && self->run_id_ == run)
                    self->button_->setText(self->setup_.idle_caption);
            },
            Qt::QueuedConnection);
    });
    if (!started) {
        button_->setText(setup_.idle_caption);
        message(setup_.busy_text, setup_.busy_title);
    }
}

}  // namespace beanpod::gui
