#include "script/regex_obj.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <iconv.h>
#include <pcre2.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace beanpod::script {

namespace {

// Per start position: enough for a lazy scan over a line of about a megabyte,
// small enough that one exploding start position ends in milliseconds.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::uint32_t kHeapLimitKib = 64 * 1024;
constexpr std::size_t kJitStackMax = 4 * 1024 * 1024;
// PCRE2 resets its step counter at every start position, so a subject made
// of many almost-exploding stretches would still run for a very long time.
// Searching in windows of start positions lets the run check its time
// budget between windows.
constexpr std::size_t kWindow = 4 * 1024;
// The budget grows with the subject, so an honest search of a big imported
// file on a slow machine still completes, while a hostile pattern over a
// small text is cut off within a few seconds.
constexpr std::chrono::seconds kTimeBudget{2};
constexpr std::chrono::milliseconds kTimeBudgetPerMegabyte{500};

std::chrono::nanoseconds time_budget(std::size_t subject_bytes) {
    return kTimeBudget + kTimeBudgetPerMegabyte * static_cast<long long>(subject_bytes >> 20);
}

// The budget counts the processor time of the searching thread, not the
// clock on the wall: a busy machine must not turn a long but honest search
// (a big imported file) into a failed one.
std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A whole double-byte GBK character: lead 81-FE, trail 40-7E or 80-FE.
constexpr std::string_view kGbkPair = "[\\x81-\\xFE][\\x40-\\x7E\\x80-\\xFE]";

// "#引号", the pattern's stand-in for a double quote. '#' is never a trail
// byte, so a plain byte search only finds it on a character boundary.
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";

using text::until_nul;

std::size_t char_length(std::string_view s, std::size_t at) { return text::gbk_char_length(s, at); }

// The other letter case of a double-byte GBK letter (full-width Latin, Greek,
// Cyrillic), as a GBK code; 0 for any other character. Byte-mode PCRE2 folds
// ASCII only, while the dialect ignores the case of these too.
unsigned gbk_case_partner(unsigned code) {
    const unsigned lead = code >> 8;
    const unsigned trail = code & 0xFF;
    struct Block {
        unsigned lead, upper_first, upper_last, offset;
    };
    static constexpr Block kBlocks[] = {
        {0xA3, 0xC1, 0xDA, 0x20},  // Ａ-Ｚ / ａ-ｚ
        {0xA6, 0xA1, 0xB8, 0x20},  // Α-Ω / α-ω
        {0xA7, 0xA1, 0xC1, 0x30},  // А-Я / а-я
    };
    for (const Block& b : kBlocks) {
        if (lead != b.lead) continue;
        if (trail >= b.upper_first && trail <= b.upper_last) return code + b.offset;
        if (trail >= b.upper_first + b.offset && trail <= b.upper_last + b.offset)
            return code - b.offset;
    }
    return 0;
}

// Character boundaries of a subject, for positions that never go backwards:
// each query walks on from the previous one, so a whole run costs one pass.
class BoundaryCursor {
public:
    explicit BoundaryCursor(std::string_view s) : s_(s) {}
    bool is_boundary(std::size_t at) {
        if (at < pos_) pos_ = 0;
        while (pos_ < at) pos_ += char_length(s_, pos_);
        return pos_ == at;
    }
    // The first boundary after `at`.
    std::size_t next_boundary(std::size_t at) {
        if (is_boundary(at)) return at + char_length(s_, at);
        return pos_;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

void append_hex(std::string& out, unsigned value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[(value >> 4) & 0xF];
    out += kDigits[value & 0xF];
}

void append_pair(std::string& out, unsigned code) {
    append_hex(out, code >> 8);
    append_hex(out, code & 0xFF);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<unsigned> read_hex(std::string_view p, std::size_t at, std::size_t digits) {
    if (at + digits > p.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t k = 0; k < digits; ++k) {
        const int d = hex_value(p[at + k]);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A character named by "\uHHHH": its GBK code (one byte below 0x80, else the
// two bytes as lead*256+trail); nullopt when GBK has no such character.
std::optional<unsigned> unicode_to_gbk(unsigned cp) {
    if (cp < 0x80) return cp;
    iconv_t cd = iconv_open("GBK", "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF), 0, 0};
    char out[4] = {};
    char* inp = in;
    char* outp = out;
    std::size_t inleft = sizeof in;
    std::size_t outleft = sizeof out;
    const std::size_t rc = iconv(cd, &inp, &inleft, &outp, &outleft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) return std::nullopt;
    const std::size_t n = sizeof out - outleft;
    if (n == 1) return static_cast<unsigned char>(out[0]);
    if (n == 2)
        return static_cast<unsigned>(static_cast<unsigned char>(out[0])) << 8 |
               static_cast<unsigned char>(out[1]);
    return std::nullopt;
}

std::size_t gbk_table_index(unsigned lead, unsigned trail) {
    return (lead - 0x81) * 191 + (trail - 0x40);
}

// The Unicode code point of every double-byte GBK character (0 where GBK has
// none), made once per process on first use.
const std::vector<std::uint32_t>& gbk_unicode_table() {
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> t(126 * 191, 0);
        iconv_t cd = iconv_open("UTF-32LE", "GBK");
        if (cd == reinterpret_cast<iconv_t>(-1)) return t;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                unsigned char out[4] = {};
                char* inp = in;
                char* outp = reinterpret_cast<char*>(out);
                std::size_t inleft = sizeof in;
                std::size_t outleft = sizeof out;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1) ||
                    outleft != 0)
                    continue;
                t[gbk_table_index(lead, trail)] = static_cast<std::uint32_t>(out[0]) |
                                                  static_cast<std::uint32_t>(out[1]) << 8 |
                                                  static_cast<std::uint32_t>(out[2]) << 16 |
                                                  static_cast<std::uint32_t>(out[3]) << 24;
            }
        }
        iconv_close(cd);
        return t;
    }();
    return table;
}

// A double-byte character of the pattern as one atom, byte case kept: in
// byte mode a caseless match would fold a trail byte such as 0x41 onto 0x61
// and so match a different character. Caseless, a letter matches its other
// case as well.
void append_gbk_atom(std::string& out, unsigned code, bool caseless) {
    out += "(?-i:";
    append_pair(out, code);
    if (const unsigned partner = caseless ? gbk_case_partner(code) : 0) {
        out += '|';
        append_pair(out, partner);
    }
    out += ')';
}

// Translates a pattern of the JavaScript dialect into PCRE2 byte-mode syntax
// over GBK. nullopt when the pattern is not valid in the dialect.
class PatternTranslator {
public:
    PatternTranslator(std::string_view p, bool caseless) : p_(p), caseless_(caseless) {}

    std::optional<std::string> run() {
        groups_ = count_groups();
        while (i_ < p_.size()) {
            const auto c = static_cast<unsigned char>(p_[i_]);
            if (c == '\\') {
                if (!escape()) return std::nullopt;
            } else if (c == '[') {
                if (!char_class()) return std::nullopt;
            } else if (c == '.') {
                out_ += "(?>";
                out_ += kGbkPair;
                out_ += "|[^\\r\\n])";
                ++i_;
            } else if (c == '(' && i_ + 1 < p_.size() && p_[i_ + 1] == '*') {
                // PCRE2's start-of-pattern verbs could change the newline
                // convention or the limits; in JavaScript "(*" is an error.
                return std::nullopt;
            } else if (c == '(' && i_ + 1 < p_.size() && p_[i_ + 1] == '?') {
                // The dialect's only "(?" groups are "(?:", "(?=" and "(?!".
                // PCRE2's others (look-behind, named groups, inline options,
                // recursion, comments) are errors there.
                const char kind = i_ + 2 < p_.size() ? p_[i_ + 2] : '\0';
                if (kind != ':' && kind != '=' && kind != '!') return std::nullopt;
                out_.append(p_.substr(i_, 3));
                i_ += 3;
            } else if (const std::size_t length = quantifier_length(i_)) {
                out_.append(p_.substr(i_, length));
                i_ += length;
                if (i_ < p_.size() && p_[i_] == '?') {  // lazy
                    out_ += '?';
                    ++i_;
                }
                // A quantifier of a quantifier is an error in the dialect;
                // PCRE2 would read "a++" or "a{2}+" as possessive.
                if (quantifier_length(i_) != 0) return std::nullopt;
            } else if (c >= 0x80) {
                if (char_length(p_, i_) == 2) {
                    append_gbk_atom(out_, code_at(i_), caseless_);
                    i_ += 2;
                } else {
                    append_hex(out_, c);
                    ++i_;
                }
            } else {
                out_ += static_cast<char>(c);
                ++i_;
            }
        }
        return out_;
    }

private:
    // Length of the quantifier that starts at `at` ("*", "+", "?", "{n}",
    // "{n,}" or "{n,m}"); 0 for anything else, a "{" that opens none of
    // these included (a literal brace).
    std::size_t quantifier_length(std::size_t at) const {
        if (at >= p_.size()) return 0;
        const char c = p_[at];
        if (c == '*' || c == '+' || c == '?') return 1;
        if (c != '{') return 0;
        std::size_t k = at + 1;
        const auto digits = [&] {
            const std::size_t from = k;
            while (k < p_.size() && p_[k] >= '0' && p_[k] <= '9') ++k;
            return k - from;
        };
        if (digits() == 0) return 0;
        if (k < p_.size() && p_[k] == ',') {
            ++k;
            digits();
        }
        return k < p_.size() && p_[k] == '}' ? k + 1 - at : 0;
    }

    unsigned code_at(std::size_t at) const {
        return static_cast<unsigned>(static_cast<unsigned char>(p_[at])) << 8 |
               static_cast<unsigned char>(p_[at + 1]);
    }

    // Capturing groups of the whole pattern: "(" not followed by "?",
    // outside classes and escapes.
    unsigned count_groups() const {
        unsigned n = 0;
        bool in_class = false;
        for (std::size_t k = 0; k < p_.size(); ++k) {
            const char c = p_[k];
            if (c == '\\') {
                ++k;
            } else if (in_class) {
                in_class = c != ']';
            } else if (c == '[') {
                in_class = true;
                if (k + 1 < p_.size() && p_[k + 1] == '^') ++k;
                if (k + 1 < p_.size() && p_[k + 1] == ']') {  // "[]" or "[^]"
                    ++k;
                    in_class = false;
                }
            } else if (c == '(' && (k + 1 >= p_.size() || p_[k + 1] != '?')) {
                ++n;
            }
        }
        return n;
    }

    // "\0", "\N": a back-reference when the pattern has group N; otherwise,
    // as browsers read it, an octal escape ("\8" and "\9": the digit).
    void decimal_escape() {
        std::size_t k = i_ + 1;
        unsigned long long value = 0;
        while (k < p_.size() && p_[k] >= '0' && p_[k] <= '9') {
            if (value <= 1000) value = value * 10 + static_cast<unsigned>(p_[k] - '0');
            ++k;
        }
        if (p_[i_ + 1] != '0' && value >= 1 && value <= groups_) {
            out_ += "\\g{" + std::to_string(value) + "}";
            i_ = k;
            return;
        }
        ++i_;  // on the first digit
        const char first = p_[i_];
        if (first == '8' || first == '9') {
            out_ += first;
            ++i_;
            return;
        }
        const std::size_t max_digits = first <= '3' ? 3 : 2;
        unsigned octal = 0;
        std::size_t taken = 0;
        while (taken < max_digits && i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '7') {
            octal = octal * 8 + static_cast<unsigned>(p_[i_] - '0');
            ++i_;
            ++taken;
        }
        append_hex(out_, octal);
    }

    // Outside a class.
    bool escape() {
        if (i_ + 1 >= p_.size()) return false;
        const char d = p_[i_ + 1];
        switch (d) {
            case 'd':
            case 'w':
            case 's':
            case 'b':
            case 'B':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                out_ += '\\';
                out_ += d;
                i_ += 2;
                return true;
            case 'D':
            case 'W':
            case 'S':
                out_ += "(?>";
                out_ += kGbkPair;
                out_ += "|\\";
                out_ += d;
                out_ += ')';
                i_ += 2;
                return true;
            case 'v':
                out_ += "\\x0B";
                i_ += 2;
                return true;
            case 'c':
                if (i_ + 2 < p_.size() && is_ascii_letter(p_[i_ + 2])) {
                    out_ += "\\c";
                    out_ += p_[i_ + 2];
                    i_ += 3;
                } else {
                    out_ += "\\\\c";
                    i_ += 2;
                }
                return true;
            case 'x':
                if (const auto v = read_hex(p_, i_ + 2, 2)) {
                    append_hex(out_, *v);
                    i_ += 4;
                } else {
                    out_ += 'x';
                    i_ += 2;
                }
                return true;
            case 'u':
                if (const auto v = read_hex(p_, i_ + 2, 4)) {
                    const auto code = unicode_to_gbk(*v);
                    if (!code)
                        out_ += "(?!)";  // a character the subject cannot hold
                    else if (*code < 0x100)
                        append_hex(out_, *code);
                    else
                        append_gbk_atom(out_, *code, caseless_);
                    i_ += 6;
                } else {
                    out_ += 'u';
                    i_ += 2;
                }
                return true;
            default:
                break;
        }
        const auto u = static_cast<unsigned char>(d);
        if (d >= '0' && d <= '9') {
            decimal_escape();
        } else if (is_ascii_letter(d)) {
            // An identity escape in JavaScript; PCRE2 gives many letters a
            // meaning of their own (\A, \K, \R, \Q ...).
            out_ += d;
            i_ += 2;
        } else if (u >= 0x80) {
            ++i_;
            if (char_length(p_, i_) == 2) {
                append_gbk_atom(out_, code_at(i_), caseless_);
                i_ += 2;
            } else {
                append_hex(out_, u);
                ++i_;
            }
        } else {
            out_ += '\\';
            out_ += d;
            i_ += 2;
        }
        return true;
    }

    // One member of a class: a single byte, a double-byte character, or a
    // class escape (\d, \W ...) that cannot end a range.
    struct Atom {
        enum Kind { Byte, Pair, Escape } kind;
        unsigned value = 0;  // Byte: the byte; Pair: the GBK code, 0 when GBK lacks the character
        std::string text;    // Escape: PCRE2 text
        bool wide = false;   // Escape: can match a double-byte character
        std::uint32_t unicode = 0;  // Byte and Pair: the code point, for ranges
    };

    static Atom byte_atom(unsigned value) { return Atom{Atom::Byte, value, {}, false, value}; }
    static Atom pair_atom(unsigned code) {
        return Atom{Atom::Pair,
                    code,
                    {},
                    false,
                    gbk_unicode_table()[gbk_table_index(code >> 8, code & 0xFF)]};
    }

    std::optional<Atom> class_atom() {
        const auto c = static_cast<unsigned char>(p_[i_]);
        if (c != '\\') {
            if (char_length(p_, i_) == 2) {
                Atom a = pair_atom(code_at(i_));
                i_ += 2;
                return a;
            }
            ++i_;
            return byte_atom(c);
        }
        if (i_ + 1 >= p_.size()) return std::nullopt;
        const char d = p_[i_ + 1];
        i_ += 2;
        switch (d) {
            case 'd':
            case 'w':
            case 's':
                return Atom{Atom::Escape, 0, std::string("\\") + d, false};
            case 'D':
            case 'W':
            case 'S':
                return Atom{Atom::Escape, 0, std::string("\\") + d, true};
            case 'b':
                return byte_atom(0x08);
            case 'f':
                return byte_atom(0x0C);
            case 'n':
                return byte_atom(0x0A);
            case 'r':
                return byte_atom(0x0D);
            case 't':
                return byte_atom(0x09);
            case 'v':
                return byte_atom(0x0B);
            case 'c':
                if (i_ < p_.size() && is_ascii_letter(p_[i_]))
                    return byte_atom(static_cast<unsigned>(p_[i_++]) % 32);
                --i_;  // "\c" alone: a backslash, then "c" as the next member
                return byte_atom('\\');
            case 'x':
                if (const auto v = read_hex(p_, i_, 2)) {
                    i_ += 2;
                    return byte_atom(*v);
                }
                return byte_atom('x');
            case 'u':
                if (const auto v = read_hex(p_, i_, 4)) {
                    i_ += 4;
                    if (*v < 0x80) return byte_atom(*v);
                    // A character GBK lacks matches nothing but can still end a range.
                    const unsigned code = unicode_to_gbk(*v).value_or(0);
                    if (code != 0 && code < 0x100) return Atom{Atom::Byte, code, {}, false, *v};
                    return Atom{Atom::Pair, code, {}, false, *v};
                }
                return byte_atom('u');
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                // No back-references in a class: an octal escape, as browsers read it.
                unsigned octal = static_cast<unsigned>(d - '0');
                const std::size_t max_more = d <= '3' ? 2 : 1;
                for (std::size_t more = 0;
                     more < max_more && i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '7'; ++more)
                    octal = octal * 8 + static_cast<unsigned>(p_[i_++] - '0');
                return byte_atom(octal);
            }
            default:
                break;
        }
        const auto u = static_cast<unsigned char>(d);
        if (u >= 0x80) {
            --i_;
            if (char_length(p_, i_) == 2) {
                Atom a = pair_atom(code_at(i_));
                i_ += 2;
                return a;
            }
            ++i_;
        }
        return byte_atom(u);
    }

    // Every double-byte character whose Unicode code point lies in lo..hi, as
    // alternatives of one lead byte and a class of trail bytes each.
    // Caseless, a letter whose other case lies in the range is taken too.
    static void append_unicode_range(std::string& alts, std::uint32_t lo, std::uint32_t hi,
                                     bool caseless) {
        const auto& table = gbk_unicode_table();
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            std::string trails;
            unsigned run_start = 0;
            unsigned run_end = 0;
            auto flush = [&] {
                if (run_start == 0) return;
                append_hex(trails, run_start);
                if (run_end > run_start) {
                    trails += '-';
                    append_hex(trails, run_end);
                }
                run_start = 0;
            };
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const std::uint32_t cp = table[gbk_table_index(lead, trail)];
                bool in = cp != 0 && cp >= lo && cp <= hi;
                if (!in && caseless) {
                    if (const unsigned partner = gbk_case_partner((lead << 8) | trail)) {
                        const std::uint32_t other =
                            table[gbk_table_index(partner >> 8, partner & 0xFF)];
                        in = other != 0 && other >= lo && other <= hi;
                    }
                }
                if (in) {
                    if (run_start != 0 && trail == run_end + 1) {
                        run_end = trail;
                    } else {
                        flush();
                        run_start = run_end = trail;
                    }
                }
            }
            flush();
            if (trails.empty()) continue;
            if (!alts.empty()) alts += '|';
            append_hex(alts, lead);
            alts += '[';
            alts += trails;
            alts += ']';
        }
    }

