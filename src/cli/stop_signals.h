#pragma once
// SIGINT, SIGTERM and SIGHUP stop a run the way the window's stop button
// does: the item in hand is finished, records and the resume row are kept,
// the summary is printed, and the exit code is 128 + the signal's number
// (130, 143, 129), as shells and service managers expect. Outside a run (or
// at a second signal) the process ends at once with that code, the
// terminal's echo put back if a prompt had it off.

#include <termios.h>
#include <chrono>
#include <functional>

namespace beanpod::cli {

// Blocks the three signals in the calling thread (call it first in main, so
// every later thread inherits the mask), ignores SIGPIPE, and starts the
// thread that waits for them.
void install_stop_signals();

// What the first signal does while a run goes on; empty: end at once. An
// action running when it is replaced is waited for: after
// set_stop_action({}) returns, nothing the old action refers to is touched
// again. The action must not call set_stop_action itself.
void set_stop_action(std::function<void()> action);

// A stop was asked for, by a signal or by request_stop().
bool stop_requested();
// Asks for a stop without a signal (standard output closed under a run).
void request_stop();
// The exit code of a stopped run: 128 + the first signal's number, 130 when
// no signal came (a stop asked for by request_stop()).
int interrupted_exit_code();
// Waits up to `limit`; true when a stop came first and its action has run.
bool wait_for_stop(std::chrono::milliseconds limit);
// Forgets a stop asked for before (the start of another run in the same
// process).
void reset_stop();

// While a prompt has echo off: the settings to put back before an exit.
void set_prompt_terminal(int fd, const termios* saved);

}  // namespace beanpod::cli
