#pragma once
// A page body as GBK text, converted from the character set that the page
// declares in a meta tag within its first 1024 characters.

#include <string_view>
#include "text/text.h"

namespace beanpod::web {

// The charset name of the first "<meta ... charset=NAME" in the first 1024
// characters (letter case ignored, on one line); empty when none.
Text declared_charset(std::string_view body);

// The body as GBK text: taken as it is (up to its first NUL) when it declares
// no charset, gbk or gb2312, or a charset that iconv does not know; otherwise
// converted, with "?" for what has no GBK form.
Text page_text_as_gbk(std::string_view body);

}  // namespace beanpod::web
