/*
 * Reads or merges cookies through whichever source the reference holds, preferring the session's
 * shared cookies over a plain text.
 */
#include "web/web_request.h"

namespace beanpod::web {

Text CookieRef::read() const {
    if (session_) return session_->get();
    if (text_) return *text_;
    return {};
}

Text CookieRef::merge(std::string_view fresh) const {
    if (session_) return session_->merge(fresh);
    if (text_) return merge_cookies(*text_, fresh);
    return Text(fresh);
}

}  // namespace beanpod::web
