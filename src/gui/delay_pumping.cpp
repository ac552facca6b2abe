#include "delay_pumping.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>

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
    return amount > kLongest / length ? kLongest : amount * length;
}

bool delay_pumping(app::TaskRunner& tasks, long long amount, int unit) {
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return tasks.delay(amount, unit);
    const long long ms = delay_milliseconds(amount, unit);
    if (ms == 0) {
        QCoreApplication::processEvents();
        return true;
    }
    // Long waits are done in steps that fit QTimer's int interval.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (;;) {
        // Rounded up, so that the wait never ends short of its time.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        timer.start(static_cast<int>(std::min<long long>(left.count(), 24LL * 3600 * 1000)));
        loop.exec();
    }
    return true;
}

void after_delay(QObject* context, long long amount, int unit, std::function<void()> then) {
    const long long ms = delay_milliseconds(amount, unit);
    QTimer::singleShot(static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000)), context,
                       std::move(then));
}

}  // namespace beanpod::gui
