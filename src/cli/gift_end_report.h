#pragma once
// How beanpod-cli reports a gift run from its typed values alone: the exit
// code of each way it can end, and the --json row and summary objects
// (json_record.h). No text is read to decide anything.

#include "app/run_report.h"
#include "gifts/gift_outcome.h"
#include "script/json_value.h"

namespace beanpod::cli {

// The exit code of a gift run that ended so.
int gift_exit_code(app::EndKind kind);

// A shop's row: "row", "id" (the shop ID as a number), "outcome" (code),
// "beans", "text" (the outcome's display text) and "jd_text" (the prize text,
// when a package was found).
script::JsonValue gift_row_record(const gifts::GiftRowEvent& row, const Text& account);

// The run's one summary: "end", "exit_code", "message" (never empty),
// "counts", "resume_at" (the list row or the shop ID the next run starts at)
// and "mode" ("list" or "scan"); `exit_code` is the one the process ends with. `message` (GBK)
// replaces the run's own end message where the command line knows better (a refusal before the
// run).
script::JsonValue gift_summary_record(const app::RunEnd& end, bool scan, const Text& account,
                                      int exit_code, const Text& message = {});

}  // namespace beanpod::cli
