#pragma once
// The request header blocks of the two request operations, composed from the
// caller's extra header lines and the defaults, in the order they go out.

#include <string_view>
#include <vector>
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

// The non-empty lines of a block, split at "\r\n".
std::vector<Text> header_lines(std::string_view block);

}  // namespace beanpod::web