    // "[...]": single bytes stay one PCRE2 class; double-byte characters and
    // ranges of them become alternatives.
    bool char_class() {
        ++i_;
        bool negated = false;
        if (i_ < p_.size() && p_[i_] == '^') {
            negated = true;
            ++i_;
        }
        std::string singles;  // members of the byte class, PCRE2 syntax
        std::string pairs;    // alternatives for double-byte characters
        bool wide = false;
        for (;;) {
            if (i_ >= p_.size()) return false;  // unterminated
            if (p_[i_] == ']') {
                ++i_;
                break;
            }
            auto lo = class_atom();
            if (!lo) return false;
            const bool range = i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']' &&
                               lo->kind != Atom::Escape;
            if (range) {
                ++i_;
                auto hi = class_atom();
                if (!hi) return false;
                if (hi->kind == Atom::Escape) {
                    // "[a-\d]": the dash is a member of its own
                    add_atom(*lo, singles, pairs, wide, caseless_);
                    append_hex(singles, '-');
                    add_atom(*hi, singles, pairs, wide, caseless_);
                    continue;
                }
                if (lo->kind == Atom::Byte && hi->kind == Atom::Byte) {
                    if (lo->value > hi->value) return false;  // range out of order
                    append_hex(singles, lo->value);
                    singles += '-';
                    append_hex(singles, hi->value);
                } else {
                    // A range that names a double-byte character runs in
                    // Unicode order, as in JavaScript ("[一-龥]"), not in GBK
                    // code order.
                    if (lo->unicode == 0 || hi->unicode == 0 || lo->unicode > hi->unicode)
                        return false;
                    if (lo->unicode < 0x80) {
                        append_hex(singles, lo->unicode);
                        singles += '-';
                        append_hex(singles, std::min<std::uint32_t>(hi->unicode, 0x7F));
                    }
                    append_unicode_range(pairs, lo->unicode, hi->unicode, caseless_);
                }
                continue;
            }
            add_atom(*lo, singles, pairs, wide, caseless_);
        }

        std::string alts;
        if (negated) {
            if (!wide) {
                // The characters named are refused as a whole, before either
                // alternative can take their lead byte alone; one group so
                // that a quantifier repeats the refusal too.
                if (!pairs.empty()) {
                    out_ += "(?:(?!(?-i:";
                    out_ += pairs;
                    out_ += "))(?>";
                    out_ += kGbkPair;
                    out_ += "|[^";
                    out_ += singles;
                    out_ += "]))";
                    return true;
                }
                alts += kGbkPair;
                alts += '|';
            }
            alts += "[^";
            alts += singles;
            alts += ']';
        } else {
            if (!pairs.empty()) {
                alts += "(?-i:";
                alts += pairs;
                alts += ')';
            }
            if (wide) {
                if (!alts.empty()) alts += '|';
                alts += kGbkPair;
            }
            if (!singles.empty()) {
                if (!alts.empty()) alts += '|';
                alts += '[';
                alts += singles;
                alts += ']';
            }
            if (alts.empty()) {
                out_ += "[]";
                return true;
            }
            if (pairs.empty() && !wide) {
                out_ += alts;  // a plain byte class keeps PCRE2's start optimisations
                return true;
            }
        }
        out_ += "(?>";
        out_ += alts;
        out_ += ')';
        return true;
    }

