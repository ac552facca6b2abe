#pragma once
// The native tree behind JsonDoc: null, boolean, number, string (GBK bytes),
// array and object. Objects keep their members in insertion order; a member
// that is set again keeps its place, as in a JavaScript object.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "text/text.h"

namespace beanpod::script {

class JsonValue;
struct JsonMember;

class JsonObject final {
public:
    JsonObject();
    JsonObject(const JsonObject& other);
    JsonObject(JsonObject&& other) noexcept;
    JsonObject& operator=(const JsonObject& other);
    JsonObject& operator=(JsonObject&& other) noexcept;
    ~JsonObject();

    std::size_t size() const;
    bool empty() const;
    const std::vector<JsonMember>& members() const { return members_; }

    // nullptr when there is no member of that name.
    const JsonValue* find(std::string_view name) const;
    JsonValue* find(std::string_view name);
    // A new name goes to the end; a known name keeps its place and gets the value.
    JsonValue& set(std::string_view name, JsonValue value);
    // Replaces the members by these, in order, by the rule of set(). One
    // allocation for the lot, which is what a reader wants.
    void assign(std::vector<JsonMember>::iterator first, std::vector<JsonMember>::iterator last);
    // False when there was no such member.
    bool erase(std::string_view name);

private:
    struct Index;
    // Small objects (most records) are searched directly; past this many
    // members a hash index keeps a look-up independent of the object's size.
    static constexpr std::size_t kIndexThreshold = 8;

    std::ptrdiff_t position_of(std::string_view name) const;
    void rebuild_index();

    std::vector<JsonMember> members_;
    std::unique_ptr<Index> index_;
};

class JsonValue final {
public:
    enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };
    using Array = std::vector<JsonValue>;

    JsonValue() = default;  // null
    static JsonValue boolean(bool value);
    static JsonValue number(double value);
    static JsonValue string(Text value);
    static JsonValue array();
    static JsonValue object();

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Each accessor requires the matching kind.
    bool as_boolean() const { return std::get<bool>(data_); }
    double as_number() const { return std::get<double>(data_); }
    const Text& as_string() const { return std::get<Text>(data_); }
    const Array& elements() const { return std::get<Array>(data_); }
    Array& elements() { return std::get<Array>(data_); }
    const JsonObject& members() const { return std::get<JsonObject>(data_); }
    JsonObject& members() { return std::get<JsonObject>(data_); }

private:
    // The alternatives' order is the order of Kind.
    std::variant<std::monostate, bool, double, Text, Array, JsonObject> data_;
};

struct JsonMember {
    Text name;
    JsonValue value;
};

inline std::size_t JsonObject::size() const { return members_.size(); }
inline bool JsonObject::empty() const { return members_.empty(); }

}  // namespace beanpod::script
