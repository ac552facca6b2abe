#include "gui_gate.h"

namespace beanpod::gui {

void GuiGate::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

bool GuiGate::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool GuiGate::run(std::function<void()> work) {
    if (closed()) return false;
    if (QThread::currentThread() == thread()) {
        work();
        return true;
    }
    struct State {
        bool done = false;
    };
    auto state = std::make_shared<State>();
    // Not a blocking queued call: the task waits on our own condition, which
    // close() ends even when the GUI thread never gets to the job.
    QMetaObject::invokeMethod(
        this,
        [this, state, work = std::move(work)] {
            if (closed()) return;
            work();
            {
                std::lock_guard lock(mutex_);
                state->done = true;
            }
            wake_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return state->done || closed_; });
    return state->done;
}

}  // namespace beanpod::gui
