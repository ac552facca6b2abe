#pragma once
// Paths into a JSON tree: a JavaScript member expression without its base.
//
//   path  := "" | first step*
//   first := name | index
//   step  := "." name | index
//   index := "[" digits "]" | "[" '"' chars '"' "]" | "[" "'" chars "'" "]"
//
// A name is an identifier as the literal reader takes it (ASCII letters,
// digits after the first character, "_", "$", GBK double-byte characters).
// Quoted index steps hold no backslash. No white space anywhere. The empty
// path names the root. A path that does not fit this grammar names nothing.
//
// Steps are read one at a time straight from the path text, so a read costs
// about the path's length: member look-ups are hashed for large objects and
// element look-ups are direct.
//
// Semantics follow JavaScript: an index step on an object reads the member
// named by the index's decimal text (obj[3] is obj["3"]); a quoted step on an
// array whose text is a canonical index reads that element. Any step into a
// string, number, boolean or null names nothing.

#include <cstdint>
#include <string_view>

#include "script/json_value.h"

namespace beanpod::script {

struct PathStep {
    // The member name this step selects in an object: the name, or the
    // index's decimal text (leading zeros dropped).
    Text name;
    // The element this step selects in an array; none when the step is a name
    // that is not a canonical index, or an index beyond any array's reach.
    bool has_index = false;
    std::uint64_t index = 0;
};

class PathReader final {
public:
    explicit PathReader(std::string_view path) : path_(path) {}

    // The next step; false at the end of the path or where it is malformed
    // (then failed() is true).
    bool next(PathStep& step);
    bool failed() const { return failed_; }

private:
    bool fail();

    std::string_view path_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// True when the whole path fits the grammar.
bool is_valid_path(std::string_view path);

// The child that one step selects; nullptr when there is none.
const JsonValue* step_into(const JsonValue& value, const PathStep& step);
JsonValue* step_into(JsonValue& value, const PathStep& step);

// The value the path names; nullptr when absent or when the path is malformed.
const JsonValue* find_path(const JsonValue& root, std::string_view path);
JsonValue* find_path(JsonValue& root, std::string_view path);

// Makes `value` the value at the path, as a JavaScript assignment would:
// the empty path replaces the root; otherwise the container named by all steps
// but the last must exist and be an object (member set, new names at the end)
// or an array (element replaced, or the array extended with nulls up to the
// index, at most kMaxArrayGap past its end). False, and nothing changed, when
// the path is malformed or there is no such place.
inline constexpr std::uint64_t kMaxArrayGap = 1u << 20;
bool assign_path(JsonValue& root, std::string_view path, JsonValue value);

}  // namespace beanpod::script
