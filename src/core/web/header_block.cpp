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

Text web_request_header_block(std::string_view extra_headers, int method, std::string_view url,
                              std::string_view cookie_text) {
    Text block(extra_headers);
    if (block.empty()) {
        block = "Accept: */*";
    } else if (!text::gbk_contains(block, "Accept:")) {
        block += "\r\nAccept: */*";
    }
    if (!text::gbk_contains(block, "Referer:")) {
        block += "\r\nReferer: ";
        block += url;
    }
    if (!text::gbk_contains(block, "Accept-Language:")) block += "\r\nAccept-Language: zh-cn";
    if (clamp_method(method) == 1 && !text::gbk_contains(block, "Content-Type:"))
        block += "\r\nContent-Type: application/x-www-form-urlencoded";
    if (!cookie_text.empty()) {
        // A cookie text that holds "Cookie:" is a whole header line already.
        block += text::gbk_contains(cookie_text, "Cookie:") ? "\r\n" : "\r\nCookie: ";
        block += cookie_text;
    }
    return block;
}

Text winhttp_header_block(std::string_view extra_headers, int method,
                          std::string_view cookie_text) {
    Text block;
    if (!extra_headers.empty()) {
        block = extra_headers;
        block += "\r\n";
    }
    // The searches end with a space on purpose: "Accept:x" is not taken for
    // an Accept line, and the default goes in as well.
    if (!text::gbk_contains_nocase(block, "User-Agent: "))
        block +=
            "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; "
            "Trident/5.0)\r\n";
    if (!text::gbk_contains_nocase(block, "Accept: "))
        block += "Accept: text/html, application/xhtml+xml, */*\r\n";
    if (!text::gbk_contains_nocase(block, "Accept-Encoding: "))
        block += "Accept-Encoding: gbk, GB2312\r\n";
    if (!text::gbk_contains_nocase(block, "Accept-Language: "))
        block += "Accept-Language: zh-cn\r\n";
    if (clamp_method(method) == 1 && !text::gbk_contains(block, "Content-Type:"))
        block += "Content-Type: application/x-www-form-urlencoded\r\n";
    if (!text::gbk_contains_nocase(block, "Cache-Control: "))
        block += "Cache-Control: no-cache\r\n";
    if (!cookie_text.empty() && !text::gbk_contains_nocase(block, "Cookie: ")) {
        block += "Cookie: ";
        block += cookie_text;
        block += "\r\n";
    }
    return block;
}

std::vector<Text> header_lines(std::string_view block) {
    std::vector<Text> lines;
    for (Text& line : text::split(block, "\r\n")) {
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace beanpod::web
