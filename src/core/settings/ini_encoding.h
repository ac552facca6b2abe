#pragma once
// The encodings a settings file may arrive in. The program writes GBK; a
// user's editor may save the file as UTF-8 (with or without a byte order
// mark) or UTF-16 (with one). Such a file is read converted to GBK and
// written back in its own encoding, so the editor still opens it.

#include <string_view>
#include "text/text.h"

namespace beanpod::settings {

enum class IniEncoding { gbk, utf8, utf8_bom, utf16le, utf16be };

struct DecodedIni {
    Text text;  // GBK, without a byte order mark
    IniEncoding encoding = IniEncoding::gbk;
};

// Tells the encoding by the byte order mark; without one, text that holds
// non-ASCII bytes and is well-formed UTF-8 is UTF-8 (GBK text almost never
// is: its lead bytes are mostly not followed by UTF-8 continuation bytes),
// anything else GBK.
DecodedIni decode_ini(std::string_view bytes);
// GBK text in the given encoding, with its byte order mark.
Bytes encode_ini(std::string_view gbk_text, IniEncoding encoding);

}  // namespace beanpod::settings
