/*
 * Turns a sign-in run's typed rows and end into the exit code and the --json records of
 * beanpod-cli signin. signin_exit_code and signin_network_failed decide from the end's kind and
 * its no-reply count. The summary record repeats both values, so the JSON and the process's code
 * agree. one_line flattens every text that goes into a record.
 */
#include "signin_report.h"

#include "json_record.h"

namespace beanpod::cli {

// An end of another kind, Finished for one, can still carry shops that got no reply, so either
// condition counts as a network failure.
bool signin_network_failed(const app::RunEnd& end) {
    return end.kind == app::EndKind::NoReply || end.counts.no_reply > 0;
}

// Finished is a success only with no unanswered shop: counts.no_reply 0 gives 0, while
// counts.no_reply 2 gives 1.
int signin_exit_code(const app::RunEnd& end) {
    switch (end.kind) {
        case app::EndKind::Finished:
            return signin_network_failed(end) ? 1 : 0;
        case app::EndKind::Stopped:
            return 130;
        case app::EndKind::NotLoggedIn:
        case app::EndKind::SessionExpired:
            return 3;
        case app::EndKind::LimitReached:
        case app::EndKind::NoReply:
        case app::EndKind::NothingToDo:
        case app::EndKind::Failed:
            return 1;
    }
    // Reached only when the kind holds a value none of the cases above names.
    return 1;
}

// The text is cut at its first NUL byte, then every run of CR, LF and tab becomes one space:
// "a\r\n\tb" gives "a b".
Text one_line(std::string_view gbk_text) {
    gbk_text = text::until_nul(gbk_text);
    Text line;
    line.reserve(gbk_text.size());
    bool in_break = false;
    // CR, LF and tab are ASCII bytes, never the second byte of a GBK character.
    for (const char c : gbk_text) {
        if (c == '\r' || c == '\n' || c == '\t') {
            if (!in_break) line += ' ';
            in_break = true;
            continue;
        }
        in_break = false;
        line += c;
    }
    return line;
}

namespace {

// A shop number is a number; anything else the import let through stays text.
void put_id(script::JsonValue& object, const Text& id) {
    // Up to 15 digits always fits in a long long, so std::stoll cannot throw here. An empty id, a
    // longer one or one with any non-digit stays a JSON string: "2000001" gives 2000001, "20a"
    // stays "20a".
    const bool numeric =
        !id.empty() && id.size() <= 15 && id.find_first_not_of("0123456789") == Text::npos;
    if (numeric)
        put(object, "id", std::stoll(id));
    else
        put(object, "id", id);
}

}  // namespace

script::JsonValue signin_row_record(const signin::SignInRow& row, const Text& account) {
    script::JsonValue object = new_record("row", app::Job::SignIn, account);
    put(object, "row", row.row);
    put_id(object, row.item_id);
    put(object, "outcome", signin::outcome_code(row.outcome));
    put(object, "beans", row.beans);
    put(object, "text", one_line(signin::row_text(row)));
    // The jd_text member is left out, rather than written empty, when the row has no text from JD.
    if (!row.jd_text.empty()) put(object, "jd_text", one_line(row.jd_text));
    return object;
}

script::JsonValue signin_summary_record(const app::RunEnd& end, const Text& account) {
    script::JsonValue object = new_record("summary", app::Job::SignIn, account);
    put(object, "end", app::end_code(end.kind));
    put(object, "exit_code", signin_exit_code(end));
    put(object, "message", one_line(signin::end_message(end).text));
    object.members().set("counts", counts_object(end.counts));
    put(object, "network_failed", signin_network_failed(end));
    return object;
}

}  // namespace beanpod::cli
