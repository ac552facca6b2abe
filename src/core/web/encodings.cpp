/*
 * Percent-encodes request text, builds millisecond timestamps and draws random numbers.
 * random_number_text builds on random_between, which draws from a per-thread 64-bit Mersenne
 * engine.
 */
#include "web/encodings.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <utility>

#include "text/charset.h"

namespace beanpod::web {

namespace {

// Each thread seeds its own engine once, so draws need no lock.
thread_local std::mt19937_64 random_engine{std::random_device{}()};

}  // namespace

Text url_encode(std::string_view text, bool keep_plain, bool as_utf8) {
    text = text::until_nul(text);
    if (text.empty()) return {};
    const Text bytes = as_utf8 ? text::gbk_to_utf8(text) : Text(text);
    static constexpr char kHex[] = "0123456789ABCDEF";
    Text out;
    // At most every byte becomes three characters.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = c == '-' || c == '.' || (c >= '0' && c <= '9') ||
                           (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (keep_plain && plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

Text timestamp_ms(bool ten_digits) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // The milliseconds always add three digits: 5042 ms gives "5" then "042".
    const long long millis = ms % 1000;
    Text text = std::to_string(ms / 1000);
    text.push_back(static_cast<char>('0' + millis / 100));
    text.push_back(static_cast<char>('0' + millis / 10 % 10));
    text.push_back(static_cast<char>('0' + millis % 10));
    const std::size_t digits = ten_digits ? 10 : 13;
    // With ten_digits the first ten characters, the seconds, are kept; a shorter text is padded
    // with zeros.
    if (ten_digits && text.size() > digits) text.resize(digits);
    while (text.size() < digits) text.push_back('0');
    return text;
}

std::int64_t random_between(std::int64_t low, std::int64_t high) {
    if (high == 0) high = 2147483647;
    // The zero is replaced before the swap, so (5, 0) draws from 5..2147483647.
    if (low > high) std::swap(low, high);
    std::uniform_int_distribution<std::int64_t> pick(low, high);
    return pick(random_engine);
}

Text random_number_text(std::int64_t low, std::int64_t high, int parity) {
    // Replaced here too, as the step below compares against the real upper bound.
    if (high == 0) high = 2147483647;
    std::int64_t v = random_between(low, high);
    const bool odd = (v % 2) != 0;
    if ((parity == 1 && !odd) || (parity == 2 && odd)) {
        // For low 1, high 10 and parity 1, a drawn 10 becomes 9.
        v = v == std::max(low, high) ? v - 1 : v + 1;
    }
    return std::to_string(v);
}

}  // namespace beanpod::web
