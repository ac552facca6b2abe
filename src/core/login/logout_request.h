#pragma once
// JD's side of a logout.

#include "settings/settings.h"
#include "web/cookies.h"

namespace beanpod::login {

// GET the logout page with the session's cookies; JD's deletions ("=deleted")
// are merged into them. A failed request goes unnoticed: the local logout
// happens all the same.
void request_logout(const settings::Settings& settings, web::SessionCookies& cookies);

}  // namespace beanpod::login
