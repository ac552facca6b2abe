#pragma once
// Waiting while the window stays responsive.
//
// Units: 0 ms, 1 s, 2 min, 3 h. A task thread waits with delay_pumping, the
// task runner's interruptible wait (false when a stop cut it short). The GUI
// thread never waits: it asks for a continuation with after_delay, which a
// single-shot timer runs later while the window goes on painting and
// answering.

#include <QObject>
#include <functional>
#include "app/task_runner.h"

namespace beanpod::gui {

long long delay_milliseconds(long long amount, int unit);
// Task threads only.
bool delay_pumping(app::TaskRunner& tasks, long long amount, int unit = 0);
// Runs `then` on the GUI thread after the delay, unless `context` is gone by then.
void after_delay(QObject* context, long long amount, int unit, std::function<void()> then);

}  // namespace beanpod::gui