    static void add_atom(const Atom& a, std::string& singles, std::string& pairs, bool& wide,
                         bool caseless) {
        switch (a.kind) {
            case Atom::Byte:
                append_hex(singles, a.value);
                break;
            case Atom::Pair:
                if (a.value == 0) break;
                if (!pairs.empty()) pairs += '|';
                append_pair(pairs, a.value);
                if (const unsigned partner = caseless ? gbk_case_partner(a.value) : 0) {
                    pairs += '|';
                    append_pair(pairs, partner);
                }
                break;
            case Atom::Escape:
                singles += a.text;
                wide = wide || a.wide;
                break;
        }
    }

    std::string_view p_;
    bool caseless_ = false;
    std::size_t i_ = 0;
    std::string out_;
    unsigned groups_ = 0;
};

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* m) const { pcre2_match_context_free(m); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};
struct JitStackDeleter {
    void operator()(pcre2_jit_stack* s) const { pcre2_jit_stack_free(s); }
};

}  // namespace

struct RegexObj::Compiled {
    Text pattern;
    std::unique_ptr<pcre2_code, CodeDeleter> code;  // null: did not compile
};

struct RegexObj::Matches {
    int groups = 0;
    // Per match: start and end of the match, then of each group (PCRE2_UNSET
    // for a group that did not take part).
    std::vector<std::size_t> offsets;
    int count() const { return static_cast<int>(offsets.size() / (2 * (groups + 1))); }
    const std::size_t* match(int index) const {
        return offsets.data() + (2 * (groups + 1)) * index;
    }
};

