/*
 * Parses one value literal from GBK text into a JsonValue tree using a recursive-descent Reader.
 * read_json_literal cuts the text at its first NUL. read_document then skips space and comments,
 * reads one value and requires the text to end there. read_value dispatches on the first character
 * to read_object, read_array, read_string, read_number or a keyword, and containers recurse
 * through read_list with a depth count that bounds nesting. Members and elements collect on two
 * stacks shared by every level of one Reader, so each container works only above the base it
 * recorded. Strings are copied in plain runs between escapes, and escapes append the GBK form of
 * their code point.
 */
#include "script/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/number_text.h"
#include "text/charset.h"
#include "text/text.h"

namespace beanpod::script {

namespace {

// GBK form of one code point, "?" when it has none. Replies carry the same
// few escaped characters over and over, so each thread keeps the forms it
// has converted (bounded, forgotten as a whole when full).
const Text& gbk_of_code_point(char32_t code_point) {
    // Keyed by code point. unordered_map references survive rehashing, so the returned reference
    // stays valid until the cache is cleared, which happens only at the start of a later miss;
    // append_code_point uses it at once.
    thread_local std::unordered_map<char32_t, Text> cache;
    auto it = cache.find(code_point);
    if (it != cache.end()) {
        return it->second;
    }
    // Clearing everything at 4096 entries keeps memory bounded, and every reference handed out
    // earlier dies at this point.
    if (cache.size() >= 4096) {
        cache.clear();
    }
    // The UTF-8 bytes are built by hand for the conversion. Code points below 0x80 never reach
    // here, so two bytes is the shortest form. Example: U+4E2D gives E4 B8 AD.
    std::string utf8;
    if (code_point < 0x800) {
        utf8 += static_cast<char>(0xC0 | (code_point >> 6));
        utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (code_point >> 12));
        utf8 += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        utf8 += static_cast<char>(0xF0 | (code_point >> 18));
        utf8 += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    Text gbk = text::utf8_to_gbk(utf8);
    // An empty conversion is stored and returned as "?".
    if (gbk.empty()) {
        gbk = "?";
    }
    return cache.emplace(code_point, std::move(gbk)).first->second;
}

void append_code_point(char32_t code_point, Text& out) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point >= 0xD800 && code_point <= 0xDFFF) {
        out += '?';  // a surrogate without its partner
    } else {
        out += gbk_of_code_point(code_point);
    }
}

// -1 marks a non-hex character, on which read_hex fails and the hex number loop stops.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits are left out: read_identifier admits them only after the first character, and the number
// checks use this test to reject forms like 12abc.
bool is_identifier_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Space and comments may surround the value, but anything left after them, such as a second
    // value, makes the read fail.
    bool read_document(JsonValue& out) {
        if (!skip_space() || !read_value(out, 0) || !skip_space()) {
            return false;
        }
        return at_ == text_.size();
    }

