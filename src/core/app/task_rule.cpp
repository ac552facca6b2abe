#include "app/task_rule.h"

#include <mutex>

#include "app/app_context.h"

namespace beanpod::app {

struct TaskRule::Shared {
    std::mutex mutex;
    TaskRule::CaptionSink caption;
    Text idle_caption;
    bool running = false;
    // Which start the caption belongs to: a run that ends gives the idle
    // caption back only while no later start of this task has happened.
    int run_id = 0;

    void show(const Text& text) {
        if (caption) caption(text);
    }
};

TaskRule::TaskRule(AppContext& context, const SessionHooks& hooks, TaskPlan plan,
                   CaptionSink caption)
    : context_(context),
      hooks_(hooks),
      plan_(std::move(plan)),
      shared_(std::make_shared<Shared>()) {
    if (plan_.busy_text.empty()) plan_.busy_text = task_texts::kBusy;
    if (plan_.busy_title.empty()) plan_.busy_title = task_texts::kBusyTitle;
    shared_->caption = std::move(caption);
    shared_->idle_caption = plan_.idle_caption;
}

TaskRule::~TaskRule() {
    // A run still going must no longer reach the caption's owner.
    std::lock_guard lock(shared_->mutex);
    shared_->caption = nullptr;
}

bool TaskRule::running() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
}

void TaskRule::message(std::string_view text, std::string_view title) const {
    context_.notifier.message(Text(text), Text(title));
}

TaskRule::Step TaskRule::press() {
    if (checking_) return Step::Done;
    if (plan_.needs_login && !context_.session.logged_in.load()) {
        message(task_texts::kLoginFirst, task_texts::kNoticeTitle);
        return Step::Done;
    }
    {
        std::unique_lock lock(shared_->mutex);
        if (shared_->running) {
            shared_->running = false;
            ++shared_->run_id;  // the run's end no longer owns the caption
            shared_->show(plan_.idle_caption);
            lock.unlock();
            context_.tasks.request_stop();
            return Step::Done;
        }
    }
    // Busy is the runner's alone: the keep-going flag is clear both when
    // nothing runs and when a stopped task still finishes its item.
    if (context_.tasks.busy()) {
        message(plan_.busy_text, plan_.busy_title);
        return Step::Done;
    }
    if (plan_.before_session_check) plan_.before_session_check();
    if (!plan_.needs_login || !hooks_.check_session) {
        start();
        return Step::Done;
    }
    checking_ = true;
    return Step::CheckSession;
}

SessionCheck TaskRule::check_session() const {
    return hooks_.check_session ? hooks_.check_session() : SessionCheck::Valid;
}

void TaskRule::finish_press(SessionCheck outcome) {
    checking_ = false;
    switch (outcome) {
        case SessionCheck::Valid:
            start();
            break;
        case SessionCheck::Expired:
            message(task_texts::kSessionExpired, task_texts::kNoticeTitle);
            if (hooks_.logout) hooks_.logout();
            break;
        case SessionCheck::NoReply:
            // Only the network failed: the login and its cookies stay.
            message(task_texts::kNetworkFailed, task_texts::kNoticeTitle);
            break;
    }
}

void TaskRule::press_and_check() {
    if (press() == Step::CheckSession) finish_press(check_session());
}

void TaskRule::start() {
    if (context_.tasks.busy()) {
        message(plan_.busy_text, plan_.busy_title);
        return;
    }
    int run = 0;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->running = true;
        run = ++shared_->run_id;
        shared_->show(plan_.running_caption);
    }
    if (plan_.prepare) plan_.prepare();
    const bool started = context_.tasks.start_task_thread(
        [shared = shared_, run, routine = plan_.routine, ended = plan_.ended] {
            const RunEnd end = routine ? routine() : RunEnd{};
            {
                std::lock_guard lock(shared->mutex);
                if (shared->run_id == run) {
                    shared->running = false;
                    shared->show(shared->idle_caption);
                }
            }
            if (ended) ended(end);
        });
    if (!started) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->running = false;
            ++shared_->run_id;
            shared_->show(plan_.idle_caption);
        }
        message(plan_.busy_text, plan_.busy_title);
    }
}

}  // namespace beanpod::app
