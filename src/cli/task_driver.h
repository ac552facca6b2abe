#pragma once
// Runs one of the core's tasks the way the window's button does: the task
// rule checks the session with JD, then the routine runs on the task thread
// while this thread waits; SIGINT/SIGTERM ask the run to stop after the item
// in hand.

#include "app/task_rule.h"
#include "cli.h"

namespace beanpod::cli {

// kDone when the run was started (and has ended); otherwise the exit code of
// the rule's refusal, whose message has been printed. `with_login` false: a
// task that uses no JD session at all; the stored login is left alone (the
// login flow, which would test it with JD, is not started).
int drive_task(Cli& cli, app::TaskPlan plan, bool with_login = true);

// The cells of a row, tab-separated, each printable on one line.
std::string row_text(const std::vector<Text>& cells);

}  // namespace beanpod::cli
