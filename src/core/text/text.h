#pragma once
// Text handling for GBK (code page 936) byte strings.
//
// GBK trail bytes overlap ASCII (0x40-0x7E), so a byte-wise find can match in
// the middle of a double-byte character. Every search here steps by
// characters: a match never starts on a trail byte.

#include <string>
#include <string_view>
#include <vector>

namespace beanpod {

// GBK text, ended by its first NUL for every operation defined on text.
using Text = std::string;
// A byte string with its own length (reply bodies, pictures).
using Bytes = std::string;

namespace text {

// The full-width space of GBK: bytes A1 A1.
inline constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

// Byte classes of GBK double-byte characters. A trail byte may be "\\"
// (0x5C) or another ASCII byte of 0x40-0x7E, so a lone byte test would misread
// the second half of a character.
constexpr bool is_gbk_lead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
constexpr bool is_gbk_trail(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// Length of the character at byte `pos`: 2 for a lead byte (81-FE) followed
// by a trail byte (40-FE except 7F), otherwise 1; a lone lead byte counts as
// a character of its own. For readers that walk GBK text by characters.
constexpr std::size_t gbk_char_length(std::string_view text, std::size_t pos) {
    return pos + 1 < text.size() && is_gbk_lead(static_cast<unsigned char>(text[pos])) &&
                   is_gbk_trail(static_cast<unsigned char>(text[pos + 1]))
               ? 2
               : 1;
}

// Whether the text ends inside a double-byte character (its last character is
// a lone lead byte).
bool ends_in_lead_byte(std::string_view text);

// The text up to its first NUL byte.
std::string_view until_nul(std::string_view text);

// Byte offset of the first occurrence of needle at or after `from` that starts
// on a character boundary; npos when none. An empty needle is found at `from`.
// `from` must itself be a character boundary.
std::size_t gbk_find(std::string_view text, std::string_view needle, std::size_t from = 0);
// As gbk_find, letter case of ASCII letters ignored.
std::size_t gbk_find_nocase(std::string_view text, std::string_view needle, std::size_t from = 0);
bool gbk_contains(std::string_view text, std::string_view needle);
bool gbk_contains_nocase(std::string_view text, std::string_view needle);
// Replaces every occurrence (character-aligned, exact case).
Text gbk_replace_all(std::string_view text, std::string_view from, std::string_view to);
// Replaces every occurrence of `from`, letter case ignored, by `to`.
Text gbk_replace_all_nocase(std::string_view text, std::string_view from, std::string_view to);

// Text between the first `left` and the next `right` after it; empty when
// either is missing. "#引号" in a marker stands for a double quote.
Text text_between(std::string_view text, std::string_view left, std::string_view right);

// Removes ASCII spaces and full-width spaces from both ends (not tabs or line breaks).
Text trim(std::string_view text);
// Removes every ASCII space and full-width space.
Text remove_spaces(std::string_view text);
// Empty text gives no items; a trailing separator gives no empty last item;
// two separators in a row give an empty item.
std::vector<Text> split(std::string_view text, std::string_view separator);

// ASCII letters lowered; GBK double-byte characters untouched.
Text ascii_lower(std::string_view text);
// Equal when ASCII letter case is ignored (other bytes compared exactly).
bool ascii_iequals(std::string_view a, std::string_view b);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// Length of the well-formed UTF-8 character at byte `pos`; 0 when the bytes
// there begin none. `prefix`, when given, receives the length of its longest
// well-formed beginning (at least 1): what a decoder replaces by one
// replacement character.
std::size_t utf8_char_length(std::string_view bytes, std::size_t pos,
                             std::size_t* prefix = nullptr);
// Whole number at the start of the text (C atoi: leading white space, sign,
// digits); 0 when there is none. Saturates instead of overflowing.
long long leading_integer(std::string_view text);

}  // namespace text
}  // namespace beanpod
