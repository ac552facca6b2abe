/*
 * Turns an amount and unit into milliseconds, and waits for that long either on a task thread or
 * through a GUI timer.
 */
#include "delay_pumping.h"

#include <QTimer>
#include <algorithm>

namespace beanpod::gui {

long long delay_milliseconds(long long amount, int unit) {
    long long length = 1;
    switch (unit) {
        case 1:
            length = 1000;
            break;
        case 2:
            length = 60000;
            break;
        case 3:
            length = 3600000;
            break;
        default:
            break;
    }
    if (amount <= 0) return 0;
    constexpr long long kLongest = 365LL * 24 * 3600 * 1000;
    // Capped at one year; comparing with kLongest / length keeps amount * length from overflowing.
    // Example: 10 in unit 2 gives 600000, and an unknown unit such as 7 counts as milliseconds.
    return amount > kLongest / length ? kLongest : amount * length;
}

bool delay_pumping(app::TaskRunner& tasks, long long amount, int unit) {
    return tasks.delay(amount, unit);
}

void after_delay(QObject* context, long long amount, int unit, std::function<void()> then) {
    const long long ms = delay_milliseconds(amount, unit);
    // QTimer takes an int, so the wait is capped at one day, 86400000 ms.
    QTimer::singleShot(static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000)), context,
                       std::move(then));
}

}  // namespace beanpod::gui
