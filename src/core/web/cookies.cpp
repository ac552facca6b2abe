#include "web/cookies.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace beanpod::web {

namespace {

constexpr std::string_view kCleared = "=deleted";

// The name of a cookie item: the text before its first "=", or the whole item.
std::string_view cookie_name(std::string_view item) {
    const std::size_t eq = item.find('=');
    return eq == std::string_view::npos ? item : item.substr(0, eq);
}

bool is_cleared(std::string_view item) { return item.ends_with(kCleared); }

// The items of a cookie text without spaces: the pieces between the ";"
// (every ";" byte starts a character), an empty piece after the last one left
// out.
void split_items(std::string_view text, std::vector<std::string_view>& items) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t hit = text.find(';', pos);
        if (hit == std::string_view::npos) {
            items.push_back(text.substr(pos));
            break;
        }
        items.push_back(text.substr(pos, hit - pos));
        pos = hit + 1;
    }
}

// Texts seen so far: a short list compared in turn (a cookie text holds a few
// dozen items), a hash set once it grows past that.
class SeenSet final {
public:
    // True when the text was not in the set yet.
    bool insert(std::string_view item) {
        if (hashed_.empty()) {
            for (std::string_view seen : list_) {
                if (seen == item) return false;
            }
            list_.push_back(item);
            if (list_.size() > kListed) hashed_.insert(list_.begin(), list_.end());
            return true;
        }
        if (!hashed_.insert(item).second) return false;
        return true;
    }
    std::size_t size() const { return hashed_.empty() ? list_.size() : hashed_.size(); }

private:
    static constexpr std::size_t kListed = 32;
    std::vector<std::string_view> list_;
    std::unordered_set<std::string_view> hashed_;
};

// The merged items within kMaxCookieTextBytes: the names the old text had
// always, new names while they fit (the old items' own size counted first).
Text bounded(const std::vector<std::string_view>& merged,
             const std::vector<std::string_view>& old_items) {
    std::unordered_set<std::string_view> old_names;
    std::size_t budget_used = 0;
    for (std::string_view item : old_items) {
        old_names.emplace(cookie_name(item));
        budget_used += item.size() + 2;
    }
    Text result;
    std::unordered_set<std::string_view> seen;
    for (std::string_view item : merged) {
        if (!seen.insert(item).second) continue;
        if (!old_names.contains(cookie_name(item))) {
            if (budget_used + item.size() + 2 > kMaxCookieTextBytes) continue;
            budget_used += item.size() + 2;
        }
        if (!result.empty()) result.append("; ");
        result.append(item);
    }
    return result;
}

}  // namespace

Text merge_cookies(Text& old, std::string_view fresh) {
    // Most replies set no cookie, and a merged text merged with nothing mostly
    // comes out as it went in: such a text is remembered per thread, and
    // comes back at once the next time it is merged with nothing.
    thread_local Text settled;
    if (fresh.empty() && !old.empty() && old == settled) return old;

    // Spaces go everywhere, inside values too, so names compare without
    // trimming. Items are views into these two texts.
    const Text old_text = text::remove_spaces(old);
    const Text fresh_text = text::remove_spaces(fresh);

    // The response's cookies first, then the old ones whose names are not yet
    // in the list. The test runs against the growing list: of two old items
    // with one name only the first survives, two fresh ones both stay.
    std::vector<std::string_view> merged;
    split_items(fresh_text, merged);
    SeenSet names;
    for (std::string_view item : merged) names.insert(cookie_name(item));
    std::vector<std::string_view> old_items;
    split_items(old_text, old_items);
    for (std::string_view item : old_items) {
        if (names.insert(cookie_name(item))) merged.push_back(item);
    }

    std::erase_if(merged, [](std::string_view item) { return is_cleared(item); });

    // Joined by "; " and split again, an empty last item vanishes, as the
    // stored texts have always had it; exact repeats keep their first place.
    if (!merged.empty() && merged.back().empty()) merged.pop_back();
    Text result;
    result.reserve(fresh_text.size() + old_text.size() + 2 * merged.size());
    SeenSet seen;
    for (std::string_view item : merged) {
        if (!seen.insert(item)) continue;
        if (!result.empty() || seen.size() > 1) result.append("; ");
        result.append(item);
    }
    if (result.size() > kMaxCookieTextBytes && result.size() > old_text.size())
        result = bounded(merged, old_items);
    if (fresh.empty() && result == old) settled = result;
    old = result;
    return result;
}

Text merge_cookies(Text& old, Text& fresh) {
    fresh = text::remove_spaces(fresh);
    return merge_cookies(old, std::string_view(fresh));
}

Text SessionCookies::get() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void SessionCookies::set(Text text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

Text SessionCookies::merge(std::string_view fresh) {
    std::lock_guard lock(mutex_);
    return merge_cookies(text_, fresh);
}

}  // namespace beanpod::web
