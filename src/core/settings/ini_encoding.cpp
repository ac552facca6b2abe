/*
 * Tells which encoding a settings file uses and converts it to and from GBK text. decode_ini
 * checks the byte order marks first, then tries UTF-8 detection, and records the encoding it
 * found. encode_ini writes the text back in that encoding, with its mark. UTF-16 is converted
 * through iconv by way of UTF-8, since the GBK conversions used here work on UTF-8.
 */
#include "settings/ini_encoding.h"

#include <iconv.h>
#include <algorithm>
#include <cerrno>
#include "text/charset.h"

namespace beanpod::settings {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Converts between UTF-8 and UTF-16; a sequence that does not convert
// becomes the replacement (one input unit skipped).
std::string convert(std::string_view input, const char* to, const char* from, std::size_t unit,
                    std::string_view replacement) {
    const iconv_t cd = ::iconv_open(to, from);
    // If iconv cannot open the pair of encodings, the result is empty, so the whole file reads or
    // writes as empty.
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out;
    out.reserve(input.size() * 2);
    char buffer[4096];
    char* in = const_cast<char*>(input.data());  // iconv's interface is not const-correct
    std::size_t in_left = input.size();
    while (in_left > 0) {
        char* dst = buffer;
        std::size_t dst_left = sizeof buffer;
        const std::size_t rc = ::iconv(cd, &in, &in_left, &dst, &dst_left);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        // E2BIG only means the buffer filled up: its output is already appended, and the loop
        // calls iconv again with the remaining input.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL (a cut sequence at the end): skip one unit.
            const std::size_t skip = std::min(unit, in_left);
            in += skip;
            in_left -= skip;
            out += replacement;
        }
    }
    ::iconv_close(cd);
    return out;
}

bool has_high_bytes(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

}  // namespace

DecodedIni decode_ini(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Bom)) {
        return {text::utf8_to_gbk(bytes.substr(kUtf8Bom.size())), IniEncoding::utf8_bom};
    }
    if (bytes.starts_with(kUtf16LeBom)) {
        // The two-byte mark is dropped before conversion; each UTF-16 unit that fails to convert
        // skips two bytes and becomes "?".
        return {text::utf8_to_gbk(convert(bytes.substr(2), "UTF-8", "UTF-16LE", 2, "?")),
                IniEncoding::utf16le};
    }
    if (bytes.starts_with(kUtf16BeBom)) {
        return {text::utf8_to_gbk(convert(bytes.substr(2), "UTF-8", "UTF-16BE", 2, "?")),
                IniEncoding::utf16be};
    }
    // Pure ASCII is reported as GBK, so a file with no byte of 0x80 or above is written back
    // unchanged, byte for byte.
    if (has_high_bytes(bytes) && text::is_valid_utf8(bytes)) {
        return {text::utf8_to_gbk(bytes), IniEncoding::utf8};
    }
    return {Text(bytes), IniEncoding::gbk};
}

Bytes encode_ini(std::string_view gbk_text, IniEncoding encoding) {
    switch (encoding) {
        case IniEncoding::gbk:
            return Bytes(gbk_text);
        case IniEncoding::utf8:
            return text::gbk_to_utf8(gbk_text);
        case IniEncoding::utf8_bom:
            return Bytes(kUtf8Bom) + text::gbk_to_utf8(gbk_text);
        case IniEncoding::utf16le:
            // Each unconvertible UTF-8 byte is replaced by a "?" in UTF-16 of the matching byte
            // order, so the output stays in whole two-byte units.
            return Bytes(kUtf16LeBom) + convert(text::gbk_to_utf8(gbk_text), "UTF-16LE", "UTF-8", 1,
                                                std::string_view("?\0", 2));
        case IniEncoding::utf16be:
            return Bytes(kUtf16BeBom) + convert(text::gbk_to_utf8(gbk_text), "UTF-16BE", "UTF-8", 1,
                                                std::string_view("\0?", 2));
    }
    // Reached only for a value outside the enumeration; such a value falls back to plain GBK.
    return Bytes(gbk_text);
}

}  // namespace beanpod::settings
