/*
 * Searching, replacing, trimming, splitting and case-folding of GBK byte strings, each walking the
 * bytes character by character with gbk_char_length so that no match or cut begins on a trail
 * byte, plus UTF-8 validation and a saturating integer reader. Every operation on text first cuts
 * its inputs at the first NUL with until_nul. find_impl is the core: gbk_find, gbk_contains,
 * replace_impl, text_between and split all get their positions from it, so its boundary rule
 * decides all of them. utf8_char_length is also what the charset converter uses to decide how many
 * refused bytes become one "?".
 */
#include "text/text.h"

#include <algorithm>
#include <climits>

namespace beanpod::text {

namespace {

constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";  // "#引号"

std::size_t char_len(std::string_view text, std::size_t pos) { return gbk_char_length(text, pos); }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `needle` matches the text at the character boundary `pos`, walking
// the text by characters: a double-byte character is compared exactly and
// must lie wholly inside the match, so a match never ends inside a character
// and a trail byte that happens to be an ASCII letter is never case-folded.
bool matches_at(std::string_view text, std::size_t pos, std::string_view needle, bool nocase) {
    std::size_t k = 0;
    while (k < needle.size()) {
        if (pos >= text.size()) return false;
        const std::size_t len = char_len(text, pos);
        // A text character that would run past the needle's end fails the match: for a 3-byte
        // needle at k = 2 facing a double-byte character, 2 + 2 > 3, so a needle ending in a lone
        // lead byte never matches the first half of a character.
        if (k + len > needle.size()) return false;
        if (len == 1) {
            const char a = text[pos];
            const char b = needle[k];
            if (nocase ? lower_ascii(a) != lower_ascii(b) : a != b) return false;
        } else if (text[pos] != needle[k] || text[pos + 1] != needle[k + 1]) {
            return false;
        }
        pos += len;
        k += len;
    }
    return true;
}

std::size_t find_impl(std::string_view text, std::string_view needle, std::size_t from,
                      bool nocase) {
    text = until_nul(text);
    needle = until_nul(needle);
    // A start past the end finds nothing; `from == size` is still allowed, so an empty needle is
    // found at the very end.
    if (from > text.size()) return std::string_view::npos;
    if (needle.empty()) return from;
    if (!nocase) {
        // Let the library find byte candidates quickly; accept one only when
        // the character walk lands on it.
        std::size_t boundary = from;
        std::size_t candidate = text.find(needle, from);
        while (candidate != std::string_view::npos) {
            while (boundary < candidate) boundary += char_len(text, boundary);
            // Equal bytes at a boundary are not enough: the needle could end on a lead byte whose
            // text counterpart is the first half of a double-byte character, which matches_at
            // refuses.
            if (boundary == candidate && matches_at(text, candidate, needle, false))
                return candidate;
            // Searching again from candidate + 1, not from the candidate's end, keeps overlapping
            // candidates that a rejected one would otherwise hide.
            candidate = text.find(needle, candidate + 1);
        }
        return std::string_view::npos;
    }
    const char first = lower_ascii(needle.front());
    // `pos` advances by characters, so every position tried is a boundary; a double-byte lead byte
    // is outside A-Z and is compared unchanged against the needle's first byte.
    for (std::size_t pos = from; pos < text.size(); pos += char_len(text, pos)) {
        if (lower_ascii(text[pos]) == first && matches_at(text, pos, needle, true)) return pos;
    }
    return std::string_view::npos;
}

Text replace_impl(std::string_view text, std::string_view from, std::string_view to, bool nocase) {
    text = until_nul(text);
    from = until_nul(from);
    // An empty `from` would be found at `pos` again and again without moving, so the text is
    // returned unchanged instead.
    if (from.empty()) return Text(text);
    Text out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = find_impl(text, from, pos, nocase);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // `hit + from.size()` stays on a character boundary because matches_at accepts only whole
        // characters; matches do not overlap, so replacing "aa" in "aaa" gives the replacement
        // followed by "a".
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

// Length of a space character (ASCII space or full-width space) at `pos`; 0 when none.
std::size_t space_len(std::string_view text, std::size_t pos) {
    // `text[pos]` is read unchecked: both callers call this only with pos < size.
    if (text[pos] == ' ') return 1;
    if (char_len(text, pos) == 2 && text.substr(pos, 2) == kFullWidthSpace) return 2;
    return 0;
}

}  // namespace

// The walk must start at the beginning because a byte of 81-FE can also be a trail byte: a
// double-byte character alone gives false, the same character followed by one more lead byte gives
// true.
bool ends_in_lead_byte(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t len = gbk_char_length(text, pos);
        if (len == 1 && pos + 1 == text.size() &&
            is_gbk_lead(static_cast<unsigned char>(text[pos])))
            return true;
        pos += len;
    }
    return false;
}

std::string_view until_nul(std::string_view text) {
    const std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

std::size_t gbk_find(std::string_view text, std::string_view needle, std::size_t from) {
    return find_impl(text, needle, from, false);
}

std::size_t gbk_find_nocase(std::string_view text, std::string_view needle, std::size_t from) {
    return find_impl(text, needle, from, true);
}

bool gbk_contains(std::string_view text, std::string_view needle) {
    return gbk_find(text, needle) != std::string_view::npos;
}

bool gbk_contains_nocase(std::string_view text, std::string_view needle) {
    return gbk_find_nocase(text, needle) != std::string_view::npos;
}

Text gbk_replace_all(std::string_view text, std::string_view from, std::string_view to) {
    return replace_impl(text, from, to, false);
}

Text gbk_replace_all_nocase(std::string_view text, std::string_view from, std::string_view to) {
    return replace_impl(text, from, to, true);
}

// The right marker is searched only from the end of the left one. An empty left marker matches at
// 0, and an empty right marker is found at `start`, giving an empty result; when both markers are
// the quote marker, text x"y"z gives y.
Text text_between(std::string_view text, std::string_view left, std::string_view right) {
    text = until_nul(text);
    const Text l = gbk_replace_all(left, kQuoteMarker, "\"");
    const Text r = gbk_replace_all(right, kQuoteMarker, "\"");
    const std::size_t left_at = gbk_find(text, l);
    if (left_at == std::string_view::npos) return {};
    const std::size_t start = left_at + l.size();
    const std::size_t right_at = gbk_find(text, r, start);
    if (right_at == std::string_view::npos) return {};
    return Text(text.substr(start, right_at - start));
}

Text trim(std::string_view text) {
    text = until_nul(text);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t len = space_len(text, pos);
        if (len == 0) break;
        pos += len;
    }
    const std::size_t begin = pos;
    std::size_t end = begin;  // end of the last character that is not a space
    // Spaces inside the text are passed over without moving `end`, so they are kept while trailing
    // ones are dropped: " a b " gives "a b".
    while (pos < text.size()) {
        const std::size_t len = space_len(text, pos);
        if (len != 0) {
            pos += len;
        } else {
            pos += char_len(text, pos);
            end = pos;
        }
    }
    return Text(text.substr(begin, end - begin));
}

Text remove_spaces(std::string_view text) {
    text = until_nul(text);
    Text out;
    out.reserve(text.size());
    // Runs between spaces are copied whole; an ASCII space never sits inside
    // a double-byte character, a full-width one is found by the walk.
    std::size_t run = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            out.append(text.substr(run, pos - run));
            run = ++pos;
            continue;
        }
        const std::size_t len = char_len(text, pos);
        if (len == 2 && text.substr(pos, 2) == kFullWidthSpace) {
            out.append(text.substr(run, pos - run));
            pos += 2;
            run = pos;
            continue;
        }
        pos += len;
    }
    out.append(text.substr(run));
    return out;
}

