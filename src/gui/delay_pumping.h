#pragma once
// Waiting while the window stays responsive.
//
// delay_pumping(amount, unit): units 0 ms, 1 s, 2 min, 3 h. On a task thread
// it is the task runner's interruptible wait (false when a stop cut it
// short). On the GUI thread it runs a local event loop until the time is up,
// so the window keeps painting and answering; prefer after_delay there, which
// needs no nested loop.

#include <QObject>
#include <functional>
#include "app/task_runner.h"

namespace beanpod::gui {

long long delay_milliseconds(long long amount, int unit);
bool delay_pumping(app::TaskRunner& tasks, long long amount, int unit = 0);
// Runs `then` on the GUI thread after the delay, unless `context` is gone by then.
void after_delay(QObject* context, long long amount, int unit, std::function<void()> then);

}  // namespace beanpod::gui
