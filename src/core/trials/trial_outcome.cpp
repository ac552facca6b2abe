/*
 * Maps the trial runs' outcome values to the stable codes written into the records and to the
 * status texts and end messages shown to the user. All text comes from the texts tables, so a run
 * or view only has to hold an outcome or a RunEnd to render it.
 */
#include "trials/trial_outcome.h"

#include "app/task_rule.h"
#include "trials/trial_texts.h"

namespace beanpod::trials {

// These codes are stored in the records' table and matched by its queries, so changing one orphans
// the rows already written.
std::string_view outcome_code(CollectOutcome outcome) {
    switch (outcome) {
        case CollectOutcome::Listed:
            return "listed";
        case CollectOutcome::PriceFiltered:
            return "price_filtered";
        case CollectOutcome::NoDetails:
            return "no_details";
        case CollectOutcome::NoReply:
            return "no_reply";
        case CollectOutcome::Stopped:
            return "stopped";
    }
    // Reached only for a value outside the enumerators, since every case returns.
    return "unknown";
}

std::string_view outcome_code(ApplyOutcome outcome) {
    switch (outcome) {
        case ApplyOutcome::Applied:
            return "applied";
        case ApplyOutcome::AlreadyApplied:
            return "already_applied";
        case ApplyOutcome::AppliedBefore:
            return "applied_before";
        case ApplyOutcome::NotLoggedIn:
            return "not_logged_in";
        case ApplyOutcome::TooFast:
            return "too_fast";
        case ApplyOutcome::Refused:
            return "refused";
        case ApplyOutcome::NoReply:
            return "no_reply";
        case ApplyOutcome::Skipped:
            return "skipped";
        case ApplyOutcome::Stopped:
            return "stopped";
    }
    return "unknown";
}

Text outcome_text(ApplyOutcome outcome) {
    switch (outcome) {
        case ApplyOutcome::Applied:
            return Text(texts::kSuccess);
        case ApplyOutcome::AlreadyApplied:
        case ApplyOutcome::AppliedBefore:
            // A trial JD already had and one skipped from the records show the same status text.
            return Text(texts::kRepeat);
        case ApplyOutcome::NotLoggedIn:
            return Text(texts::kNotLoggedIn);
        case ApplyOutcome::TooFast:
            return Text(texts::kFrequent);
        case ApplyOutcome::Refused:
            return Text(texts::kFailed);
        case ApplyOutcome::NoReply:
            return Text(texts::kNetworkFailed);
        case ApplyOutcome::Skipped:
            return Text(texts::kSkipped);
        case ApplyOutcome::Stopped:
            // Stopped gives an empty text, which tells callers to leave the cell as it was.
            return {};
    }
    return {};
}

Text outcome_text(CollectOutcome outcome) {
    // Every outcome other than Listed gives an empty text, because only listed trials have a row
    // to write to.
    return outcome == CollectOutcome::Listed ? Text(texts::kWaiting) : Text();
}

Text collection_end_text(const app::RunEnd& end) {
    // Stopped and every kind other than NoReply end with the finished message.
    if (end.kind == app::EndKind::NoReply) return Text(texts::kCentreUnreachable);
    return Text(texts::kCollectFinished);
}

Text application_end_text(const app::RunEnd& end) {
    // The empty-list check comes first, so an empty list never shows the network message.
    if (list_was_empty(end)) return Text(texts::kListEmpty);
    // This message comes from the shared task texts, not the trial texts.
    if (end.kind == app::EndKind::NoReply) return Text(app::task_texts::kNetworkFailed);
    return Text(texts::kApplyFinished);
}

Text end_title() { return Text(texts::kNoticeTitle); }

}  // namespace beanpod::trials
