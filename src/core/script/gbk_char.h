#pragma once
// Byte classes of GBK double-byte characters, for readers that step through
// text by characters. A trail byte may be "\\" (0x5C) or another ASCII byte of
// 0x40-0x7E, so a lone byte test would misread the second half of a character.

#include <cstddef>
#include <string_view>

namespace beanpod::script {

constexpr bool is_gbk_lead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
constexpr bool is_gbk_trail(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// Length of the character at `at`: 2 for a lead byte followed by a trail
// byte, otherwise 1 (a lone lead byte counts as a character of its own).
constexpr std::size_t gbk_char_length(std::string_view text, std::size_t at) {
    return at + 1 < text.size() && is_gbk_lead(static_cast<unsigned char>(text[at])) &&
                   is_gbk_trail(static_cast<unsigned char>(text[at + 1]))
               ? 2
               : 1;
}

}  // namespace beanpod::script
