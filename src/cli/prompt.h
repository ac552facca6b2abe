#pragma once
// Reading what the user types: a password without echo when standard input
// is a terminal, or one line of standard input for scripts.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace beanpod::cli {

// Shows `prompt` on standard error and reads one line from standard input,
// with echo off when `secret` and standard input is a terminal. Nothing
// (nullopt) at the end of input.
std::optional<std::string> read_line(std::string_view prompt, bool secret);

// Where read_line reads from: a stream (a test's), or nullptr for the
// process's standard input.
void set_prompt_input(std::istream* in);

}  // namespace beanpod::cli
