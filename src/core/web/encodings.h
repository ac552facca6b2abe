#pragma once
// URL encoding, timestamps and random numbers for requests (the conversions
// between UTF-8 and GBK are in text/charset.h).

#include <cstdint>
#include "text/text.h"

namespace beanpod::web {

// Percent-encoding: with keep_plain, "-", ".", digits and ASCII letters stay
// as they are; every other byte becomes %XX (upper-case hex). With as_utf8 the
// bytes encoded are the UTF-8 form of the text, otherwise its GBK bytes.
Text url_encode(std::string_view text, bool keep_plain = false, bool as_utf8 = false);

// Unix time in milliseconds from the system clock: 13 digits (10 with
// ten_digits, the seconds).
Text timestamp_ms(bool ten_digits = false);

// Uniform over low..high inclusive; a high of 0 stands for 2147483647.
std::int64_t random_between(std::int64_t low, std::int64_t high);
// random_between as decimal text; parity 1 forces odd, 2 forces even (a value
// at high steps down, any other steps up).
Text random_number_text(std::int64_t low, std::int64_t high, int parity = 0);

}  // namespace beanpod::web
