/*
 * Turns date-time records into text, either by filling date and time pictures with runs of group
 * letters or by picking one of four fixed picture styles. It also turns numeric stamps into dates:
 * ten-character stamps as seconds, and anything else as milliseconds parsed with JavaScript's
 * Number grammar. The pictures and the stamps are walked as GBK text, so a double-byte character
 * is never split or read as a group letter. A relaxed atomic flag chooses the hour clock for every
 * caller at once.
 */
#include "script/time_text.h"

#include <locale.h>
#include <clocale>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "text/text.h"

namespace beanpod::script {

namespace {

// Relaxed ordering suffices because the flag is read on its own and no other data depends on
// seeing it.
std::atomic<bool> g_24_hour{true};

struct StylePictures {
    const char* date;
    const char* time;
    const char* month_day;
    const char* hour_minute;
    const char* minute_second;
};

// GBK: 年 C4EA, 月 D4C2, 日 C8D5, 时 CAB1, 分 B7D6, 秒 C3EB.
constexpr std::array<StylePictures, 4> kStyles = {{
    {"yyyy\xC4\xEAMM\xD4\xC2"
     "dd\xC8\xD5 ",
     "hh\xCA\xB1mm\xB7\xD6ss\xC3\xEB",
     "MM\xD4\xC2"
     "dd\xC8\xD5",
     "hh\xCA\xB1mm\xB7\xD6", "mm\xB7\xD6ss\xC3\xEB"},
    {"yyyy-MM-dd ", "hh:mm:ss", "MM-dd", "hh:mm", "mm:ss"},
    {"yyyy/MM/dd ", "hh/mm/ss", "MM/dd", "hh/mm", "mm/ss"},
    {"yyyyMMdd", "hhmmss", "MMdd", "hhmm", "mmss"},
}};

// Pads with leading zeros up to min_digits and never cuts a longer number: 7 with 2 gives "07",
// and 2024 with 2 gives "2024".
void append_number(Text& out, std::int64_t value, std::size_t min_digits) {
    const std::string digits = std::to_string(value);
    if (digits.size() < min_digits) out.append(min_digits - digits.size(), '0');
    out.append(digits);
}

// Fills one picture. Date groups count only in the date picture and time
// groups only in the time picture; the picture is walked by GBK characters,
// so a trail byte such as "m" (0x6D) is never read as a group.
void fill_picture(Text& out, const DateTime& time, std::string_view picture, bool is_date,
                  bool force_24h) {
    std::size_t pos = 0;
    while (pos < picture.size()) {
        const std::size_t len = text::gbk_char_length(picture, pos);
        const char c = picture[pos];
        const bool group = len == 1 && (is_date ? (c == 'y' || c == 'M' || c == 'd')
                                                : (c == 'H' || c == 'h' || c == 'm' || c == 's'));
        if (!group) {
            out.append(picture.substr(pos, len));
            pos += len;
            continue;
        }
        // The whole run of one letter is one group, so "yyyy" gives count 4, which is then reduced
        // to a width of 1 or 2 or to the four-digit year.
        std::size_t count = 0;
        while (pos + count < picture.size() && picture[pos + count] == c) ++count;
        pos += count;
        const std::size_t width = count >= 2 ? 2 : 1;
        switch (c) {
            case 'y':
                if (count >= 3) {
                    append_number(out, time.year, 4);
                } else {
                    // "yy" and "y" both take the year modulo 100, so 2024 gives "24" either way,
                    // while 2005 gives "05" for "yy" and "5" for "y".
                    append_number(out, time.year % 100, width);
                }
                break;
            case 'M':
                append_number(out, time.month, width);
                break;
            case 'd':
                append_number(out, time.day, width);
                break;
            case 'H':
                append_number(out, time.hour, width);
                break;
            case 'h': {
                // Midnight and noon become 12: hour 0 gives 12, 13 gives 1 and 12 stays 12.
                const int hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
                append_number(out, force_24h ? time.hour : hour12, width);
                break;
            }
            case 'm':
                append_number(out, time.minute, width);
                break;
            // Only 's' reaches here, because the group test admits no other letter in a time
            // picture.
            default:
                append_number(out, time.second, width);
                break;
        }
    }
}

bool is_js_space(std::string_view text, std::size_t pos) {
    const char c = text[pos];
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Strips what JavaScript counts as white space and GBK can hold: ASCII white
// space and the full-width space.
std::string_view strip_js_space(std::string_view text) {
    // Leading spaces can be stripped byte by byte because the front of the text is always the
    // start of a character.
    while (!text.empty()) {
        if (is_js_space(text, 0)) {
            text.remove_prefix(1);
        } else if (text.starts_with(text::kFullWidthSpace)) {
            text.remove_prefix(2);
        } else {
            break;
        }
    }
    // Walk forward to find the last character that is no space: a trailing
    // A1 A1 may be the trail byte of one character and the lead of another.
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t len = text::gbk_char_length(text, pos);
        const bool space = (len == 1 && is_js_space(text, pos)) ||
                           (len == 2 && text.substr(pos, 2) == text::kFullWidthSpace);
        pos += len;
        if (!space) end = pos;
    }
    return text.substr(0, end);
}

// Accumulates in a double, so long hex strings lose precision instead of overflowing. Any digit
// that is not valid for the radix, such as the "G" in "0x1G", gives nullopt.
std::optional<double> radix_number(std::string_view digits, int radix) {
    if (digits.empty()) return std::nullopt;
    double value = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        if (d < 0 || d >= radix) return std::nullopt;
        value = value * radix + d;
    }
    return value;
}

std::size_t count_digits(std::string_view text, std::size_t pos) {
    std::size_t n = 0;
    while (pos + n < text.size() && text[pos + n] >= '0' && text[pos + n] <= '9') ++n;
    return n;
}

// JavaScript's Number(text): nothing for NaN. The grammar is checked here;
// only text that passes reaches strtod_l, in the "C" locale so that the GUI's
// locale cannot change the decimal point.
std::optional<double> js_number(std::string_view text) {
    text = strip_js_space(text);
    // As in JavaScript, text that is empty or all white space is the number 0.
    if (text.empty()) return 0.0;
    // The prefix is only honoured unsigned and with at least one character after it. Both "0x" and
    // "-0x10" fall through to the decimal path and fail at the 'x'.
    if (text.size() > 2 && text[0] == '0') {
        const char kind = text[1];
        if (kind == 'x' || kind == 'X') return radix_number(text.substr(2), 16);
        if (kind == 'o' || kind == 'O') return radix_number(text.substr(2), 8);
        if (kind == 'b' || kind == 'B') return radix_number(text.substr(2), 2);
    }
    std::size_t pos = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        pos = 1;
    }
    // Only the exact spelling "Infinity" is accepted, with an optional sign.
    if (text.substr(pos) == "Infinity") return negative ? -HUGE_VAL : HUGE_VAL;
    const std::size_t int_digits = count_digits(text, pos);
    pos += int_digits;
    std::size_t frac_digits = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        frac_digits = count_digits(text, pos);
        pos += frac_digits;
    }
    // A lone "." or a bare sign has no digits and is NaN, while "5." and ".5" are both accepted.
    if (int_digits == 0 && frac_digits == 0) return std::nullopt;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        const std::size_t exp_digits = count_digits(text, pos);
        if (exp_digits == 0) return std::nullopt;
        pos += exp_digits;
    }
    // Any character left after the grammar, such as the "px" in "12px", makes the whole text NaN.
    if (pos != text.size()) return std::nullopt;

    // The locale is created once, and function-local static initialisation is thread-safe.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // The copy supplies the terminating NUL that strtod_l needs and a string_view does not have.
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, c_locale);
}

