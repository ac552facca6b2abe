/*
 * Implements JsonDoc as a handle on a shared JsonValue tree. Reads cut the path at its first NUL,
 * resolve it through find_path and convert the value found, with JavaScript-like rules for text
 * and numbers; writes first turn the argument into a value with read_argument, then place it with
 * assign_path or directly in the root. parse and init point root_ at a new tree, so sharers made
 * by copy() keep the old one, while clear, reset_as and set_root overwrite the value in place and
 * every sharer sees the change. Each method checks root_ first, since a moved-from document holds
 * none.
 */
#include "script/json_doc.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "script/json_path.h"
#include "script/json_reader.h"
#include "script/json_writer.h"
#include "script/number_text.h"

namespace beanpod::script {

namespace {

// Texts end at their first NUL byte.
using text::until_nul;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole decimal number with optional white space around it, as JavaScript's
// Number() reads a string; "" (or only white space) is 0.
bool decimal_string_value(std::string_view text, double& value) {
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        value = 0;
        return true;
    }
    bool negative = false;
    // The sign is taken off here and applied at the end, so the scan and the literal reader see
    // only unsigned text; "+5" reads as 5.
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::size_t at = 0;
    std::size_t digits = 0;
    while (at < text.size() && is_digit(text[at])) {
        ++at;
        ++digits;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && is_digit(text[at])) {
            ++at;
            ++digits;
        }
    }
    // At least one digit is needed in the integer or fraction part: "." and "-" fail, while ".5"
    // and "5." pass this scan.
    if (digits == 0) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        std::size_t exponent_from = at;
        while (at < text.size() && is_digit(text[at])) {
            ++at;
        }
        if (at == exponent_from) {
            return false;
        }
    }
    // Anything left after the number fails the whole text, so "12px" and "0x10" give false rather
    // than the value of a prefix.
    if (at != text.size()) {
        return false;
    }
    // Let the literal reader settle the exact value, out-of-range forms included.
    JsonValue number;
    if (!read_json_literal(text, number) || number.kind() != JsonValue::Kind::Number) {
        return false;
    }
    // Example: " -2.5 " trims to "-2.5", the scan sees "2.5", and the result is -2.5.
    value = negative ? -number.as_number() : number.as_number();
    return true;
}

// JavaScript's ToString of a value as an element of a joined array.
void append_element_text(const JsonValue& value, Text& out) {
    switch (value.kind()) {
        case JsonValue::Kind::Null:
            // A null element adds nothing, so [1,null,2] gives "1,,2".
            break;
        case JsonValue::Kind::Boolean:
            out += value.as_boolean() ? "true" : "false";
            break;
        case JsonValue::Kind::Number:
            out += js_number_text(value.as_number());
            break;
        case JsonValue::Kind::String:
            out += value.as_string();
            break;
        // Nested arrays are flattened with the same commas: [[1,2],3] gives "1,2,3".
        case JsonValue::Kind::Array: {
            bool first = true;
            for (const JsonValue& element : value.elements()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                append_element_text(element, out);
            }
            break;
        }
        case JsonValue::Kind::Object:
            out += "[object Object]";
            break;
    }
}

Text value_text(const JsonValue* value, bool as_json) {
    if (value == nullptr) {
        return {};
    }
    if (as_json) {
        return to_json_text(*value);
    }
    // A number at the top level goes through number_text, while a number inside an array goes
    // through js_number_text in append_element_text.
    if (value->kind() == JsonValue::Kind::Number) {
        return number_text(value->as_number());
    }
    Text out;
    append_element_text(*value, out);
    return out;
}

int type_code(const JsonValue* value) {
    if (value == nullptr) {
        return JsonDoc::kAbsent;
    }
    switch (value->kind()) {
        case JsonValue::Kind::Null:
            // Null maps to the same code as a missing value, so type_of cannot tell them apart.
            return JsonDoc::kAbsent;
        case JsonValue::Kind::Boolean:
            return JsonDoc::kBoolean;
        case JsonValue::Kind::Number:
            return JsonDoc::kNumber;
        case JsonValue::Kind::String:
            return JsonDoc::kString;
        case JsonValue::Kind::Array:
            return JsonDoc::kArray;
        case JsonValue::Kind::Object:
            return JsonDoc::kObject;
    }
    return JsonDoc::kAbsent;
}

