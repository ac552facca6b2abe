#include "open_in_browser.h"

#include <QDesktopServices>
#include <QUrl>
#include <mutex>

namespace beanpod::gui {
namespace {

struct Recorder {
    std::mutex mutex;
    bool recording = false;
    QStringList opened;
};

Recorder& recorder() {
    static Recorder instance;
    return instance;
}

}  // namespace

void open_in_browser(const QString& url) {
    {
        std::lock_guard lock(recorder().mutex);
        if (recorder().recording) {
            recorder().opened << url;
            return;
        }
    }
    // Only web addresses: a reply could otherwise make us open a local file or program.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        return;
    QDesktopServices::openUrl(address);
}

void record_browser_opens(bool on) {
    std::lock_guard lock(recorder().mutex);
    recorder().recording = on;
}

QStringList opened_urls() {
    std::lock_guard lock(recorder().mutex);
    return recorder().opened;
}

void clear_opened_urls() {
    std::lock_guard lock(recorder().mutex);
    recorder().opened.clear();
}

}  // namespace beanpod::gui
