/*
 * Implements object storage and the value constructors. A JsonObject holds its members in a vector
 * in insertion order. Once it has more than kIndexThreshold members, it also keeps a hash map from
 * name to position. position_of serves every look-up from the map when there is one and by a
 * linear scan otherwise. set, assign and erase keep the map in step with the vector: an append
 * adds one entry, and an erase rebuilds or drops the map because later positions shift.
 */
#include "script/json_value.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

namespace beanpod::script {

namespace {

// is_transparent together with std::equal_to<> lets the map's find take a string_view without
// building a Text key.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
        return std::hash<std::string_view>{}(name);
    }
};

}  // namespace

struct JsonObject::Index {
    std::unordered_map<Text, std::size_t, NameHash, std::equal_to<>> positions;
};

JsonObject::JsonObject() = default;
JsonObject::JsonObject(JsonObject&& other) noexcept = default;
JsonObject& JsonObject::operator=(JsonObject&& other) noexcept = default;
JsonObject::~JsonObject() = default;

// The index is copied along with the members, since every position stays the same.
JsonObject::JsonObject(const JsonObject& other) : members_(other.members_) {
    if (other.index_) {
        index_ = std::make_unique<Index>(*other.index_);
    }
}

JsonObject& JsonObject::operator=(const JsonObject& other) {
    if (this != &other) {
        // Copying first and then moving leaves *this unchanged if the copy throws.
        JsonObject copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::ptrdiff_t JsonObject::position_of(std::string_view name) const {
    if (index_) {
        auto it = index_->positions.find(name);
        return it == index_->positions.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].name == name) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

const JsonValue* JsonObject::find(std::string_view name) const {
    std::ptrdiff_t at = position_of(name);
    return at < 0 ? nullptr : &members_[static_cast<std::size_t>(at)].value;
}

JsonValue* JsonObject::find(std::string_view name) {
    std::ptrdiff_t at = position_of(name);
    return at < 0 ? nullptr : &members_[static_cast<std::size_t>(at)].value;
}

JsonValue& JsonObject::set(std::string_view name, JsonValue value) {
    std::ptrdiff_t at = position_of(name);
    if (at >= 0) {
        JsonValue& slot = members_[static_cast<std::size_t>(at)].value;
        slot = std::move(value);
        return slot;
    }
    members_.push_back(JsonMember{Text(name), std::move(value)});
    if (index_) {
        index_->positions.emplace(Text(name), members_.size() - 1);
    } else if (members_.size() > kIndexThreshold) {
        rebuild_index();
    }
    return members_.back().value;
}

void JsonObject::assign(std::vector<JsonMember>::iterator first,
                        std::vector<JsonMember>::iterator last) {
    // index_ is dropped first so position_of scans the members being rebuilt, until their count
    // passes the threshold again.
    members_.clear();
    index_.reset();
    members_.reserve(static_cast<std::size_t>(last - first));
    for (auto it = first; it != last; ++it) {
        std::ptrdiff_t at = position_of(it->name);
        if (at >= 0) {
            // A repeated name overwrites the earlier value in place and keeps its first position.
            members_[static_cast<std::size_t>(at)].value = std::move(it->value);
            continue;
        }
        members_.push_back(std::move(*it));
        if (index_) {
            index_->positions.emplace(members_.back().name, members_.size() - 1);
        } else if (members_.size() > kIndexThreshold) {
            rebuild_index();
        }
    }
}

bool JsonObject::erase(std::string_view name) {
    std::ptrdiff_t at = position_of(name);
    if (at < 0) {
        return false;
    }
    // Erasing shifts every later position down by one, so the index cannot be patched. It is
    // rebuilt, or dropped once the object is small again.
    members_.erase(members_.begin() + at);
    if (members_.size() > kIndexThreshold) {
        rebuild_index();
    } else {
        index_.reset();
    }
    return true;
}

void JsonObject::rebuild_index() {
    auto index = std::make_unique<Index>();
    index->positions.reserve(members_.size() * 2);
    for (std::size_t i = 0; i < members_.size(); ++i) {
        index->positions.emplace(members_[i].name, i);
    }
    index_ = std::move(index);
}

JsonValue JsonValue::boolean(bool value) {
    JsonValue v;
    v.data_ = value;
    return v;
}

JsonValue JsonValue::number(double value) {
    JsonValue v;
    v.data_ = value;
    return v;
}

JsonValue JsonValue::string(Text value) {
    JsonValue v;
    v.data_.emplace<Text>(std::move(value));
    return v;
}

JsonValue JsonValue::array() {
    JsonValue v;
    v.data_.emplace<Array>();
    return v;
}

JsonValue JsonValue::object() {
    JsonValue v;
    v.data_.emplace<JsonObject>();
    return v;
}

}  // namespace beanpod::script
