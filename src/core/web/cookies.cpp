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

bool is_cleared(std::string_view item) {
    return item.size() >= kCleared.size() && item.substr(item.size() - kCleared.size()) == kCleared;
}

// The merged items within kMaxCookieTextBytes: the names the old text had
// always, new names while they fit (the old items' own size counted first).
Text bounded(const std::vector<Text>& merged, const std::vector<Text>& old_items) {
    std::unordered_set<std::string_view> old_names;
    std::size_t budget_used = 0;
    for (const Text& item : old_items) {
        old_names.emplace(cookie_name(item));
        budget_used += item.size() + 2;
    }
    Text result;
    std::unordered_set<std::string_view> seen;
    for (const Text& item : merged) {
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
    // Spaces go everywhere, inside values too, so names compare without trimming.
    old = text::remove_spaces(old);
    const Text fresh_text = text::remove_spaces(fresh);

    // The response's cookies first, then the old ones whose names are not yet
    // in the list. The test runs against the growing list: of two old items
    // with one name only the first survives, two fresh ones both stay.
    std::vector<Text> merged = text::split(fresh_text, ";");
    std::unordered_set<Text> names;
    for (const Text& item : merged) names.emplace(cookie_name(item));
    const std::vector<Text> old_items = text::split(old, ";");
    for (const Text& item : old_items) {
        if (names.emplace(cookie_name(item)).second) merged.push_back(item);
    }

    std::erase_if(merged, [](const Text& item) { return is_cleared(item); });

    // Joined by "; " and split again, an empty last item vanishes, as the
    // stored texts have always had it; exact repeats keep their first place.
    if (!merged.empty() && merged.back().empty()) merged.pop_back();
    Text result;
    std::unordered_set<std::string_view> seen;
    for (const Text& item : merged) {
        if (!seen.insert(item).second) continue;
        if (!result.empty() || seen.size() > 1) result.append("; ");
        result.append(item);
    }
    if (result.size() > kMaxCookieTextBytes && result.size() > old.size())
        result = bounded(merged, old_items);
    old = result;
    return result;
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
