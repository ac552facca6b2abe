#pragma once
// The request header blocks of the two request operations, composed from the
// caller's extra header lines and the defaults, in the order they go out.

#include <string_view>
#include "text/text.h"

namespace beanpod::web {

inline constexpr std::string_view kWebRequestAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Method number clamped to 0..7 and its verb.
int clamp_method(int method);
std::string_view method_verb(int method);

// The agent of a WebRequest: the caller's User-Agent value, else the default.
Text request_agent(std::string_view extra_headers);

// WebRequest's block: lines joined by "\r\n", none after the last.
Text web_request_header_block(std::string_view extra_headers, int method, std::string_view url,
                              std::string_view cookie_text);

// WebRequestWinHttp's block: every line ended by "\r\n".
Text winhttp_header_block(std::string_view extra_headers, int method, std::string_view cookie_text);

// Calls visit(line) for each non-empty line of a block, split at "\r\n", in
// place; nothing from a NUL on goes out.
template <typename Visit>
void for_each_header_line(std::string_view block, Visit&& visit) {
    block = text::until_nul(block);
    while (!block.empty()) {
        const std::size_t end = block.find("\r\n");
        const std::string_view line = block.substr(0, end);
        if (!line.empty()) visit(line);
        if (end == std::string_view::npos) break;
        block.remove_prefix(end + 2);
    }
}

}  // namespace beanpod::web
