/*
 * Collects the core's messages under one mutex, so the task thread can add them while the
 * subcommand reads them. Each text is stored after until_nul. A settings-write notice also sets a
 * flag, and clear() leaves that flag set.
 */
#include "cli_notifier.h"

#include "settings/settings.h"

namespace beanpod::cli {

void CliNotifier::message(const Text& text, const Text&) {
    std::lock_guard lock(mutex_);
    messages_.push_back(Text(text::until_nul(text)));
    if (messages_.back() == settings::Settings::kWriteFailedNotice) settings_write_failed_ = true;
}

bool CliNotifier::ask_yes_no(const Text& text, const Text& title) {
    // The question is kept like any other message, so the subcommand can still print it.
    message(text, title);
    return false;
}

void CliNotifier::open_url(const Text&) {}

std::vector<Text> CliNotifier::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool CliNotifier::settings_write_failed() const {
    std::lock_guard lock(mutex_);
    return settings_write_failed_;
}

void CliNotifier::clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

}  // namespace beanpod::cli
