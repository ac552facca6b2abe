/*
 * Maps the gift options' text fields to the settings file through the kGiftFields table, turns the
 * outage limit's text into a count, and lists what is wrong with a set of values, along with the
 * message each problem shows. load and save both go through text(), which maps a field to its
 * member, so the table alone decides which fields the file touches.
 */
#include "gifts/gift_options.h"

#include <algorithm>
#include <limits>

#include "gifts/gift_texts.h"
#include "settings/settings.h"

namespace beanpod::gifts {

std::string_view problem_message(GiftProblem problem) {
    switch (problem) {
        case GiftProblem::StartRowTooLarge:
            return texts::kStartRowTooLarge;
        case GiftProblem::IntervalEndTooSmall:
            return texts::kIntervalEndTooSmall;
    }
    return {};
}

Text& GiftOptions::text(GiftField field) {
    // The field-to-member mapping lives only in the const overload; this one reuses it on a
    // non-const object.
    return const_cast<Text&>(static_cast<const GiftOptions&>(*this).text(field));
}

const Text& GiftOptions::text(GiftField field) const {
    switch (field) {
        case GiftField::StartRow:
            return start_row_text;
        case GiftField::IntervalStart:
            return interval_start_text;
        case GiftField::IntervalEnd:
            return interval_end_text;
        case GiftField::ScanStart:
            return exhaustive_start_text;
        case GiftField::ScanCount:
            return exhaustive_count_text;
        case GiftField::MaxNoReply:
            return max_no_reply_text;
    }
    return start_row_text;
}

void GiftOptions::load(const settings::Settings& settings) {
    for (const GiftFieldEntry& entry : kGiftFields) {
        // An entry with an empty key is not kept in the settings file, so its text stays as it is.
        if (entry.key.empty()) continue;
        text(entry.field) = settings.read_value(entry.section, entry.key, entry.fallback);
    }
}

bool GiftOptions::save(const settings::Settings& settings) const {
    bool saved = true;
    for (const GiftFieldEntry& entry : kGiftFields) {
        if (entry.key.empty() || !entry.written_back) continue;
        Text value = text(entry.field);
        if (entry.field == GiftField::ScanStart) {
            // An empty box keeps the stored start; spaces typed around or
            // between the digits are not part of the ID.
            if (value.empty()) continue;
            value = text::remove_spaces(value);
        }
        // A failed write does not stop the loop; every entry is still tried, and saved only
        // records that one failed.
        saved = settings.write_value(entry.section, entry.key, value) && saved;
    }
    return saved;
}

int GiftOptions::max_no_reply() const {
    const Text trimmed = text::trim(max_no_reply_text);
    const bool digits = !trimmed.empty() && std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    // More than nine digits could overflow an int, so such text falls back to the default like
    // non-digits do: " 12 " gives 12, while "-3" and "" give the default.
    if (!digits || trimmed.size() > 9) return app::OutageRule::kDefaultLimit;
    return static_cast<int>(text::leading_integer(trimmed));
}

std::vector<GiftProblem> GiftOptions::validate(int list_rows) const {
    std::vector<GiftProblem> problems;
    // For example, start row 30 against 25 rows gives StartRowTooLarge; non-numeric text counts as
    // 0 and never does.
    if (start_row_chosen && text::leading_integer(start_row_text) > list_rows)
        problems.push_back(GiftProblem::StartRowTooLarge);
    if (interval_enabled &&
        text::leading_integer(interval_end_text) < text::leading_integer(interval_start_text))
        problems.push_back(GiftProblem::IntervalEndTooSmall);
    return problems;
}

}  // namespace beanpod::gifts
