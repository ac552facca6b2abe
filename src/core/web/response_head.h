#pragma once
// Reading the final response's raw header block: the Set-Cookie spelling,
// the cookie harvest, the Location target and the status text.

#include <string_view>
#include "text/text.h"

namespace beanpod::web {

// Every "Set-Cookie" in any letter case spelled "Set-Cookie".
Text normalise_set_cookie(std::string_view head);

// At most this much of one reply's cookies is harvested: items that would
// take the harvest past it are dropped, so a reply that floods Set-Cookie
// lines cannot swell the session's cookie text.
inline constexpr std::size_t kMaxHarvestBytes = 8 * 1024;

// The name=value items of the Set-Cookie lines, in header order, joined by
// "; " (attributes dropped, repeated names kept), up to kMaxHarvestBytes.
Text harvest_cookies(std::string_view head);
// The same for a head that normalise_set_cookie has been through already.
Text harvest_normalised_cookies(std::string_view normalised_head);

// The value of the last "Location: " line (name in any letter case).
Text location_of(std::string_view head);

// The status line after the HTTP version ("200 OK").
Text status_text_of(std::string_view head);

}  // namespace beanpod::web
