#pragma once
// The data-only reader behind JsonDoc::parse and every literal argument of
// JsonDoc. It builds a value from text and never executes anything.
//
// The text is GBK as a whole and is read up to its first NUL byte. Accepted:
//   - JSON (RFC 8259);
//   - member names as bare identifiers (ASCII letters, digits after the first
//     character, "_", "$" and GBK double-byte characters), in single or double
//     quotes, or as number literals (the name is the number's JavaScript text,
//     so {1:"a"} has member "1");
//   - strings in single quotes;
//   - one trailing comma in an array or object ([1,2,] has two elements);
//   - hexadecimal integers (0x1F), a leading "+", and ".5" / "5." forms;
//   - string escapes of JavaScript besides JSON's: \' \v \0 (not followed by
//     a digit), \xHH, a backslash before a line break (continues the string),
//     and a backslash before any other character standing for that character;
//   - white space of JavaScript: space, tab, line breaks, \v, \f, the
//     full-width space (A1 A1), and // and /* */ comments.
// Rejected: anything else, notably holes ([1,,2]), undefined, NaN, Infinity,
// other identifiers as values, octal forms (a leading 0 followed by a digit,
// \1 escapes), \u{...}, raw line breaks inside strings, text after the value,
// and nesting deeper than kMaxJsonDepth arrays and objects.
//
// Strings are stored as GBK. A double-byte character is stepped as a whole,
// so a trail byte 0x5C is never taken for an escape. \u and \x escapes (with
// surrogate pairs joined) become the character's GBK form; characters without
// one, and lone surrogates, become "?". \u0000 is kept as a NUL byte.
// Numbers beyond the range of a double read as Infinity, as in JavaScript.
// A member name that occurs twice keeps its first place and its last value.

#include <string_view>

#include "script/json_value.h"

namespace beanpod::script {

inline constexpr int kMaxJsonDepth = 512;

// The value that the text denotes; false, and `out` null, when the text is
// not exactly one value literal (white space and comments around it aside).
bool read_json_literal(std::string_view text, JsonValue& out);

}  // namespace beanpod::script
