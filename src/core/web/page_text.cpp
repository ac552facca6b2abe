#include "web/page_text.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "text/charset.h"

namespace beanpod::web {
namespace {

// Byte mode, as the script area's RegexObj runs: caseless and multi-line, and
// line breaks limited to CR, LF and CRLF. NEWLINE_ANY would also break at
// 0x85, which is a GBK lead byte.
const pcre2_code* charset_pattern() {
    static pcre2_code* code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
        static constexpr char pattern[] = R"(<meta.+?charset=[^\w]?([-\w]+))";
        pcre2_code* compiled =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_CASELESS | PCRE2_MULTILINE, &error, &offset, context);
        pcre2_compile_context_free(context);
        return compiled;
    }();
    return code;
}

// The whole body decoded from `charset` into UTF-8; an undecodable byte
// becomes "?". Empty optional-like flag through `known` when iconv has no
// such charset.
Text decode_to_utf8(std::string_view bytes, const Text& charset, bool& known) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    known = cd != reinterpret_cast<iconv_t>(-1);
    if (!known) return {};
    Text out;
    out.reserve(bytes.size() * 2);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* dst = buffer;
        std::size_t dst_left = sizeof buffer;
        std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (rc != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or a sequence cut off at the end: one "?" per bad byte.
        out += '?';
        ++in;
        --in_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    iconv_close(cd);
    return out;
}

// The charset that a text without NULs declares.
Text charset_in(std::string_view head) {
    const pcre2_code* code = charset_pattern();
    if (!code) return {};
    // The first 1024 characters of the text: a double-byte character counts
    // once. 1024 bytes hold at most 1024 characters, and when none of the
    // first 1024 bytes is a lead byte they are exactly 1024 characters.
    if (head.size() > 1024) {
        unsigned char high = 0;
        for (std::size_t i = 0; i < 1024; ++i) high |= static_cast<unsigned char>(head[i]);
        std::size_t end = 1024;
        if (high & 0x80) {
            end = 0;
            for (int chars = 0; chars < 1024 && end < head.size(); ++chars)
                end += text::gbk_char_length(head, end);
        }
        head = head.substr(0, end);
    }
    // One match block per thread, made on first use.
    thread_local std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
    if (!match) return {};
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(head.data()), head.size(), 0, 0,
                         match.get(), nullptr);
    if (rc < 2) return {};
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    return Text(head.substr(ovector[2], ovector[3] - ovector[2]));
}

}  // namespace

Text declared_charset(std::string_view body) { return charset_in(text::until_nul(body)); }

Text page_text_as_gbk(std::string_view body) {
    // The body is scanned for a NUL once, and copied once at most: the text
    // as it is, or its conversion.
    const std::string_view text = text::until_nul(body);
    const Text charset = text::ascii_lower(charset_in(text));
    if (charset.empty() || charset == "gbk" || charset == "gb2312") return Text(text);
    if (charset == "utf-8" || charset == "utf8") return text::utf8_to_gbk(body);
    bool known = false;
    Text utf8 = decode_to_utf8(body, charset, known);
    if (!known) return Text(text);
    return text::utf8_to_gbk(utf8);
}

}  // namespace beanpod::web
