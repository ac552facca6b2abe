/*
 * Checks an "A-B" argument by splitting at the first dash. Both sides must be non-empty, digits
 * only and at most six digits each. `low` and `high` are set only on success, and no check is made
 * that A is at most B.
 */
#include "number_range.h"

namespace beanpod::cli {

bool split_number_range(std::string_view text, Text& low, Text& high) {
    const auto dash = text.find('-');
    // A second dash, as in "1-2-3", stays in the high part and is then rejected by the digit
    // check.
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == text.size()) return false;
    const std::string_view a = text.substr(0, dash), b = text.substr(dash + 1);
    for (const std::string_view part : {a, b}) {
        if (part.size() > 6) return false;
        for (const char c : part)
            if (c < '0' || c > '9') return false;
    }
    low = Text(a);
    high = Text(b);
    return true;
}

}  // namespace beanpod::cli
