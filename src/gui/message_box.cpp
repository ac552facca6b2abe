/*
 * Shows OK boxes, address boxes and Yes/No questions through QMessageBox, or, while recording is
 * on, only logs them. Every public call first goes through record(); a real box appears only when
 * that returns false. The log, the recording switch and the pending answer sit in one process-wide
 * Recorder, read and written only under its mutex. An empty title becomes default_title() both on
 * screen and in the log.
 */
#include "message_box.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <mutex>
#include <optional>

namespace beanpod::gui {
namespace {

// One instance for the whole process; every field is touched only while mutex is held.
struct Recorder {
    std::mutex mutex;
    bool recording = false;
    std::optional<bool> next_answer;
    std::vector<MessageBox::Shown> shown;
};

// A function-local static, built on first use.
Recorder& recorder() {
    static Recorder instance;
    return instance;
}

QString title_or_default(const QString& title) {
    return title.isEmpty() ? MessageBox::default_title() : title;
}

// True when the box was recorded instead of shown; `answer` gets the answer.
bool record(const QString& text, const QString& title, bool question, bool& answer) {
    auto& r = recorder();
    std::lock_guard lock(r.mutex);
    if (!r.recording) return false;
    r.shown.push_back({text, title_or_default(title), question});
    if (question) {
        // The answer is taken once: after set_next_answer(true), the first question returns true
        // and a second one returns false unless a new answer is set.
        answer = r.next_answer.value_or(false);
        r.next_answer.reset();
    }
    return true;
}

}  // namespace

QString MessageBox::default_title() { return QStringLiteral("信息："); }

void MessageBox::show_message(QWidget* parent, const QString& text, const QString& title) {
    bool unused = false;
    if (record(text, title, false, unused)) return;
    QMessageBox::information(parent, title_or_default(title), text, QMessageBox::Ok);
}

void MessageBox::show_address(QWidget* parent, const QString& text, const QString& address,
                              const QString& title) {
    bool unused = false;
    // The log joins text and address with one newline, while the shown box puts a blank line
    // between them.
    if (record(text + QLatin1Char('\n') + address, title, false, unused)) return;
    QMessageBox box(QMessageBox::Information, title_or_default(title),
                    text + QStringLiteral("\n\n") + address, QMessageBox::Ok, parent);
    // Plain text, so an address that contains markup is shown as it is.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* copy = box.addButton(QStringLiteral("复制地址"), QMessageBox::ActionRole);
    box.exec();
    // The clipboard is set only when the copy button closed the box; OK leaves it untouched.
    if (box.clickedButton() == copy) QApplication::clipboard()->setText(address);
}

bool MessageBox::ask_yes_no(QWidget* parent, const QString& text, const QString& title) {
    bool answer = false;
    if (record(text, title, true, answer)) return answer;
    // Any result other than Yes returns false.
    return QMessageBox::question(parent, title_or_default(title), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// Switching recording off keeps the boxes already logged and any pending answer.
void MessageBox::set_recording(bool on) {
    std::lock_guard lock(recorder().mutex);
    recorder().recording = on;
}

void MessageBox::set_next_answer(bool yes) {
    std::lock_guard lock(recorder().mutex);
    recorder().next_answer = yes;
}

std::vector<MessageBox::Shown> MessageBox::shown() {
    std::lock_guard lock(recorder().mutex);
    return recorder().shown;
}

MessageBox::Shown MessageBox::last_shown() {
    std::lock_guard lock(recorder().mutex);
    // Gives an empty Shown (no text, no title, not a question) when nothing has been logged.
    return recorder().shown.empty() ? Shown{} : recorder().shown.back();
}

void MessageBox::clear_shown() {
    std::lock_guard lock(recorder().mutex);
    recorder().shown.clear();
    // Also drops a pending answer, so the next question answers No unless a new answer is set.
    recorder().next_answer.reset();
}

}  // namespace beanpod::gui
