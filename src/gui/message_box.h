#pragma once
// Message boxes of the system: OK boxes and Yes/No questions, on the GUI
// thread. A box without a title of its own carries "信息：".
//
// Test hook: in recording mode nothing is shown; every box is recorded and a
// question takes the answer set with set_next_answer (No when none is set).

#include <QString>
#include <vector>

class QWidget;

namespace beanpod::gui {

class MessageBox final {
public:
    struct Shown {
        QString text;
        QString title;
        bool question = false;
    };

    static QString default_title();
    static void show_message(QWidget* parent, const QString& text, const QString& title = {});
    static bool ask_yes_no(QWidget* parent, const QString& text, const QString& title = {});
    // A message about an address: the address on a line of its own, the
    // text selectable, and a button "复制地址" that puts the address on the
    // clipboard. Recorded as text + "\n" + address.
    static void show_address(QWidget* parent, const QString& text, const QString& address,
                             const QString& title = {});

    static void set_recording(bool on);
    static void set_next_answer(bool yes);
    static std::vector<Shown> shown();
    static Shown last_shown();  // empty when none
    // Forgets the recorded boxes and any answer not yet taken.
    static void clear_shown();
};

}  // namespace beanpod::gui
