#pragma once
// "A-B" on the command line (a pause of A to B seconds, a price range): two
// whole numbers of at most six digits joined by a dash.

#include <string_view>

#include "text/text.h"

namespace beanpod::cli {

// False when `text` is not of that form; otherwise the two numbers as written.
bool split_number_range(std::string_view text, Text& low, Text& high);

}  // namespace beanpod::cli
