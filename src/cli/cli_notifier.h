#pragma once
// The core's messages, kept for the subcommand to print where they belong
// (standard output for a run's end, standard error for an error).

#include <mutex>
#include <vector>
#include "app/notifier.h"

namespace beanpod::cli {

class CliNotifier final : public app::Notifier {
public:
    void message(const Text& text, const Text& title) override;
    // No one answers at a terminal run: every question reads as No.
    bool ask_yes_no(const Text& text, const Text& title) override;
    // Addresses are not opened from the command line.
    void open_url(const Text& url) override;

    std::vector<Text> messages() const;
    void clear();
    // Whether a settings write failed at any time of the run (kept by clear()).
    bool settings_write_failed() const;

private:
    mutable std::mutex mutex_;
    std::vector<Text> messages_;
    bool settings_write_failed_ = false;
};

}  // namespace beanpod::cli
