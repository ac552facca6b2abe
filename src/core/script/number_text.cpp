/*
 * Formats doubles as text with std::to_chars, so the C locale never changes the decimal point.
 * Both formatters send NaN and the infinities to non_finite_text. number_text uses to_chars'
 * general format with 13 significant digits. js_number_text takes the shortest round-trip digits
 * in scientific form and lays them out again by position.
 */
#include "script/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "text/text.h"

namespace beanpod::script {

namespace {

// The sign of an infinity comes from value < 0.
Text non_finite_text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    return value < 0 ? "-Infinity" : "Infinity";
}

}  // namespace

Text number_text(double value) {
    if (!std::isfinite(value)) {
        return non_finite_text(value);
    }
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
    return Text(buffer, result.ptr);
}

Text js_number_text(double value) {
    if (!std::isfinite(value)) {
        return non_finite_text(value);
    }
    // -0 compares equal to 0, so both return "0".
    if (value == 0) {
        return "0";  // also for -0, as JavaScript writes it
    }
    Text out;
    if (value < 0) {
        out += '-';
        value = -value;
    }
    // Shortest round-trip digits in the form d.ddde±x; then lay them out by
    // the ECMAScript rules, where n is the position of the decimal point.
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // Example: 1234.5 gives "1.2345e+03", so digits is "12345", k is 5, exponent is 3 and n is 4.
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::size_t e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at)) {
        if (c != '.') {
            digits += c;
        }
    }
    const int exponent = static_cast<int>(text::leading_integer(sci.substr(e_at + 1)));
    int k = static_cast<int>(digits.size());
    int n = exponent + 1;

    // An integer is padded with zeros, so 1e20 gives "1" and twenty zeros.
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        // The exponent is n - 1 and always carries a sign, as in 1e+21 or 1.5e-7.
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += (n - 1 >= 0) ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

}  // namespace beanpod::script
