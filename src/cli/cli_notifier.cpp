#include "cli_notifier.h"

#include <algorithm>

namespace beanpod::cli {

void CliNotifier::message(const Text& text, const Text&) {
    std::lock_guard lock(mutex_);
    messages_.push_back(Text(text::until_nul(text)));
}

bool CliNotifier::ask_yes_no(const Text& text, const Text& title) {
    message(text, title);
    return false;
}

void CliNotifier::open_url(const Text&) {}

std::vector<Text> CliNotifier::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool CliNotifier::said(std::string_view gbk_text) const {
    std::lock_guard lock(mutex_);
    return std::find(messages_.begin(), messages_.end(), gbk_text) != messages_.end();
}

void CliNotifier::clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

}  // namespace beanpod::cli
