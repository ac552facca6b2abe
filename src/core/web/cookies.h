#pragma once
// Cookie texts ("a=1; b=2") and the session's shared cookie text.

#include <mutex>
#include "text/text.h"

namespace beanpod::web {

// The most a merge lets a cookie text grow to. A merged text past it keeps
// every item whose name the old text had (their values updated) and, in
// order, as many of the new names as fit; the rest are dropped. An old text
// already past the bound is not cut.
inline constexpr std::size_t kMaxCookieTextBytes = 16 * 1024;

// Merges the cookies of `fresh` into `old` by the system's merge rule and
// returns the merged text; `old` is rewritten with it.
Text merge_cookies(Text& old, std::string_view fresh);
// The same for a caller's own text of new cookies, which is written back
// without its spaces, as the merge reads it.
Text merge_cookies(Text& old, Text& fresh);

// The session's cookie text, shared by the GUI thread and the running task.
// Every merge is one read-modify-write under the lock, so two requests that
// finish at the same time never lose each other's cookies.
class SessionCookies final {
public:
    SessionCookies() = default;
    explicit SessionCookies(Text initial) : text_(std::move(initial)) {}

    Text get() const;
    void set(Text text);
    // merge_cookies(current, fresh) under the lock; returns the merged text.
    Text merge(std::string_view fresh);

private:
    mutable std::mutex mutex_;
    Text text_;
};

}  // namespace beanpod::web
