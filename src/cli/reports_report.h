#pragma once
// How beanpod-cli reports tells a search: its exit code and its --json
// records, made from the search's typed rows and end alone.

#include "app/run_report.h"
#include "reports/report_search.h"
#include "script/json_value.h"

namespace beanpod::cli {

// 0 when the pages ran out; 130 when stopped; 1 when the service could not
// be reached, is not set, or no keyword was given.
int reports_exit_code(const app::RunEnd& end);

// {"type":"row","row":1,"id":1,"name":...,"published":...,"report_link":...,
//  "item_link":...} and the envelope.
script::JsonValue report_row_record(const reports::ReportRecord& report, const Text& account);

// {"type":"summary","end":...,"exit_code":...,"message":...,"counts":{...},
//  "reports":N} and the envelope; counts are in pages.
script::JsonValue reports_summary_record(const app::RunEnd& end, long long reports,
                                         const Text& account);

}  // namespace beanpod::cli