RegexObj::RegexObj() = default;
RegexObj::~RegexObj() = default;
RegexObj::RegexObj(const RegexObj& other) = default;
RegexObj& RegexObj::operator=(const RegexObj& other) = default;
RegexObj::RegexObj(RegexObj&& other) noexcept = default;
RegexObj& RegexObj::operator=(RegexObj&& other) noexcept = default;

bool RegexObj::create(std::string_view pattern, std::string_view subject, bool case_sensitive,
                      bool multiline, bool global, bool quote_placeholder) {
    compiled_.reset();
    matches_.reset();
    subject_.assign(until_nul(subject));

    auto compiled = std::make_shared<Compiled>();
    compiled->pattern.assign(until_nul(pattern));
    if (quote_placeholder) {
        Text& p = compiled->pattern;
        for (std::size_t at = p.find(kQuotePlaceholder); at != Text::npos;
             at = p.find(kQuotePlaceholder, at + 1))
            p.replace(at, kQuotePlaceholder.size(), "\"");
    }
    compiled_ = compiled;

    auto translated = PatternTranslator(compiled->pattern, !case_sensitive).run();
    if (!translated) return false;
    // With CR LF a newline, PCRE2 moves a failed search on from a CR past its
    // LF unless the pattern names CR or LF itself, so "[^>]x" would never try
    // the LF of "\r\nx". A branch that names CR and can never match turns
    // that off without changing what matches. It goes last, so that no
    // quantifier of the pattern can follow it.
    translated->append("(?:(?!)\\r)?");

    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> cctx(
        pcre2_compile_context_create(nullptr));
    if (!cctx) return false;
    // ANYCRLF, never ANY: ANY would take the GBK lead byte 0x85 for a newline.
    pcre2_set_newline(cctx.get(), PCRE2_NEWLINE_ANYCRLF);
    pcre2_set_bsr(cctx.get(), PCRE2_BSR_ANYCRLF);
    std::uint32_t options = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                            PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_USE_OFFSET_LIMIT;
    if (!case_sensitive) options |= PCRE2_CASELESS;
    // JavaScript's "$" without multiline is the very end, not before a final newline.
    options |= multiline ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;

    int error = 0;
    PCRE2_SIZE error_offset = 0;
    compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()),
                                       translated->size(), options, &error, &error_offset,
                                       cctx.get()));
    if (!compiled->code) return false;
    pcre2_code* code = compiled->code.get();
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // the interpreter runs when JIT is unavailable

    std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(
        pcre2_match_data_create_from_pattern(code, nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> mctx(
        pcre2_match_context_create(nullptr));
    if (!md || !mctx) return false;
    pcre2_set_match_limit(mctx.get(), kMatchLimit);
    pcre2_set_depth_limit(mctx.get(), kDepthLimit);
    pcre2_set_heap_limit(mctx.get(), kHeapLimitKib);
    std::unique_ptr<pcre2_jit_stack, JitStackDeleter> jit_stack(
        pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr));
    if (jit_stack) pcre2_jit_stack_assign(mctx.get(), nullptr, jit_stack.get());

    std::uint32_t capture_count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
    auto matches = std::make_shared<Matches>();
    matches->groups = static_cast<int>(capture_count);
    const std::size_t pairs = capture_count + 1;

    const std::string_view s = subject_;
    const auto* subject_ptr = reinterpret_cast<PCRE2_SPTR>(s.data());
    const std::size_t n = s.size();
    const auto deadline = thread_cpu_time() + time_budget(n);
    BoundaryCursor boundaries(s);
    std::size_t start = 0;
    while (start <= n) {
        const std::size_t window_end = std::min(n, start + kWindow);
        pcre2_set_offset_limit(mctx.get(), window_end);
        const int rc = pcre2_match(code, subject_ptr, n, start, 0, md.get(), mctx.get());
        if (thread_cpu_time() > deadline) return false;
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (window_end >= n) break;
            start = window_end + 1;
            continue;
        }
        if (rc < 0) return false;  // a limit was hit, or the subject could not be run
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
        const std::size_t match_start = ov[0];
        const std::size_t match_end = ov[1];
        if (match_start > match_end) return false;  // \K in a look-ahead; not of the dialect
        if (!boundaries.is_boundary(match_start)) {
            // Started on the trail byte of a double-byte character: the
            // leftmost match on a character boundary starts further on.
            start = boundaries.next_boundary(match_start);
            continue;
        }
        matches->offsets.insert(matches->offsets.end(), ov, ov + 2 * pairs);
        if (!global) break;
        start = match_end > match_start ? match_end : match_start + char_length(s, match_start);
    }
    matches_ = std::move(matches);
    return true;
}

