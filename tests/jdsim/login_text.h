#pragma once
// Small text helpers of jdsim's login and QR services.

#include <string>

namespace jdsim::login_text {

// A field of an x-www-form-urlencoded body, percent-decoded ("+" is a space);
// bytes come back as sent (GBK stays GBK).
std::string form_field(const std::string& body, const std::string& name);
// Percent-decoding of a query or form value.
std::string percent_decode(const std::string& text, bool plus_is_space);
// Every byte other than letters, digits, "-", "." and "_" as %XX.
std::string percent_encode(const std::string& bytes);
// A cookie's value in a "Cookie:" header text; empty when absent.
std::string cookie_value(const std::string& cookie_header, const std::string& name);
// A JSON string literal (with its quotes) of UTF-8 text.
std::string json_string(const std::string& text);
// `length` random characters of [0-9a-z].
std::string random_token(std::size_t length);
// `length` random decimal digits.
std::string random_digits(std::size_t length);

}  // namespace jdsim::login_text