private:
    bool at_end() const { return at_ >= text_.size(); }
    // Past the end this returns '\0', so a lookahead beyond the text simply fails every comparison
    // callers make.
    char peek(std::size_t ahead = 0) const {
        return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
    }

    // Skips white space and comments; false for a comment that never ends.
    bool skip_space() {
        while (!at_end()) {
            char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++at_;
            } else if (c == '\xA1' && peek(1) == '\xA1') {
                at_ += 2;
            } else if (c == '/' && peek(1) == '/') {
                // A line comment stops before its line break, which the next pass skips; one
                // running to the end of the text is accepted.
                while (!at_end() && text_[at_] != '\n' && text_[at_] != '\r') {
                    ++at_;
                }
            } else if (c == '/' && peek(1) == '*') {
                std::size_t end = text_.find("*/", at_ + 2);
                if (end == std::string_view::npos) {
                    return false;
                }
                at_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // depth is the number of enclosing containers and is raised only when entering "{" or "[".
    bool read_value(JsonValue& out, int depth) {
        if (at_end()) {
            return false;
        }
        char c = text_[at_];
        switch (c) {
            case '{':
                return read_object(out, depth + 1);
            case '[':
                return read_array(out, depth + 1);
            case '"':
            case '\'': {
                Text s;
                if (!read_string(s)) {
                    return false;
                }
                out = JsonValue::string(std::move(s));
                return true;
            }
            default:
                break;
        }
        // Any of these characters starts a number; read_number rejects a lone sign or dot.
        if (c == '-' || c == '+' || c == '.' || is_digit(c)) {
            double number = 0;
            if (!read_number(number)) {
                return false;
            }
            out = JsonValue::number(number);
            return true;
        }
        // Anything else must be one of the three keywords; an empty word or any other identifier,
        // such as undefined, NaN or true1, fails.
        std::string_view word = read_identifier();
        if (word == "true" || word == "false") {
            out = JsonValue::boolean(word == "true");
            return true;
        }
        if (word == "null") {
            out = JsonValue();
            return true;
        }
        return false;
    }

    // Members and elements gather on stacks shared by all levels and move
    // into their object or array in one piece at its end: one allocation per
    // container instead of one per growth step.
    bool read_object(JsonValue& out, int depth) {
        // Depth is checked on entry with the first container at depth 1, so kMaxJsonDepth nested
        // containers pass and one more fails.
        if (depth > kMaxJsonDepth) {
            return false;
        }
        ++at_;  // '{'
        // base marks where this object's members start on the shared stack. Nested containers push
        // and pop above it before this object's own member is pushed.
        const std::size_t base = member_stack_.size();
        if (!read_list('}', [&] {
                JsonMember member;
                // Space or comments may stand between the name and the colon.
                if (!read_member_name(member.name) || !skip_space() || peek() != ':') {
                    return false;
                }
                ++at_;
                if (!skip_space() || !read_value(member.value, depth)) {
                    return false;
                }
                member_stack_.push_back(std::move(member));
                return true;
            })) {
            return false;
        }
        out = JsonValue::object();
        // assign moves the members out and folds repeated names by the rule of set(), so {a:1,a:2}
        // gives one member a with value 2.
        out.members().assign(member_stack_.begin() + static_cast<std::ptrdiff_t>(base),
                             member_stack_.end());
        // Dropping the moved-from entries returns the stack to the size this object found.
        member_stack_.resize(base);
        return true;
    }

    bool read_array(JsonValue& out, int depth) {
        if (depth > kMaxJsonDepth) {
            return false;
        }
        ++at_;  // '['
        // base works as in read_object, on the element stack.
        const std::size_t base = element_stack_.size();
        if (!read_list(']', [&] {
                JsonValue value;
                if (!read_value(value, depth)) {
                    return false;
                }
                element_stack_.push_back(std::move(value));
                return true;
            })) {
            return false;
        }
        out = JsonValue::array();
        JsonValue::Array& elements = out.elements();
        // Reserving exactly this object's count lets the moves below run in one allocation.
        elements.reserve(element_stack_.size() - base);
        std::move(element_stack_.begin() + static_cast<std::ptrdiff_t>(base), element_stack_.end(),
                  std::back_inserter(elements));
        element_stack_.resize(base);
        return true;
    }

    // Items separated by ",", one trailing "," allowed, up to `close`.
    template <typename ReadItem>
    bool read_list(char close, ReadItem read_item) {
        if (!skip_space()) {
            return false;
        }
        if (peek() == close) {
            ++at_;
            return true;
        }
        for (;;) {
            if (!read_item() || !skip_space()) {
                return false;
            }
            if (peek() == ',') {
                ++at_;
                if (!skip_space()) {
                    return false;
                }
                if (peek() == close) {
                    ++at_;
                    return true;
                }
            } else if (peek() == close) {
                ++at_;
                return true;
            } else {
                return false;
            }
        }
    }

    // Quoted names take escapes like strings. Numeric names are read as numbers and replaced by
    // js_number_text of the value, so 0x10 and 16 name the same member. name is cleared because
    // read_string appends.
    bool read_member_name(Text& name) {
        char c = peek();
        if (c == '"' || c == '\'') {
            name.clear();
            return read_string(name);
        }
        if (c == '-' || c == '+' || c == '.' || is_digit(c)) {
            double number = 0;
            if (!read_number(number)) {
                return false;
            }
            name = js_number_text(number);
            return true;
        }
        std::string_view word = read_identifier();
        if (word.empty()) {
            return false;
        }
        name.assign(word);
        return true;
    }

    // An identifier at the current position, empty when there is none.
    std::string_view read_identifier() {
        std::size_t start = at_;
        while (!at_end()) {
            unsigned char c = static_cast<unsigned char>(text_[at_]);
            // The at_ > start test lets digits in only after the first character.
            if (is_identifier_start(c) || (at_ > start && is_digit(static_cast<char>(c)))) {
                ++at_;
            } else if (text::gbk_char_length(text_, at_) == 2 &&
                       !(c == 0xA1 && peek(1) == '\xA1')) {
                at_ += 2;
            } else {
                break;
            }
        }
        return text_.substr(start, at_ - start);
    }

    // Exactly `digits` hex digits are required, and fewer fail. The value builds most significant
    // digit first, so "4E2D" gives 0x4E2D.
    bool read_hex(std::size_t digits, char32_t& value) {
        value = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            int d = hex_digit(peek());
            if (d < 0) {
                return false;
            }
            value = value * 16 + static_cast<char32_t>(d);
            ++at_;
        }
        return true;
    }

    // The string at the current position (opening quote) appended to `out`.
    bool read_string(Text& out) {
        const char quote = text_[at_++];
        std::size_t plain_from = at_;
        while (!at_end()) {
            char c = text_[at_];
            if (c == quote) {
                out.append(text_, plain_from, at_ - plain_from);
                ++at_;
                return true;
            }
            // A raw line break inside a string fails it.
            if (c == '\n' || c == '\r') {
                return false;
            }
            if (c == '\\') {
                out.append(text_, plain_from, at_ - plain_from);
                ++at_;
                if (!read_escape(out)) {
                    return false;
                }
                plain_from = at_;
                continue;
            }
            // Stepping by whole GBK characters keeps a trail byte 0x5C from being taken for a
            // backslash.
            at_ += text::gbk_char_length(text_, at_);
        }
        // Reaching the end before the closing quote fails the string.
        return false;
    }

    // The escape after a backslash.
    bool read_escape(Text& out) {
        if (at_end()) {
            return false;
        }
        char c = text_[at_];
        switch (c) {
            case 'b':
                out += '\b';
                ++at_;
                return true;
            case 'f':
                out += '\f';
                ++at_;
                return true;
            case 'n':
                out += '\n';
                ++at_;
                return true;
            case 'r':
                out += '\r';
                ++at_;
                return true;
            case 't':
                out += '\t';
                ++at_;
                return true;
            case 'v':
                out += '\v';
                ++at_;
                return true;
            // A backslash before a line break continues the string. The break is dropped and
            // nothing is appended, and \r\n counts as one break.
            case '\n':
                ++at_;
                return true;
            case '\r':
                ++at_;
                if (peek() == '\n') {
                    ++at_;
                }
                return true;
            // "\0" followed by a digit would be an octal escape and fails; alone it appends a NUL
            // byte.
            case '0':
                if (is_digit(peek(1))) {
                    return false;
                }
                out += '\0';
                ++at_;
                return true;
            // \xHH always yields a code point below 0x100, so values from 0x80 up go through the
            // GBK conversion.
            case 'x': {
                ++at_;
                char32_t code_point = 0;
                if (!read_hex(2, code_point)) {
                    return false;
                }
                append_code_point(code_point, out);
                return true;
            }
            case 'u':
                return read_unicode_escape(out);
            default:
                break;
        }
        // Covers \1 to \9, because \0 was handled above.
        if (is_digit(c)) {
            return false;  // octal escapes
        }
        std::size_t length = text::gbk_char_length(text_, at_);
        out.append(text_, at_, length);
        at_ += length;
        return true;
    }

    bool read_unicode_escape(Text& out) {
        ++at_;  // 'u'
        char32_t unit = 0;
        if (!read_hex(4, unit)) {
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
            std::size_t resume = at_;
            at_ += 2;
            char32_t low = 0;
            // A second escape without four hex digits fails the whole string.
            if (!read_hex(4, low)) {
                return false;
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_code_point(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
                return true;
            }
            at_ = resume;  // not a pair: the next escape stands on its own
        }
        append_code_point(unit, out);
        return true;
    }

    // The sign is taken first. The decimal text after it is checked here for shape (digits,
    // optional point and fraction, optional exponent) and then converted by from_chars, so the
    // sign is applied afterwards.
    bool read_number(double& value) {
        bool negative = false;
        if (peek() == '-' || peek() == '+') {
            negative = peek() == '-';
            ++at_;
        }
        // Hex digits accumulate in a double, so a long hex literal loses precision instead of
        // overflowing. No point or exponent follows a hex number.
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            at_ += 2;
            std::size_t start = at_;
            double v = 0;
            for (int d; (d = hex_digit(peek())) >= 0; ++at_) {
                v = v * 16 + d;
            }
            if (at_ == start) {
                return false;
            }
            value = negative ? -v : v;
            return !is_identifier_start(static_cast<unsigned char>(peek()));
        }
        std::size_t start = at_;
        std::size_t int_digits = 0;
        // A leading 0 followed by a digit, as in 012, is rejected, while 0, 0.5 and 0e3 pass.
        if (peek() == '0' && is_digit(peek(1))) {
            return false;  // octal forms
        }
        while (is_digit(peek())) {
            ++at_;
            ++int_digits;
        }
        std::size_t frac_digits = 0;
        if (peek() == '.') {
            ++at_;
            while (is_digit(peek())) {
                ++at_;
                ++frac_digits;
            }
        }
        // A lone "." or a sign with no digits after it is not a number.
        if (int_digits + frac_digits == 0) {
            return false;
        }
        long long exponent = 0;
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            bool negative_exponent = false;
            if (peek() == '-' || peek() == '+') {
                negative_exponent = peek() == '-';
                ++at_;
            }
            if (!is_digit(peek())) {
                return false;
            }
            while (is_digit(peek())) {
                // Growth stops once the exponent reaches 100000, far past the range of a double,
                // so the counter cannot overflow. The exponent is used only to judge out-of-range
                // results.
                if (exponent < 100000) {
                    exponent = exponent * 10 + (peek() - '0');
                }
                ++at_;
            }
            if (negative_exponent) {
                exponent = -exponent;
            }
        }
        // 5e and 0x1G and 12abc are not numbers.
        if (is_identifier_start(static_cast<unsigned char>(peek())) || is_digit(peek())) {
            return false;
        }
        double v = 0;
        auto result = std::from_chars(text_.data() + start, text_.data() + at_, v);
        if (result.ec == std::errc::result_out_of_range) {
            // Past the range of a double: too large reads as Infinity, too
            // small as 0, as JavaScript reads it. Judge by the position of the
            // first significant digit.
            std::string_view mantissa = text_.substr(start, at_ - start);
            std::size_t first = mantissa.find_first_of("123456789");
            std::size_t point = mantissa.find('.');
            if (point == std::string_view::npos) {
                point = int_digits;
            }
            // magnitude is the decimal exponent of the first significant digit, plus one. For
            // 1e400, first 0 and point 1 give 400 + 1 > 0, so Infinity. For 0.001e-400, first 4
            // and point 1 give -400 - 3 + 1 < 0, so 0.
            long long magnitude =
                exponent + (first < point ? static_cast<long long>(point - first)
                                          : -static_cast<long long>(first - point) + 1);
            v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        } else if (result.ec != std::errc() || result.ptr != text_.data() + at_) {
            return false;
        }
        value = negative ? -v : v;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    // Both stacks persist across levels of one read and return to their earlier size as each
    // container completes.
    std::vector<JsonMember> member_stack_;
    std::vector<JsonValue> element_stack_;
};

}  // namespace

// The value is built in a local, so `out` receives either the whole value or null, never a partly
// built tree.
bool read_json_literal(std::string_view text, JsonValue& out) {
    text = text::until_nul(text);
    JsonValue value;
    Reader reader(text);
    if (!reader.read_document(value)) {
        out = JsonValue();
        return false;
    }
    out = std::move(value);
    return true;
}

}  // namespace beanpod::script
