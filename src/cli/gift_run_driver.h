#pragma once
// Drives the core's gift collection run for `gifts list` and `gifts scan`:
// the run's options as plain values, each row printed as the run reports it,
// the day's follows counted against --max-follows, a stop on SIGINT/SIGTERM,
// and the summary at the end, all from the run's typed rows and end.

#include <map>
#include <optional>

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
    app::RunEnd end;
    bool ran = false;                                  // the run started (no refusal before it)
    std::map<gifts::GiftOutcome, long long> outcomes;  // rows per outcome
    bool limit_reached = false;                        // the day's follows are used up
    long long follows_today = 0;
};

// Runs the job (the account is logged in and its records open) and prints
// rows; the summary is left to `finish_gift_run`, once the resume point is kept.
GiftRunOutcome drive_gift_run(Cli& cli, GiftRunJob& job);

// Prints the run's end (its message, the counts line or the JSON summary)
// and gives the exit code; `kept` false: the resume point could not be
// written, which fails the run.
int finish_gift_run(Cli& cli, const GiftRunJob& job, GiftRunOutcome& outcome, bool kept);

// CLI11 check for --pause.
CLI::Validator pause_validator();

// --max-no-reply on a gifts subcommand: shops in a row without a reply that
// end the run (0: never); its default is the settings file's.
CLI::Option* add_max_no_reply_option(CLI::App& command, std::optional<int>& value);

// The options' check; false (with the message printed) when something is
// wrong with the values given.
bool gift_options_valid(Cli& cli, const gifts::GiftOptions& options, int list_rows,
                        std::string_view start_row_flag);

}  // namespace beanpod::cli
