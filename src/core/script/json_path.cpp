/*
 * Reads JavaScript-style paths one step at a time and walks or writes a JsonValue tree along them.
 * PathReader keeps its position in at_ and a failed_ flag; after a malformed step next() keeps
 * returning false, and is_valid_path, find_path and assign_path check failed() so that a partly
 * read path names nothing. step_into resolves one step, by name in an object and by index in an
 * array, and assign_path stores into the container reached by the last step, creating nothing
 * above it.
 */
#include "script/json_path.h"

#include <utility>

#include "text/text.h"

namespace beanpod::script {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_byte(unsigned char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
           (!first && c >= '0' && c <= '9');
}

// Arrays cannot be longer than this; larger indices select no element.
constexpr std::uint64_t kMaxIndex = 1ull << 40;

// Fills has_index/index from a decimal text; canonical means no leading zero
// (as JavaScript's array index strings), which quoted steps require.
void set_index_from_digits(std::string_view digits, bool require_canonical, PathStep& step) {
    step.has_index = false;
    // The 13-digit cap comes before the loop so the uint64 value cannot overflow; 13 digits can
    // still exceed kMaxIndex, hence the check after the loop.
    if (digits.empty() || digits.size() > 13 ||
        (require_canonical && digits.size() > 1 && digits[0] == '0')) {
        return;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) {
            return;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value < kMaxIndex) {
        step.has_index = true;
        step.index = value;
    }
}

}  // namespace

bool PathReader::fail() {
    failed_ = true;
    return false;
}

bool PathReader::next(PathStep& step) {
    if (failed_ || at_ >= path_.size()) {
        return false;
    }
    char c = path_[at_];
    // The first step is a bare name or a bracket, and every later step must begin with "." or "[":
    // ".a" fails at once, and "a b" fails at the space.
    if (c == '.') {
        if (at_ == 0) {
            return fail();  // the path rule puts the "." in front itself
        }
        ++at_;
    } else if (c != '[' && at_ != 0) {
        return fail();
    }

    // c != '.' rejects a bracket after a dot: "a.[0]" falls through to the name reader, which
    // finds no name byte and fails.
    if (at_ < path_.size() && path_[at_] == '[' && c != '.') {
        ++at_;
        char open = at_ < path_.size() ? path_[at_] : '\0';
        if (open == '"' || open == '\'') {
            // A plain byte search for the closing quote is enough, since quote bytes lie below
            // 0x40 and are never GBK trail bytes.
            std::size_t close = path_.find(open, at_ + 1);
            if (close == std::string_view::npos || close + 1 >= path_.size() ||
                path_[close + 1] != ']') {
                return fail();
            }
            std::string_view name = path_.substr(at_ + 1, close - at_ - 1);
            // Steps by whole characters, so a 0x5C trail byte is not taken for a backslash.
            for (std::size_t i = 0; i < name.size(); i += text::gbk_char_length(name, i)) {
                if (name[i] == '\\') {
                    return fail();  // escapes are not read in paths
                }
            }
            step.name.assign(name);
            // Quoted digits need canonical form: ["7"] has index 7, while ["07"] is only the name
            // "07".
            set_index_from_digits(name, true, step);
            at_ = close + 2;
            return true;
        }
        std::size_t start = at_;
        while (at_ < path_.size() && is_digit(path_[at_])) {
            ++at_;
        }
        if (at_ == start || at_ >= path_.size() || path_[at_] != ']') {
            return fail();
        }
        std::string_view digits = path_.substr(start, at_ - start);
        ++at_;
        set_index_from_digits(digits, false, step);
        std::size_t nonzero = digits.find_first_not_of('0');
        // Leading zeros are dropped from the name, so [007] looks up member "7" in an object and
        // [000] member "0".
        step.name.assign(nonzero == std::string_view::npos ? std::string_view("0")
                                                           : digits.substr(nonzero));
        return true;
    }

    std::size_t start = at_;
    while (at_ < path_.size()) {
        unsigned char b = static_cast<unsigned char>(path_[at_]);
        if (is_name_byte(b, at_ == start)) {
            ++at_;
        } else if (text::gbk_char_length(path_, at_) == 2) {
            at_ += 2;
        } else {
            break;
        }
    }
    if (at_ == start) {
        return fail();
    }
    step.name.assign(path_.substr(start, at_ - start));
    step.has_index = false;
    return true;
}

bool is_valid_path(std::string_view path) {
    PathReader reader(path);
    PathStep step;
    while (reader.next(step)) {
    }
    return !reader.failed();
}

const JsonValue* step_into(const JsonValue& value, const PathStep& step) {
    if (value.is_object()) {
        return value.members().find(step.name);
    }
    // Arrays take only index steps, so a name step such as .length finds nothing.
    if (value.is_array() && step.has_index && step.index < value.elements().size()) {
        return &value.elements()[static_cast<std::size_t>(step.index)];
    }
    return nullptr;
}

JsonValue* step_into(JsonValue& value, const PathStep& step) {
    return const_cast<JsonValue*>(step_into(std::as_const(value), step));
}

const JsonValue* find_path(const JsonValue& root, std::string_view path) {
    PathReader reader(path);
    PathStep step;
    const JsonValue* value = &root;
    while (value != nullptr && reader.next(step)) {
        value = step_into(*value, step);
    }
    // A value found for the leading steps still gives null once a later step fails to read.
    return reader.failed() ? nullptr : value;
}

JsonValue* find_path(JsonValue& root, std::string_view path) {
    return const_cast<JsonValue*>(find_path(std::as_const(root), path));
}

bool assign_path(JsonValue& root, std::string_view path, JsonValue value) {
    if (!is_valid_path(path)) {
        return false;
    }
    if (path.empty()) {
        root = std::move(value);
        return true;
    }
    PathReader reader(path);
    PathStep step;
    PathStep last;
    JsonValue* container = nullptr;
    JsonValue* current = &root;
    while (reader.next(step)) {
        if (current == nullptr) {
            return false;  // a step below something that does not exist
        }
        container = current;
        current = step_into(*current, step);
        last = step;
    }
    // container is set: the path is non-empty and valid, so the loop ran at least once.
    if (container->is_object()) {
        container->members().set(last.name, std::move(value));
        return true;
    }
    if (container->is_array() && last.has_index) {
        JsonValue::Array& elements = container->elements();
        if (last.index >= elements.size()) {
            // Example: with 2 elements and index 4 the gap is 2; if that is within kMaxArrayGap,
            // the array grows to 5, elements 2 and 3 become null, and element 4 takes the value.
            if (last.index - elements.size() > kMaxArrayGap) {
                return false;
            }
            elements.resize(static_cast<std::size_t>(last.index) + 1);
        }
        elements[static_cast<std::size_t>(last.index)] = std::move(value);
        return true;
    }
    // A container that is neither an object nor an array, or a name step on an array, takes no
    // value.
    return false;
}

}  // namespace beanpod::script
