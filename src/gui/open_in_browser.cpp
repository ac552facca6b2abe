#include "open_in_browser.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <mutex>

#include "message_box.h"

namespace beanpod::gui {
namespace {

struct Recorder {
    std::mutex mutex;
    bool recording = false;
    bool browser_present = true;
    QStringList opened;
};

Recorder& recorder() {
    static Recorder instance;
    return instance;
}

// Without a browser the address must still reach the user: shown, to be
// copied into a browser by hand.
void show_unopened(const QString& url) {
    MessageBox::show_address(QApplication::activeWindow(),
                             QStringLiteral("无法打开浏览器，请复制下面的地址到浏览器中打开："),
                             url, QStringLiteral("提示信息"));
}

}  // namespace

void open_in_browser(const QString& url) {
    {
        std::unique_lock lock(recorder().mutex);
        if (recorder().recording) {
            recorder().opened << url;
            const bool opened = recorder().browser_present;
            lock.unlock();
            if (!opened) show_unopened(url);
            return;
        }
    }
    // Only web addresses: a reply could otherwise make us open a local file or program.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        return;
    if (!QDesktopServices::openUrl(address)) show_unopened(url);
}

void record_browser_opens(bool on, bool browser_present) {
    std::lock_guard lock(recorder().mutex);
    recorder().recording = on;
    recorder().browser_present = browser_present;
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
