#pragma once
// beanpod-cli's whole run on the streams it is given: main passes the
// process's own; the tests call it in their own process with strings, and
// keep a separate process only for signals, the terminal prompt and a
// standard output closed under a run.

#include <iosfwd>

namespace beanpod::cli {

// Parses the arguments, runs the subcommand and returns the exit code: a
// run stopped by a signal returns 128 + its number, for main to exit with.
// Stop signals are the caller's (install_stop_signals in main).
int run_cli(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace beanpod::cli