// The element that an index step selects below a container (an object's
// member named by the decimal index, as in JavaScript).
const JsonValue* element_of(const JsonValue* container, std::int64_t index) {
    if (container == nullptr || index < 0) {
        return nullptr;
    }
    // The step carries both the decimal name and the index, so step_into finds member "3" in an
    // object and element 3 in an array.
    PathStep step;
    step.name = std::to_string(index);
    step.has_index = true;
    step.index = static_cast<std::uint64_t>(index);
    return step_into(*container, step);
}

// The root-relative path of an element, "[5]" for 5, which the path reader reads as an index step.
Text index_path(std::int64_t index) { return "[" + std::to_string(index) + "]"; }

}  // namespace

JsonDoc::JsonDoc() { init(); }

// Copies the shared_ptr, not the tree.
JsonDoc JsonDoc::copy() const { return JsonDoc(root_); }

void JsonDoc::init() { root_ = std::make_shared<JsonValue>(JsonValue::object()); }

bool JsonDoc::parse(std::string_view text) {
    // A fresh tree: nothing of an earlier parse or edit survives, and sharers
    // of the old tree keep it.
    root_ = std::make_shared<JsonValue>();
    // The reader's result is not used: a failed read shows as the root still holding the null of a
    // default JsonValue.
    read_json_literal(text, *root_);
    return !root_->is_null();
}

Text JsonDoc::to_json() const { return root_ ? to_json_text(*root_) : Text(); }

bool JsonDoc::read_argument(std::string_view value, bool is_literal, JsonValue& out) {
    value = until_nul(value);
    if (!is_literal) {
        // A plain argument becomes a string as is, after the NUL cut, and cannot fail.
        out = JsonValue::string(Text(value));
        return true;
    }
    return read_json_literal(value, out);
}

const JsonValue* JsonDoc::find(std::string_view path) const {
    return root_ ? find_path(*root_, until_nul(path)) : nullptr;
}

void JsonDoc::set_member(std::string_view key, std::string_view value, bool is_literal) {
    JsonValue v;
    if (!root_) {
        return;
    }
    // Only this setter turns an empty literal into {}; set_member_literal hands the empty text to
    // the reader.
    if (is_literal && until_nul(value).empty()) {
        v = JsonValue::object();
    } else if (!read_argument(value, is_literal, v)) {
        return;
    }
    // assign_path creates only the last step: setting "a.b" while "a" is missing changes nothing,
    // and no failure is reported.
    assign_path(*root_, until_nul(key), std::move(v));
}

void JsonDoc::set_member_literal(std::string_view key, std::string_view literal) {
    JsonValue v;
    if (root_ && read_argument(literal, true, v)) {
        assign_path(*root_, until_nul(key), std::move(v));
    }
}

void JsonDoc::set_member_number(std::string_view key, double number) {
    // JSON has no literal for NaN or the infinities.
    if (!root_ || !std::isfinite(number)) {
        return;
    }
    // The value travels as its number text, so it keeps 13 significant digits.
    Text text = number_text(number);
    double carried = 0;
    std::from_chars(text.data(), text.data() + text.size(), carried);
    assign_path(*root_, until_nul(key), JsonValue::number(carried));
}

double JsonDoc::get_number(std::string_view path) const {
    const JsonValue* value = find(path);
    if (value == nullptr) {
        return 0;
    }
    if (value->kind() == JsonValue::Kind::Number) {
        return value->as_number();
    }
    double number = 0;
    if (value->kind() == JsonValue::Kind::String &&
        decimal_string_value(value->as_string(), number)) {
        return number;
    }
    // Booleans, null, arrays, objects and strings that fail the scan, such as "4x", all give 0.
    return 0;
}

Text JsonDoc::get_member_json(std::string_view key) const { return value_text(find(key), true); }

Text JsonDoc::get_text(std::string_view path, bool as_json) const {
    return value_text(find(path), as_json);
}

JsonDoc JsonDoc::get_object(std::string_view path) const {
    JsonDoc doc;
    // The value is copied deeply by writing it as JSON and parsing it back; an absent value gives
    // empty text, so the parse fails and the new root is null.
    doc.parse(get_text(path, true));
    return doc;
}

int JsonDoc::count(std::string_view path) const {
    const JsonValue* value = find(path);
    if (value == nullptr) {
        return 0;
    }
    if (value->is_array()) {
        return static_cast<int>(value->elements().size());
    }
    if (value->is_object()) {
        return static_cast<int>(value->members().size());
    }
    return 0;
}

