/*
 * Converts the Notifier's GBK texts to QString on the calling thread, then shows each box through
 * the window's gate, so a task thread blocks until its box is answered; a question left unanswered
 * because the gate closed reads as No.
 */
#include "gui_notifier.h"

#include <QThread>

#include "gbk_text.h"
#include "message_box.h"
#include "open_in_browser.h"

namespace beanpod::gui {

GuiNotifier::GuiNotifier(QObject* parent) : QObject(parent), gate_(this) {}

void GuiNotifier::set_parent_window(QWidget* window) { window_ = window; }

void GuiNotifier::message(const Text& text, const Text& title) {
    const QString q_text = from_gbk(text);
    const QString q_title = from_gbk(title);
    gate_.run([this, q_text, q_title] { MessageBox::show_message(window_, q_text, q_title); });
}

bool GuiNotifier::ask_yes_no(const Text& text, const Text& title) {
    const QString q_text = from_gbk(text);
    const QString q_title = from_gbk(title);
    // Unanswered because the window went: No.
    return gate_.call<bool>(
        [this, q_text, q_title] { return MessageBox::ask_yes_no(window_, q_text, q_title); },
        false);
}

void GuiNotifier::open_url(const Text& url) {
    const QString address = from_gbk(url);
    if (QThread::currentThread() == thread()) {
        open_in_browser(address);
        return;
    }
    // Off the GUI thread, the browser is opened by a posted job, and the caller does not wait for
    // it.
    QMetaObject::invokeMethod(
        this, [address] { open_in_browser(address); }, Qt::QueuedConnection);
}

}  // namespace beanpod::gui
