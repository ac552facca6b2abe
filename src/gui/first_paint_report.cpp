#include "first_paint_report.h"

#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace beanpod::gui {

namespace {

// Watches every event until the first paint of a window; the time is taken
// once that event is handled, so the painted frame has been handed to the
// display server.
class FirstPaintWatcher final : public QObject {
public:
    explicit FirstPaintWatcher(std::string path) : path_(std::move(path)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint) {
            const auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && widget->isWindow()) {
                seen_ = true;
                QTimer::singleShot(0, this, [this] { write_and_finish(); });
            }
        }
        return false;
    }

private:
    void write_and_finish() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
        if (FILE* out = std::fopen(path_.c_str(), "a")) {
            std::fprintf(out, "first_paint_ns %lld\n", ns);
            std::fclose(out);
        }
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
    }

    std::string path_;
    bool seen_ = false;
};

}  // namespace

void report_first_paint_if_asked() {
    const char* path = std::getenv("BEANPOD_REPORT_FIRST_PAINT");
    if (path == nullptr || *path == '\0' || QCoreApplication::instance() == nullptr) return;
    QCoreApplication::instance()->installEventFilter(new FirstPaintWatcher(path));
}

}  // namespace beanpod::gui