void JsonDoc::push(std::string_view value, std::string_view path, bool is_literal) {
    JsonValue v;
    if (!root_ || !read_argument(value, is_literal, v)) {
        return;
    }
    path = until_nul(path);
    JsonValue* target = find_path(*root_, path);
    // With the empty path, find_path returns the root itself: a root array gets the value
    // appended, and any other root is replaced by [value].
    if (target != nullptr && target->is_array()) {
        target->elements().push_back(std::move(v));
        return;
    }
    JsonValue array = JsonValue::array();
    array.elements().push_back(std::move(v));
    // When the path's parent does not exist, assign_path changes nothing and the value is dropped.
    assign_path(*root_, path, std::move(array));
}

JsonDoc JsonDoc::get_element_object(std::int64_t index, std::string_view path) const {
    JsonDoc doc;
    const JsonValue* element = element_of(find(path), index);
    doc.parse(element == nullptr ? Text() : to_json_text(*element));
    return doc;
}

Text JsonDoc::get_element_text(std::int64_t index, std::string_view path, bool as_json) const {
    return value_text(element_of(find(path), index), as_json);
}

void JsonDoc::set_element(std::int64_t index, std::string_view value, bool is_literal) {
    JsonValue v;
    if (!root_ || index < 0 || !read_argument(value, is_literal, v)) {
        return;
    }
    // On an object root the index step still works, by name: index 5 sets member "5".
    assign_path(*root_, index_path(index), std::move(v));
}

void JsonDoc::remove_element(std::int64_t index) {
    if (!root_ || !root_->is_array() || index < 0) {
        return;
    }
    JsonValue::Array& elements = root_->elements();
    if (static_cast<std::uint64_t>(index) < elements.size()) {
        elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void JsonDoc::delete_member(std::string_view key) {
    key = until_nul(key);
    if (!root_ || key.empty() || !is_valid_path(key)) {
        return;
    }
    // Find the container of the last step, then remove that step from it.
    PathReader reader(key);
    PathStep step;
    PathStep last;
    JsonValue* container = nullptr;
    JsonValue* current = root_.get();
    while (reader.next(step)) {
        if (current == nullptr) {
            return;
        }
        container = current;
        current = step_into(*current, step);
        last = step;
    }
    if (current == nullptr) {
        return;
    }
    // container is set here: the key is non-empty and valid, so the loop ran at least once, and a
    // non-null current means the last step found a member of an object or an element of an array.
    if (container->is_object()) {
        container->members().erase(last.name);
    } else if (container->is_array()) {
        *current = JsonValue();  // JavaScript's delete leaves a hole, which reads as null
    }
}

void JsonDoc::reset_as(int type_code) {
    if (!root_) {
        return;
    }
    // Writes through root_, so every sharer sees the reset, unlike init().
    if (type_code == kAbsent || type_code == kObject) {
        *root_ = JsonValue::object();
    } else if (type_code == kArray) {
        *root_ = JsonValue::array();
    }
}

void JsonDoc::set_root(std::string_view value, bool is_literal) {
    JsonValue v;
    // Overwrites the shared value in place, unlike parse(), which gives this document a new tree;
    // a bad literal changes nothing.
    if (root_ && read_argument(value, is_literal, v)) {
        *root_ = std::move(v);
    }
}

bool JsonDoc::has_member(std::string_view key) const {
    const JsonValue* value = find(key);
    // A member set to null counts as missing.
    return value != nullptr && !value->is_null();
}

int JsonDoc::member_names(std::vector<Text>& names, std::string_view path) const {
    names.clear();
    const JsonValue* value = find(path);
    if (value != nullptr && value->is_object()) {
        names.reserve(value->members().size());
        for (const JsonMember& member : value->members().members()) {
            names.push_back(member.name);
        }
    } else if (value != nullptr && value->is_array()) {
        names.reserve(value->elements().size());
        for (std::size_t i = 0; i < value->elements().size(); ++i) {
            names.push_back(std::to_string(i));
        }
    }
    return static_cast<int>(names.size());
}

int JsonDoc::type_of(std::string_view path) const { return type_code(find(path)); }

void JsonDoc::clear() {
    if (root_) {
        *root_ = JsonValue::object();
    }
}

}  // namespace beanpod::script
