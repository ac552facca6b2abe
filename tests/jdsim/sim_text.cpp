/*
 * Text helpers for the simulator: percent-decoding and encoding, lookup of name=value pairs in
 * form bodies and Cookie headers, JSON string quoting, and random tokens. raw_pair() is the shared
 * lookup behind form and cookie reads, and form_field() decodes what it finds.
 */
#include "sim_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

namespace jdsim::sim_text {

std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only a % followed by two hex digits is decoded; any other % stays literal. With
        // plus_is_space, "a%2Bb+c" gives "a+b c", because a decoded plus is not turned into a
        // space.
        if (c == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
            continue;
        }
        out += (plus_is_space && c == '+') ? ' ' : c;
    }
    return out;
}

std::optional<std::string> raw_pair(std::string_view list, std::string_view name, char separator) {
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t end = list.find(separator, pos);
        if (end == std::string_view::npos) end = list.size();
        std::string_view item = list.substr(pos, end - pos);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        const std::size_t eq = item.find('=');
        if (item.substr(0, eq) == name)
            return std::string(eq == std::string_view::npos ? std::string_view{}
                                                            : item.substr(eq + 1));
        pos = end + 1;
    }
    return std::nullopt;
}

std::string raw_form_field(std::string_view body, std::string_view name) {
    return raw_pair(body, name, '&').value_or(std::string{});
}

std::string form_field(std::string_view body, std::string_view name) {
    return percent_decode(raw_form_field(body, name), true);
}

std::string percent_encode(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // Letters, digits, "-", "." and "_" pass through; every other byte becomes %XX in upper
        // case. For example, a space gives %20, and each UTF-8 byte is encoded on its own.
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

std::string cookie_value(std::string_view cookie_header, std::string_view name) {
    return raw_pair(cookie_header, name, ';').value_or(std::string{});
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
    // One engine per thread, seeded once, so threads never share generator state; the alphabet
    // must not be empty.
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

}  // namespace jdsim::sim_text
