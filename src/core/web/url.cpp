#include "web/url.h"

#include <algorithm>
#include <climits>

#include "text/text.h"

namespace beanpod::web {

using text::ascii_lower;
using text::gbk_contains;
using text::gbk_find;
using text::gbk_find_nocase;
using text::leading_integer;
using text::text_between;
using text::until_nul;

namespace {

// Host and port of a URL as the request operations see it, lower case.
Text url_host_and_port(std::string_view url) {
    Text prepared = ascii_lower(url);
    if (prepared.empty() || prepared.back() != '/') prepared.push_back('/');
    std::string_view marker = "https://";
    if (prepared.rfind("https://", 0) != 0) {
        marker = "http://";
        if (!gbk_contains(prepared, marker)) prepared.insert(0, marker);
    }
    return text_between(prepared, marker, "/");
}

}  // namespace

Text url_host(std::string_view url) {
    Text host = url_host_and_port(url);
    const std::size_t colon = host.find(':');
    if (colon != Text::npos) host.resize(colon);
    return host;
}

int url_port(std::string_view url) {
    const Text host = url_host_and_port(url);
    const std::size_t colon = host.rfind(':');
    if (colon != Text::npos) {
        return static_cast<int>(std::clamp<long long>(
            leading_integer(std::string_view(host).substr(colon + 1)), INT_MIN, INT_MAX));
    }
    return ascii_lower(url).rfind("https", 0) == 0 ? 443 : 80;
}

Text url_path(std::string_view url) {
    url = until_nul(url);
    const Text host = url_host(url);
    // Look for the host after the scheme, so that a host such as "s" or "tp"
    // is not found inside "https://" itself.
    const Text lowered = ascii_lower(url.substr(0, 8));
    std::size_t from = 0;
    if (lowered.rfind("https://", 0) == 0) {
        from = 8;
    } else if (lowered.rfind("http://", 0) == 0) {
        from = 7;
    }
    std::size_t at = gbk_find_nocase(url, host, from);
    if (at == std::string_view::npos) at = from;
    const std::size_t slash = gbk_find(url, "/", at);
    if (slash == std::string_view::npos) return "/";
    return Text(url.substr(slash));
}

}  // namespace beanpod::web
