#pragma once
// Drives the core's gift collection run for `gifts list` and `gifts scan`:
// the run's controls as plain values, each finished row printed as it comes,
// the day's follows counted against --max-follows, a stop on SIGINT/SIGTERM,
// and the summary at the end.

#include "app/list_table.h"
#include "cli.h"
#include "gifts/gift_list.h"
#include "gifts/gift_run.h"
#include "gifts/gift_run_values.h"

namespace beanpod::cli {

struct GiftRunJob {
    app::ListTable table{gifts::GiftList::columns()};
    gifts::GiftList list{table};
    gifts::GiftRunState state;
    gifts::GiftRunValues values;
    long long total = 0;  // rows or shops the run will go through (progress)
};

struct GiftRunOutcome {
    int exit_code = kDone;
    long long processed = 0;
    bool limit_reached = false;
};

// Runs the job (the account is logged in and its records open) and prints
// rows and summary; `extra` members go into the summary object.
GiftRunOutcome drive_gift_run(Cli& cli, GiftRunJob& job, script::JsonValue extra);

// "A-B" in whole seconds (A ≤ B) into the run's interval values; false when
// the text is not of that form.
bool parse_pause(std::string_view text, Text& low, Text& high);

// CLI11 check for --pause.
CLI::Validator pause_validator();

}  // namespace beanpod::cli