// This is JavaScript's Date range: 100,000,000 days of 86,400,000 ms each.
constexpr double kMaxDateMs = 8.64e15;

// A double-byte character counts once.
bool has_three_characters(std::string_view picture) {
    std::size_t pos = 0;
    for (int chars = 0; chars < 3; ++chars) {
        if (pos >= picture.size()) return false;
        pos += text::gbk_char_length(picture, pos);
    }
    return true;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    // Rounds toward negative infinity. For floor_div(-1500, 1000), q is -1 and the remainder of
    // -500 has the other sign, so the result is -2 and the stamp falls in the earlier second.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

Text format_date_time(const DateTime& time, std::string_view date_picture,
                      std::string_view time_picture, bool force_24h) {
    // Years outside 1 to 9999 are rejected so that "yyyy" always fills exactly four digits.
    if (!is_valid(time) || time.year < 1 || time.year > 9999) return {};
    date_picture = text::until_nul(date_picture);
    time_picture = text::until_nul(time_picture);
    Text out;
    // Each picture is filled only when it has three characters or more, so an empty picture from
    // format_time_text adds nothing.
    if (has_three_characters(date_picture)) fill_picture(out, time, date_picture, true, force_24h);
    if (has_three_characters(time_picture)) fill_picture(out, time, time_picture, false, force_24h);
    return out;
}

Text format_time_text(const DateTime& time, int style, int part) {
    if (style < 0 || style > 3) style = 0;
    if (part < 0 || part > 5) part = 0;
    const StylePictures& pictures = kStyles[static_cast<std::size_t>(style)];
    Text date_picture;
    Text time_picture;
    switch (part) {
        case 0:
            date_picture = pictures.date;
            time_picture = pictures.time;
            break;
        case 1:
            // The trim drops the trailing space that style 0 to 2 date pictures carry for joining
            // with a time, so the date alone does not end in a blank.
            date_picture = text::trim(pictures.date);
            break;
        case 2:
            date_picture = pictures.month_day;
            break;
        case 3:
            time_picture = pictures.time;
            break;
        case 4:
            time_picture = pictures.hour_minute;
            break;
        default:
            time_picture = pictures.minute_second;
            break;
    }
    // The 24-hour choice is made by rewriting the picture, so force_24h stays false here.
    if (is_24_hour_locale()) time_picture = text::gbk_replace_all(time_picture, "hh", "HH");
    return format_date_time(time, date_picture, time_picture, false);
}

Text format_time_text(int style, int part) {
    return format_time_text(current_clock(), style, part);
}

Text format_time_text(const Clock& clock, int style, int part) {
    return format_time_text(clock.now(), style, part);
}

Text unix_time_text(std::string_view stamp) {
    stamp = text::until_nul(stamp);
    if (stamp.size() == 10) {
        // Seconds, read at UTC+8: the zone that JD's stamps are meant in.
        const std::int64_t seconds = text::leading_integer(stamp);
        const DateTime time = civil_from_seconds(seconds + 8 * 3600);
        // The date picture "M" leaves the month unpadded while the day keeps two digits, which
        // gives "2018-5-07".
        return format_date_time(time, "yyyy-M-dd ", is_24_hour_locale() ? "HH:mm:ss" : "hh:mm:ss");
    }
    const std::optional<double> value = js_number(stamp);
    if (!value || std::isnan(*value) || std::fabs(*value) > kMaxDateMs) return {};
    // The value is truncated toward zero first, and floor_div then maps negative milliseconds to
    // the earlier whole second.
    const auto ms = static_cast<std::int64_t>(std::trunc(*value));
    const std::optional<DateTime> time = local_time(floor_div(ms, 1000));
    // local_time can fail for the machine's zone, and that failure also gives empty text.
    if (!time) return {};
    Text out;
    append_number(out, time->year, 1);
    out.push_back('-');
    append_number(out, time->month, 1);
    out.push_back('-');
    append_number(out, time->day, 1);
    out.push_back(' ');
    append_number(out, time->hour, 2);
    out.push_back(':');
    append_number(out, time->minute, 2);
    out.push_back(':');
    append_number(out, time->second, 2);
    return out;
}

bool is_24_hour_locale() { return g_24_hour.load(std::memory_order_relaxed); }

void set_24_hour_locale(bool on) { g_24_hour.store(on, std::memory_order_relaxed); }

}  // namespace beanpod::script
