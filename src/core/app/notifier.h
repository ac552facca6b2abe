#pragma once
// Messages and questions to the user. The GUI shows message boxes; tests and
// a command line answer with plain values. Called from any thread: a task's
// message blocks that task until it is dismissed, never the GUI.

#include "text/text.h"

namespace beanpod::app {

class Notifier {
public:
    virtual ~Notifier() = default;
    // A message box with an OK button. An empty title means the default "信息：".
    virtual void message(const Text& text, const Text& title) = 0;
    // A Yes/No box; true for Yes.
    virtual bool ask_yes_no(const Text& text, const Text& title) = 0;
    // Opens an address in the user's browser.
    virtual void open_url(const Text& url) = 0;
};

}  // namespace beanpod::app
