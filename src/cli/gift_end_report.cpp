/*
 * Maps a gift run's end kind to the process exit code through the kEndExits table, and builds the
 * --json row and summary records with new_record and put. The row record writes a shop ID as a
 * number when it is all digits, and as text otherwise. The summary's message falls back from the
 * caller's text to the run's end message, and then to the end code.
 */
#include "gift_end_report.h"

#include "cli.h"
#include "json_record.h"

namespace beanpod::cli {
namespace {

struct EndExit {
    app::EndKind kind;
    int exit_code;
};
// Stopped is a signal's stop (a stop for the follow limit ends as LimitReached).
constexpr EndExit kEndExits[] = {
    {app::EndKind::Finished, kDone},           {app::EndKind::Stopped, kInterrupted},
    {app::EndKind::NoReply, kFailure},         {app::EndKind::LimitReached, kDone},
    {app::EndKind::NotLoggedIn, kNotLoggedIn}, {app::EndKind::SessionExpired, kNotLoggedIn},
    {app::EndKind::NothingToDo, kFailure},     {app::EndKind::Failed, kFailure},
};

// A shop ID as a number where it is one.
void put_id(script::JsonValue& object, const Text& id) {
    // The 18-digit cap keeps any numeric ID below 10^18. For example, "123" is written as a
    // number, while "12a" or a 19-digit ID stays text.
    const bool numeric =
        !id.empty() && id.size() <= 18 && id.find_first_not_of("0123456789") == Text::npos;
    if (numeric)
        put(object, "id", text::leading_integer(id));
    else
        put(object, "id", id);
}

}  // namespace

int gift_exit_code(app::EndKind kind) {
    for (const EndExit& e : kEndExits)
        if (e.kind == kind) return e.exit_code;
    // An end kind missing from the table counts as a failure.
    return kFailure;
}

script::JsonValue gift_row_record(const gifts::GiftRowEvent& row, const Text& account) {
    script::JsonValue object = new_record("row", app::Job::Gifts, account);
    put(object, "row", row.row);
    put_id(object, row.item_id);
    put(object, "outcome", gifts::outcome_code(row.outcome));
    put(object, "beans", row.beans);
    put(object, "text", Text(gifts::outcome_text(row.outcome)));
    // jd_text is left out, rather than written empty, when no prize text came back.
    if (!row.jd_text.empty()) put(object, "jd_text", row.jd_text);
    return object;
}

script::JsonValue gift_summary_record(const app::RunEnd& end, bool scan, const Text& account,
                                      int exit_code, const Text& message) {
    script::JsonValue object = new_record("summary", app::Job::Gifts, account);
    put(object, "mode", scan ? "scan" : "list");
    put(object, "end", app::end_code(end.kind));
    put(object, "exit_code", exit_code);
    // Example: a refusal text from the caller wins. Without one, gifts::end_message(end) is used,
    // and if that is empty too, the end code itself.
    Text said = message.empty() ? gifts::end_message(end) : message;
    if (said.empty()) said = Text(app::end_code(end.kind));
    put(object, "message", said);
    object.members().set("counts", counts_object(end.counts));
    put(object, "resume_at", end.resume_at);
    return object;
}

}  // namespace beanpod::cli
