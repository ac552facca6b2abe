#pragma once
// One regular expression over one subject text, matched once and read back.
//
// Patterns are written in the JavaScript (ECMAScript 3) dialect and run on
// PCRE2 in byte mode over GBK text. The dialect is kept where the two differ:
// "." and negated classes take a whole double-byte character, a double-byte
// character in the pattern is one atom and never folds letter case, ranges
// such as "[一-龥]" run in Unicode order, "\v" is the vertical tab, unknown
// letter escapes stand for the letter, "\N" without a group N is an octal
// escape, "[]" and "[^]" are the empty and the any class, "\uHHHH" names a
// character. "\b" still judges word characters byte by byte.
//
// A match never starts inside a double-byte character of the subject, and
// after an empty match the search moves on by one whole character, as a
// JavaScript global search does.
//
// Matching is bounded: every start position has a step limit, backtracking
// memory is capped and the whole run has a budget of processor time. A run
// that hits a limit is a failed run (create gives false and nothing is
// kept), never a partial result that looks complete.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>
#include "text/text.h"

namespace beanpod::script {

class RegexObj final {
public:
    RegexObj();
    ~RegexObj();
    // A copy shares the compiled pattern and the matches and holds its own
    // copy of the subject.
    RegexObj(const RegexObj& other);
    RegexObj& operator=(const RegexObj& other);
    RegexObj(RegexObj&& other) noexcept;
    RegexObj& operator=(RegexObj&& other) noexcept;

    RegexObj copy() const { return *this; }

    // Compiles the pattern and finds its matches in the subject (both texts,
    // so each ends at its first NUL). True when the pattern compiled and the
    // run completed, whether or not anything matched. With quote_placeholder
    // every "#引号" in the pattern stands for a double quote.
    bool create(std::string_view pattern, std::string_view subject, bool case_sensitive = false,
                bool multiline = true, bool global = true, bool quote_placeholder = false);

    // The pattern as compiled (after the placeholder replacement), also when
    // it failed to compile; empty before the first create.
    Text pattern_text() const;

    // The subject with the matches replaced (all of them when global, else the
    // first). "$1".."$99" name groups, "$&" the match, "$`" and "$'" the text
    // before and after it, "$$" a dollar. Empty when the last create failed.
    Text replace(std::string_view replacement) const;

    int match_count() const;
    // Match `index` (from 1). With a position, it receives the match's byte
    // offset in the subject, or -1 when there is no such match.
    Text match_text(int index, std::ptrdiff_t* position = nullptr) const;
    // Group `group_index` (from 1) of match `match_index` (from 1). With a
    // position, it receives the byte offset of the group's text relative to
    // the start of its match, or -1 when the group did not take part or the
    // indices are out of range.
    Text submatch_text(int match_index, int group_index, std::ptrdiff_t* position = nullptr) const;
    // Number of capture groups when there is a match; 0 otherwise.
    int submatch_count() const;

private:
    struct Compiled;
    struct Matches;

    std::shared_ptr<const Compiled> compiled_;
    std::shared_ptr<const Matches> matches_;
    Text subject_;
};

}  // namespace beanpod::script
