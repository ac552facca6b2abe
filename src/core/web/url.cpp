#include "web/url.h"

#include <algorithm>
#include <climits>

namespace beanpod::web {

using text::gbk_contains;
using text::gbk_find;
using text::gbk_find_nocase;
using text::leading_integer;
using text::text_between;

namespace {

bool is_ascii(std::string_view text) {
    unsigned char any = 0;
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// Host and port text (lowercased) into `parsed`: the host before the first
// ":", the port after the last one.
void split_host_and_port(std::string_view host_and_port, bool https_default, ParsedUrl& parsed) {
    parsed.host = host_and_port.substr(0, host_and_port.find(':'));
    const std::size_t last_colon = host_and_port.rfind(':');
    if (last_colon != std::string_view::npos) {
        parsed.port = static_cast<int>(std::clamp<long long>(
            leading_integer(host_and_port.substr(last_colon + 1)), INT_MIN, INT_MAX));
    } else {
        parsed.port = https_default ? 443 : 80;
    }
}

// Every request's URL takes this way: plain ASCII with its scheme in front,
// where a character walk and a byte scan agree, so the host is the text up
// to the first "/" after the scheme and the path everything from there.
bool parse_plain_url(std::string_view url, ParsedUrl& parsed) {
    std::size_t start = 0;
    if (starts_with_nocase(url, "https://")) {
        parsed.secure = true;
        start = 8;
    } else if (starts_with_nocase(url, "http://")) {
        start = 7;
    } else {
        return false;
    }
    if (!is_ascii(url)) return false;
    const std::size_t slash = url.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? url.size() : slash;
    split_host_and_port(text::ascii_lower(url.substr(start, end - start)), parsed.secure, parsed);
    parsed.path = slash == std::string_view::npos ? Text("/") : Text(url.substr(slash));
    return true;
}

}  // namespace

ParsedUrl parse_url(std::string_view url) {
    url = text::until_nul(url);
    ParsedUrl parsed;
    if (parse_plain_url(url, parsed)) return parsed;
    // Any other text (no scheme, GBK bytes): host and path found by GBK
    // character, as in the rest of the text layer.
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
    split_host_and_port(text_between(prepared, marker, "/"), lower.starts_with("https"), parsed);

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

Text endpoint_base(std::string_view endpoint) {
    if (starts_with_nocase(endpoint, "https://") || starts_with_nocase(endpoint, "http://"))
        return Text(endpoint);
    return "https://" + Text(endpoint);
}

Text endpoint_host(std::string_view endpoint) {
    if (starts_with_nocase(endpoint, "https://")) return Text(endpoint.substr(8));
    if (starts_with_nocase(endpoint, "http://")) return Text(endpoint.substr(7));
    return Text(endpoint);
}

}  // namespace beanpod::web
