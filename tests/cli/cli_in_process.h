#pragma once
// beanpod-cli called in the test's own process, the way its main() calls it:
// arguments, standard input and output as strings, the exit code returned.
// Extra environment ("NAME=value") holds for the one run.

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli_process.h"
#include "run_cli.h"

namespace beanpod::cli::testing {

// Sets variables for its lifetime and puts the old values back after.
class ScopedEnvironment final {
public:
    explicit ScopedEnvironment(const std::vector<std::string>& settings) {
        for (const std::string& item : settings) {
            const auto equals = item.find('=');
            std::string name = item.substr(0, equals);
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), item.substr(equals + 1).c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline CliResult run_cli(std::vector<std::string> args, const std::vector<std::string>& env = {},
                         const std::string& input = {}) {
    const ScopedEnvironment scoped(env);
    const std::vector<std::string> given = args;
    args.insert(args.begin(), "beanpod-cli");
    auto argv = c_strings(args);
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    CliResult result;
    result.code = ::beanpod::cli::run_cli(static_cast<int>(args.size()), argv.data(), in, out, err);
    result.out = out.str();
    result.err = err.str();
    keep_json_lines(given, result.out);
    return result;
}

}  // namespace beanpod::cli::testing
