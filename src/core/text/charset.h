#pragma once
// Conversions between UTF-8 and GBK (glibc iconv): JD's pages, the settings
// file and the terminal speak UTF-8, the program's texts are GBK.

#include <string_view>

#include "text/text.h"

namespace beanpod::text {

// UTF-8 bytes to GBK text. Malformed sequences and characters without a GBK
// form become "?"; a NUL in the input ends the text.
Text utf8_to_gbk(std::string_view bytes);
// GBK text to UTF-8 (the whole text; invalid GBK sequences become "?").
Text gbk_to_utf8(std::string_view text);

}  // namespace beanpod::text
