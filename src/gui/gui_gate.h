#pragma once
// Work that a task thread hands to the GUI thread and waits for: reading or
// writing the controls of its tab, showing a box. On the GUI thread itself
// the work runs at once. After close() (the window is going) nothing more is
// run and waiting tasks are let go with the fallback value, so a closing
// window never waits on a task that waits on the window.

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace beanpod::gui {

class GuiGate final : public QObject {
    Q_OBJECT
public:
    explicit GuiGate(QObject* parent = nullptr) : QObject(parent) {}

    void close();
    bool closed() const;

    template <typename T>
    T call(std::function<T()> work, T fallback = T{});
    // True when the work ran.
    bool run(std::function<void()> work);

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool closed_ = false;
};

template <typename T>
T GuiGate::call(std::function<T()> work, T fallback) {
    // Shared with the posted job: a task let go by close() may be gone when
    // a job that had already started finishes.
    auto result = std::make_shared<std::optional<T>>();
    auto job = [this, result, work = std::move(work)] {
        T value = work();
        std::lock_guard lock(mutex_);
        *result = std::move(value);
    };
    if (!run(std::move(job))) return fallback;
    std::lock_guard lock(mutex_);
    return result->has_value() ? **result : fallback;
}

}  // namespace beanpod::gui
