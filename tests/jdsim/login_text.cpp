/*
 * Text helpers for the simulated login services: percent-decoding and percent-encoding, taking one
 * field from a form body or one cookie from a Cookie header, quoting text as a JSON string, and
 * making random tokens. Every function works on bytes, so GBK or UTF-8 input comes back in its own
 * encoding. The only state is the per-thread random engine.
 */
#include "login_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

namespace jdsim::login_text {

std::string percent_decode(const std::string& text, bool plus_is_space) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A '%' needs two characters after it. A short or non-hex escape, such as "%G1" or a
        // trailing "%4", is copied as it stands.
        if (c == '%' && i + 2 < text.size()) {
            const std::string hex = text.substr(i + 1, 2);
            if (std::isxdigit(static_cast<unsigned char>(hex[0])) &&
                std::isxdigit(static_cast<unsigned char>(hex[1]))) {
                const long value = std::strtol(hex.c_str(), nullptr, 16);
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        // Only a literal '+' becomes a space. With plus_is_space, "a%2Bb+c" gives "a+b c", because
        // the encoded plus is decoded above and skips this line.
        out += (plus_is_space && c == '+') ? ' ' : c;
    }
    return out;
}

std::string form_field(const std::string& body, const std::string& name) {
    std::size_t pos = 0;
    // Using '<=' lets an empty body or a trailing '&' yield one empty item. After the last item,
    // pos reaches size()+1, which ends the loop.
    while (pos <= body.size()) {
        std::size_t end = body.find('&', pos);
        if (end == std::string::npos) end = body.size();
        const std::string item = body.substr(pos, end - pos);
        const std::size_t eq = item.find('=');
        // The name is compared undecoded, and the first match wins. An item without '=' is matched
        // on its whole text and gives an empty value. For example, "a=1&b=x%20y" with name "b"
        // gives "x y".
        if (item.substr(0, eq) == name)
            return eq == std::string::npos ? std::string()
                                           : percent_decode(item.substr(eq + 1), true);
        pos = end + 1;
    }
    return {};
}

std::string percent_encode(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // A space becomes "%20", never '+'. '~' is encoded too, and the hex digits are uppercase.
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string cookie_value(const std::string& cookie_header, const std::string& name) {
    std::size_t pos = 0;
    while (pos < cookie_header.size()) {
        std::size_t end = cookie_header.find(';', pos);
        if (end == std::string::npos) end = cookie_header.size();
        std::string item = cookie_header.substr(pos, end - pos);
        const std::size_t first = item.find_first_not_of(' ');
        // Only leading spaces are dropped, so "a=1; b=2" finds b as "2". Trailing spaces stay in
        // the value.
        item = first == std::string::npos ? std::string() : item.substr(first);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos && item.substr(0, eq) == name) return item.substr(eq + 1);
        pos = end + 1;
    }
    return {};
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\u%04x", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

namespace {

std::string random_from(std::string_view alphabet, std::size_t length) {
    // The engine is seeded once per thread, so concurrent server threads never share one.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += alphabet[pick(engine)];
    return out;
}

}  // namespace

std::string random_token(std::size_t length) {
    return random_from("0123456789abcdefghijklmnopqrstuvwxyz", length);
}

std::string random_digits(std::size_t length) { return random_from("0123456789", length); }

}  // namespace jdsim::login_text
