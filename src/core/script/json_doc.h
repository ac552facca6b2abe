#pragma once
// JsonDoc: a short-lived JSON document read by JavaScript-style paths.
//
// A caller parses one reply and reads the fields it needs by path:
//     JsonDoc doc;
//     if (doc.parse(reply)) { auto id = doc.get_text("giftList[0].activityId"); }
// A missing value reads as empty text, 0 or false; nothing raises.
//
// Paths (script/json_path.h): "version", "pagination.total",
// "data[3].skuName", "[0].shopid" (the root is an array), and "" for the
// root. A path beginning with "[" is joined to the root directly, any other
// after a "."; a key is such a path too. A malformed path names nothing.
//
// Texts are GBK in and out; strings are kept as GBK. Literal arguments and
// parse go through the data-only reader of script/json_reader.h, which lists
// the accepted forms; a literal that does not read changes nothing.
//
// copy() shares the tree: each sharer sees every later change made through
// the other, until one of them parses or inits, which starts a tree of its
// own. A document and its sharers belong to one thread.
//
// A document that has been moved from holds no tree: reads give empty text,
// 0 or false, edits do nothing, until init() or parse() gives it a new one.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "script/json_value.h"
#include "text/text.h"

namespace beanpod::script {

class JsonDoc final {
public:
    // Type codes of type_of and reset_as.
    static constexpr int kAbsent = 0;  // absent or null
    static constexpr int kBoolean = 1;
    static constexpr int kNumber = 2;
    static constexpr int kObject = 4;
    static constexpr int kArray = 5;
    static constexpr int kString = 6;

    // A document whose root is an empty object.
    JsonDoc();
    JsonDoc(JsonDoc&&) noexcept = default;
    JsonDoc& operator=(JsonDoc&&) noexcept = default;
    // Sharing must be asked for by name (copy()); a C++ copy would hide it.
    JsonDoc(const JsonDoc&) = delete;
    JsonDoc& operator=(const JsonDoc&) = delete;
    ~JsonDoc() = default;

    // A document sharing this one's tree.
    JsonDoc copy() const;
    // A fresh tree of its own whose root is an empty object.
    void init();
    // Replaces the document (a fresh tree) by the value the text denotes.
    // True when that value is neither null nor absent: "0", "false" and ''
    // give true; "null", empty and malformed text give false, root null.
    bool parse(std::string_view text);
    // JSON text of the root ("null" after a failed parse, "" without a tree).
    Text to_json() const;

    // key = the string value; with is_literal the value text is a literal, an
    // empty one counting as {}.
    void set_member(std::string_view key, std::string_view value, bool is_literal = false);
    void set_member_literal(std::string_view key, std::string_view literal);
    // key = the number as its number text reads back (13 significant digits);
    // a non-finite number changes nothing.
    void set_member_number(std::string_view key, double number);

    // A number unchanged; a string holding a decimal number (white space
    // around it allowed, "" counting as 0) as that number; otherwise 0.
    double get_number(std::string_view path) const;
    // JSON text of root.key; empty when absent.
    Text get_member_json(std::string_view key) const;
    // With as_json, the JSON text ("" when absent). Otherwise: a number as
    // its number text (script/number_text.h); a string unchanged; absent and
    // null as ""; true/false; an array as its elements' texts joined by ","
    // (null elements empty, nested arrays joined alike, numbers in JavaScript
    // form); an object as "[object Object]".
    Text get_text(std::string_view path, bool as_json = false) const;
    // A new document whose root is a deep copy of the value (as if its JSON
    // text were parsed); an absent value gives a document with a null root.
    JsonDoc get_object(std::string_view path) const;
    // Elements of the array or members of the object; 0 for anything else.
    int count(std::string_view path) const;

    // Appends the value (a string, or with is_literal a literal) to the array
    // at the path; a value there that is not an array, or none, is first
    // replaced by a new empty array.
    void push(std::string_view value, std::string_view path = {}, bool is_literal = false);
    JsonDoc get_element_object(std::int64_t index, std::string_view path = {}) const;
    // Element index of the array at the path, read as get_text reads a value.
    Text get_element_text(std::int64_t index, std::string_view path = {},
                          bool as_json = false) const;
    // Element index of the root array becomes the value; an index past the
    // end extends the array with nulls (see json_path.h for the limit).
    void set_element(std::int64_t index, std::string_view value, bool is_literal = false);
    // Removes element index of the root array; later elements move down.
    // Negative or too large indices change nothing.
    void remove_element(std::int64_t index);
    // Removes member key; an array element named by the key becomes null.
    void delete_member(std::string_view key);
    // 0 or 4: the root becomes {}; 5: []; any other code: no change.
    void reset_as(int type_code);
    void set_root(std::string_view value, bool is_literal = false);
    // root.key is present and not null.
    bool has_member(std::string_view key) const;
    // Replaces `names` by the member names of the object at the path, in
    // insertion order (the indices "0".."n-1" for an array; none otherwise),
    // and returns how many.
    int member_names(std::vector<Text>& names, std::string_view path = {}) const;
    // kAbsent, kBoolean, kNumber, kObject, kArray or kString.
    int type_of(std::string_view path) const;
    // The root becomes an empty object (seen by every sharer).
    void clear();

private:
    explicit JsonDoc(std::shared_ptr<JsonValue> root) : root_(std::move(root)) {}
    const JsonValue* find(std::string_view path) const;
    // The value of a string-or-literal argument; false for a bad literal.
    static bool read_argument(std::string_view value, bool is_literal, JsonValue& out);

    std::shared_ptr<JsonValue> root_;
};

}  // namespace beanpod::script
