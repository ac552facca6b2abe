#pragma once
// MD5 digest (RFC 1321) as the maker's service expects it in a sign.

#include <string_view>
#include "text/text.h"

namespace beanpod::service {

// The 32 lowercase hexadecimal digits of the MD5 of the bytes.
Text md5_hex(std::string_view bytes);

}  // namespace beanpod::service