// Separators are found character-aligned by gbk_find. "a,,b" gives "a", "", "b"; ",a" gives "",
// "a"; "a," gives only "a"; a text of just "," gives one empty item.
std::vector<Text> split(std::string_view text, std::string_view separator) {
    text = until_nul(text);
    separator = until_nul(separator);
    std::vector<Text> items;
    if (text.empty()) return items;
    if (separator.empty()) {
        items.emplace_back(text);
        return items;
    }
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = gbk_find(text, separator, pos);
        if (hit == std::string_view::npos) {
            // Text after the last separator; nothing when the text ends with one.
            if (pos < text.size()) items.emplace_back(text.substr(pos));
            break;
        }
        items.emplace_back(text.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
    return items;
}

Text ascii_lower(std::string_view text) {
    text = until_nul(text);
    Text out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t len = char_len(text, pos);
        // Only one-byte characters are lowered, so a trail byte in the A-Z range (41-5A lies
        // inside the trail range) keeps its case.
        if (len == 1) {
            out.push_back(lower_ascii(text[pos]));
        } else {
            out.append(text.substr(pos, 2));
        }
        pos += len;
    }
    return out;
}

long long leading_integer(std::string_view text) {
    text = until_nul(text);
    std::size_t pos = 0;
    // White space is the C set: space, tab, line feed, vertical tab, form feed and carriage
    // return.
    auto is_white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (pos < text.size() && is_white(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Accumulate towards the sign's side so that LLONG_MIN is reachable.
    long long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        const int digit = text[pos] - '0';
        if (negative) {
            // Division truncates towards zero, which for this negative quotient is the ceiling, so
            // the test is exact: "-9223372036854775808" reaches LLONG_MIN, and one more digit
            // saturates. Saturation returns at once, ignoring any remaining digits; text without
            // digits, such as "-", gives 0.
            if (value < (LLONG_MIN + digit) / 10) return LLONG_MIN;
            value = value * 10 - digit;
        } else {
            // For positive values truncation is the floor, so value * 10 + digit never passes
            // LLONG_MAX; "99999999999999999999" returns LLONG_MAX.
            if (value > (LLONG_MAX - digit) / 10) return LLONG_MAX;
            value = value * 10 + digit;
        }
    }
    return value;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

std::size_t utf8_char_length(std::string_view bytes, std::size_t pos, std::size_t* prefix) {
    // Set first so that each early return (past the end, ASCII, a byte that begins no sequence)
    // leaves a prefix of 1.
    if (prefix) *prefix = 1;
    if (pos >= bytes.size()) return 0;
    const auto c = static_cast<unsigned char>(bytes[pos]);
    if (c < 0x80) return 1;
    std::size_t length = 0;
    // Narrowed second-byte ranges exclude overlong forms (after E0 and F0), surrogates (after ED)
    // and code points past U+10FFFF (after F4); C0, C1, F5-FF and lone continuation bytes fall to
    // the else branch.
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    std::size_t good = 1;
    // The loop also stops at the end of the bytes, so a sequence cut off there returns 0 with
    // `prefix` counting the bytes present; for E4 B8 followed by "a", prefix is 2 and the
    // converter skips both bytes for one "?".
    for (; good < length && pos + good < bytes.size(); ++good) {
        const auto b = static_cast<unsigned char>(bytes[pos + good]);
        const bool ok = good == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) break;
    }
    if (prefix) *prefix = good;
    return good == length ? length : 0;
}

// Empty input is valid; a NUL byte counts as a valid one-byte character, since this check does not
// cut at NUL.
bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8_char_length(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace beanpod::text
