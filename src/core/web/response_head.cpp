#include "web/response_head.h"

#include <algorithm>

namespace beanpod::web {

namespace {

// Whether "set-cookie" appears in the head in any letter case at any byte:
// looked for from its hyphen, which has no case. Most replies set no cookie,
// and for them the head is not walked by characters at all.
bool may_set_cookie(std::string_view head) {
    for (std::size_t hyphen = head.find('-', 3); hyphen != std::string_view::npos;
         hyphen = head.find('-', hyphen + 1)) {
        if (text::ascii_iequals(head.substr(hyphen - 3, 10), "set-cookie")) return true;
    }
    return false;
}

}  // namespace

Text normalise_set_cookie(std::string_view head) {
    if (!may_set_cookie(head)) return Text(text::until_nul(head));
    return text::gbk_replace_all_nocase(head, "Set-Cookie", "Set-Cookie");
}

Text harvest_cookies(std::string_view head) {
    return harvest_normalised_cookies(normalise_set_cookie(head));
}

Text harvest_normalised_cookies(std::string_view normal) {
    Text harvest;
    // Most responses set no cookie: no need to cut them into lines.
    if (!text::gbk_contains(normal, "Set-Cookie")) return harvest;
    for (const Text& line : text::split(normal, "\r\n")) {
        if (!text::gbk_contains(line, "Set-Cookie")) continue;
        Text item = text::gbk_contains(line, ";")
                        ? text::trim(text::text_between(line, "Set-Cookie:", ";"))
                        : text::trim(text::gbk_replace_all(line, "Set-Cookie:", ""));
        if (harvest.size() + item.size() + 2 > kMaxHarvestBytes + 2) continue;
        // A control byte has no place in a cookie, and a lone CR in one
        // would travel in every later Cookie line: such a cookie is refused,
        // as browsers refuse it.
        if (std::any_of(item.begin(), item.end(), [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return (byte < 0x20 && byte != '\t') || byte == 0x7F;
            }))
            continue;
        harvest += item;
        harvest += "; ";
    }
    if (harvest.size() >= 2) harvest.resize(harvest.size() - 2);
    return harvest;
}

Text location_of(std::string_view head) {
    // Walked line by line in place: every WinHttp reply goes through here.
    std::string_view location;
    bool found = false;
    while (!head.empty()) {
        const std::size_t end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        if (line.size() >= 10 && text::ascii_iequals(line.substr(0, 10), "location: ")) {
            location = line.substr(10);
            found = true;
        }
        if (end == std::string_view::npos) break;
        head.remove_prefix(end + 2);
    }
    return found ? Text(location) : Text();
}

Text status_text_of(std::string_view head) {
    std::string_view first = head.substr(0, head.find("\r\n"));
    // "HTTP/1.1 200 OK": the text from the tenth character on.
    return first.size() > 9 ? Text(first.substr(9)) : Text();
}

}  // namespace beanpod::web
