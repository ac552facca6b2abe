#include "web/header_block.h"

#include <array>

namespace beanpod::web {

int clamp_method(int method) { return (method < 0 || method > 7) ? 0 : method; }

std::string_view method_verb(int method) {
    static constexpr std::array<std::string_view, 8> verbs = {
        "GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    return verbs[static_cast<std::size_t>(clamp_method(method))];
}

Text request_agent(std::string_view extra_headers) {
    if (!text::gbk_contains_nocase(extra_headers, "User-Agent:")) return Text(kWebRequestAgent);
    Text agent =
        text::trim(text::text_between(Text(extra_headers) + "\r\n", "User-Agent:", "\r\n"));
    if (agent.empty()) {
        // The header is there in another letter case: take the value of the
        // block's first line, which is where callers put it.
        std::size_t colon = text::gbk_find(extra_headers, ":");
        std::string_view first_line = extra_headers.substr(colon + 1);
        first_line = first_line.substr(0, first_line.find("\r\n"));
        agent = text::trim(first_line);
    }
    return agent;
}

namespace {

// The URL as a header value: a control byte (a line break above all, which
// would start a header line of its own) goes as "%" and two hex digits, as
// it does in the request line; every other byte as given.
void append_without_control_bytes(Text& block, std::string_view url) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            block += '%';
            block += hex[byte >> 4];
            block += hex[byte & 0x0F];
        } else {
            block += c;
        }
    }
}

}  // namespace

Text web_request_header_block(std::string_view extra_headers, int method, std::string_view url,
                              std::string_view cookie_text) {
    // Which defaults the caller's own lines hold: asked of those lines alone,
    // as the URL that goes into the Referer line may hold any of the names.
    const bool has_accept = text::gbk_contains(extra_headers, "Accept:");
    const bool has_referer = text::gbk_contains(extra_headers, "Referer:");
    const bool has_language = text::gbk_contains(extra_headers, "Accept-Language:");
    const bool has_content_type = text::gbk_contains(extra_headers, "Content-Type:");
    Text block(extra_headers);
    if (block.empty()) {
        block = "Accept: */*";
    } else if (!has_accept) {
        block += "\r\nAccept: */*";
    }
    if (!has_referer) {
        block += "\r\nReferer: ";
        append_without_control_bytes(block, url);
    }
    if (!has_language) block += "\r\nAccept-Language: zh-cn";
    if (clamp_method(method) == 1 && !has_content_type)
        block += "\r\nContent-Type: application/x-www-form-urlencoded";
    if (!cookie_text.empty()) {
        // A cookie text that holds "Cookie:" is a whole header line already.
        block += text::gbk_contains(cookie_text, "Cookie:") ? "\r\n" : "\r\nCookie: ";
        block += cookie_text;
    }
    return block;
}

namespace {

// Which of the names that WebRequestWinHttp supplies by default the caller's
// lines hold already: one walk over them by characters (up to a NUL, where
// the block that goes out ends), each name looked for where a character
// starts, as a search of the whole block would find it. None of the default
// lines holds any of these names, so what is appended never changes a verdict.
struct WinHttpNames {
    bool agent = false;
    bool accept = false;
    bool encoding = false;
    bool language = false;
    bool content_type = false;  // exact case, without the space
    bool cache = false;
    bool cookie = false;
};

WinHttpNames winhttp_names(std::string_view extra_headers) {
    WinHttpNames names;
    const std::string_view text = text::until_nul(extra_headers);
    const auto at = [&](std::size_t pos, std::string_view name) {
        return text::ascii_iequals(text.substr(pos, name.size()), name);
    };
    for (std::size_t pos = 0; pos < text.size(); pos += text::gbk_char_length(text, pos)) {
        switch (text[pos]) {
            case 'U':
            case 'u':
                names.agent = names.agent || at(pos, "user-agent: ");
                break;
            case 'A':
            case 'a':
                names.accept = names.accept || at(pos, "accept: ");
                names.encoding = names.encoding || at(pos, "accept-encoding: ");
                names.language = names.language || at(pos, "accept-language: ");
                break;
            case 'C':
            case 'c':
                names.content_type = names.content_type || text.substr(pos, 13) == "Content-Type:";
                names.cache = names.cache || at(pos, "cache-control: ");
                names.cookie = names.cookie || at(pos, "cookie: ");
                break;
            default:
                break;
        }
    }
    return names;
}

constexpr std::string_view kWinHttpAgent =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n";
constexpr std::string_view kWinHttpAccept = "Accept: text/html, application/xhtml+xml, */*\r\n";
constexpr std::string_view kWinHttpEncoding = "Accept-Encoding: gbk, GB2312\r\n";
constexpr std::string_view kWinHttpLanguage = "Accept-Language: zh-cn\r\n";
constexpr std::string_view kWinHttpContentType =
    "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr std::string_view kWinHttpCache = "Cache-Control: no-cache\r\n";

}  // namespace

Text winhttp_header_block(std::string_view extra_headers, int method,
                          std::string_view cookie_text) {
    // The searches end with a space on purpose: "Accept:x" is not taken for
    // an Accept line, and the default goes in as well.
    const WinHttpNames names = winhttp_names(extra_headers);
    Text block;
    block.reserve(extra_headers.size() + 2 + kWinHttpAgent.size() + kWinHttpAccept.size() +
                  kWinHttpEncoding.size() + kWinHttpLanguage.size() + kWinHttpContentType.size() +
                  kWinHttpCache.size() + 10 + cookie_text.size());
    if (!extra_headers.empty()) {
        block = extra_headers;
        block += "\r\n";
    }
    if (!names.agent) block += kWinHttpAgent;
    if (!names.accept) block += kWinHttpAccept;
    if (!names.encoding) block += kWinHttpEncoding;
    if (!names.language) block += kWinHttpLanguage;
    if (clamp_method(method) == 1 && !names.content_type) block += kWinHttpContentType;
    if (!names.cache) block += kWinHttpCache;
    if (!cookie_text.empty() && !names.cookie) {
        block += "Cookie: ";
        block += cookie_text;
        block += "\r\n";
    }
    return block;
}

}  // namespace beanpod::web
