#include "web/url.h"

#include <algorithm>
#include <climits>

namespace beanpod::web {

using text::gbk_contains;
using text::gbk_find;
using text::gbk_find_nocase;
using text::leading_integer;
using text::text_between;

ParsedUrl parse_url(std::string_view url) {
    url = text::until_nul(url);
    ParsedUrl parsed;
    const Text lower = text::ascii_lower(url);
    parsed.secure = lower.starts_with("https://");

    // Host and port, lower case: the text between the scheme marker and the
    // next "/" of the URL with a "/" appended (and "http://" put in front of
    // a URL that names no scheme).
    Text prepared = lower;
    if (prepared.empty() || prepared.back() != '/') prepared.push_back('/');
    std::string_view marker = "https://";
    if (!parsed.secure) {
        marker = "http://";
        if (!gbk_contains(prepared, marker)) prepared.insert(0, marker);
    }
    const Text host_and_port = text_between(prepared, marker, "/");
    parsed.host = host_and_port.substr(0, host_and_port.find(':'));
    const std::size_t last_colon = host_and_port.rfind(':');
    if (last_colon != Text::npos) {
        parsed.port = static_cast<int>(std::clamp<long long>(
            leading_integer(std::string_view(host_and_port).substr(last_colon + 1)), INT_MIN,
            INT_MAX));
    } else {
        parsed.port = lower.starts_with("https") ? 443 : 80;
    }

    // The path: from the first "/" after the host, looked for after the
    // scheme so that a host such as "s" or "tp" is not found inside
    // "https://" itself.
    std::size_t from = 0;
    if (parsed.secure) {
        from = 8;
    } else if (lower.starts_with("http://")) {
        from = 7;
    }
    std::size_t at = gbk_find_nocase(url, parsed.host, from);
    if (at == std::string_view::npos) at = from;
    const std::size_t slash = gbk_find(url, "/", at);
    parsed.path = slash == std::string_view::npos ? Text("/") : Text(url.substr(slash));
    return parsed;
}

Text url_host(std::string_view url) { return parse_url(url).host; }
int url_port(std::string_view url) { return parse_url(url).port; }
Text url_path(std::string_view url) { return parse_url(url).path; }

}  // namespace beanpod::web
