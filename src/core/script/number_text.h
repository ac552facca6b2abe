#pragma once
// The two ways a number becomes text. Both are independent of the C locale
// (the GUI sets one from the environment, which may use "," as the decimal
// point).

#include "text/text.h"

namespace beanpod::script {

// At most 13 significant digits without trailing zeros, as C's "%.13g":
// 1526285832, 12.5, 0.3 for 0.1 + 0.2, 1.234567890123e+13. Non-finite values
// as JavaScript writes them: "Infinity", "-Infinity", "NaN".
Text number_text(double value);

// JavaScript's Number-to-String: the shortest digits that read back as the
// same double, exponent form from 1e21 and below 1e-6 ("1e+21", "1.5e-7").
// This is the form of JSON output and of array elements joined as text.
Text js_number_text(double value);

}  // namespace beanpod::script