Text RegexObj::pattern_text() const { return compiled_ ? compiled_->pattern : Text(); }

int RegexObj::match_count() const { return matches_ ? matches_->count() : 0; }

int RegexObj::submatch_count() const { return match_count() > 0 ? matches_->groups : 0; }

Text RegexObj::match_text(int index, std::ptrdiff_t* position) const {
    if (position) *position = -1;
    if (index < 1 || index > match_count()) return {};
    const std::size_t* m = matches_->match(index - 1);
    if (position) *position = static_cast<std::ptrdiff_t>(m[0]);
    return subject_.substr(m[0], m[1] - m[0]);
}

Text RegexObj::submatch_text(int match_index, int group_index, std::ptrdiff_t* position) const {
    if (position) *position = -1;
    if (match_index < 1 || match_index > match_count()) return {};
    if (group_index < 1 || group_index > matches_->groups) return {};
    const std::size_t* m = matches_->match(match_index - 1);
    const std::size_t begin = m[2 * group_index];
    const std::size_t end = m[2 * group_index + 1];
    if (begin == PCRE2_UNSET || end < begin) return {};
    if (position) *position = static_cast<std::ptrdiff_t>(begin - m[0]);
    return subject_.substr(begin, end - begin);
}

Text RegexObj::replace(std::string_view replacement) const {
    if (!matches_) return {};
    const std::string_view r = until_nul(replacement);
    const std::string_view s = subject_;
    const int groups = matches_->groups;
    Text out;
    out.reserve(s.size());
    std::size_t last = 0;
    for (int k = 0; k < matches_->count(); ++k) {
        const std::size_t* m = matches_->match(k);
        out.append(s.substr(last, m[0] - last));
        auto group = [&](int g) {
            const std::size_t b = m[2 * g], e = m[2 * g + 1];
            if (b != PCRE2_UNSET && e >= b) out.append(s.substr(b, e - b));
        };
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (r[i] != '$' || i + 1 >= r.size()) {
                out += r[i];
                continue;
            }
            const char d = r[i + 1];
            if (d == '$') {
                out += '$';
                ++i;
            } else if (d == '&') {
                group(0);
                ++i;
            } else if (d == '`') {
                out.append(s.substr(0, m[0]));
                ++i;
            } else if (d == '\'') {
                out.append(s.substr(m[1]));
                ++i;
            } else if (d >= '0' && d <= '9') {
                const int one = d - '0';
                const bool has_two = i + 2 < r.size() && r[i + 2] >= '0' && r[i + 2] <= '9';
                const int two = has_two ? one * 10 + (r[i + 2] - '0') : 0;
                if (has_two && two >= 1 && two <= groups) {
                    group(two);
                    i += 2;
                } else if (one >= 1 && one <= groups) {
                    group(one);
                    ++i;
                } else {
                    out += '$';  // no such group: the text stays as written
                }
            } else {
                out += '$';
            }
        }
        last = m[1];
    }
    out.append(s.substr(last));
    return out;
}

}  // namespace beanpod::script
