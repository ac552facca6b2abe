/*
 * Maps a report search's end to an exit code and builds its --json row and summary records on
 * new_record's envelope. The summary's exit_code comes from the same function that run_reports
 * returns.
 */
#include "reports_report.h"

#include "json_record.h"

namespace beanpod::cli {

int reports_exit_code(const app::RunEnd& end) {
    switch (end.kind) {
        case app::EndKind::Finished:
            return 0;
        case app::EndKind::Stopped:
            // Stopped gives 130. NotLoggedIn and SessionExpired give 3, and every other kind
            // listed gives 1.
            return 130;
        case app::EndKind::NotLoggedIn:
        case app::EndKind::SessionExpired:
            return 3;
        case app::EndKind::NoReply:
        case app::EndKind::LimitReached:
        case app::EndKind::NothingToDo:
        case app::EndKind::Failed:
            return 1;
    }
    // This is reached only for a kind value outside the listed enumerators.
    return 1;
}

script::JsonValue report_row_record(const reports::ReportRecord& report, const Text& account) {
    script::JsonValue object = new_record("row", app::Job::Reports, account);
    put(object, "row", report.row);
    // The id is the same value as the row number.
    put(object, "id", report.row);
    put(object, "name", report.name);
    put(object, "published", report.published);
    put(object, "report_link", report.report_link);
    put(object, "item_link", report.item_link);
    return object;
}

script::JsonValue reports_summary_record(const app::RunEnd& end, long long reports,
                                         const Text& account) {
    script::JsonValue object = new_record("summary", app::Job::Reports, account);
    put(object, "end", app::end_code(end.kind));
    put(object, "exit_code", reports_exit_code(end));
    put(object, "message", reports::end_message(end).text);
    // Counts go in as a nested object made by counts_object, not as a single value through put.
    object.members().set("counts", counts_object(end.counts));
    put(object, "reports", reports);
    return object;
}

}  // namespace beanpod::cli
