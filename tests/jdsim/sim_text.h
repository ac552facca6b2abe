#pragma once
// Small text helpers of jdsim's services: form bodies, query strings,
// cookie headers, JSON strings and random tokens.

#include <optional>
#include <string>
#include <string_view>

namespace jdsim::sim_text {

// The value of `name` in "a=1&b=2" (or "a=1; b=2" with separator ';'), exactly
// as it stands; nothing when the name is absent. Spaces before a name are skipped.
std::optional<std::string> raw_pair(std::string_view list, std::string_view name, char separator);
// A field of an x-www-form-urlencoded body exactly as sent (still encoded).
std::string raw_form_field(std::string_view body, std::string_view name);
// A field of an x-www-form-urlencoded body, percent-decoded ("+" is a space);
// bytes come back as sent (GBK stays GBK).
std::string form_field(std::string_view body, std::string_view name);
// Percent-decoding of a query or form value.
std::string percent_decode(std::string_view text, bool plus_is_space);
// Every byte other than letters, digits, "-", "." and "_" as %XX.
std::string percent_encode(const std::string& bytes);
// A cookie's value in a "Cookie:" header text; empty when absent.
std::string cookie_value(std::string_view cookie_header, std::string_view name);
// A JSON string literal (with its quotes) of UTF-8 text.
std::string json_string(const std::string& text);
// `length` random characters of [0-9a-z].
std::string random_token(std::size_t length);
// `length` random decimal digits.
std::string random_digits(std::size_t length);

}  // namespace jdsim::sim_text
