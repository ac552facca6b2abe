#pragma once
// Runs the real beanpod-cli executable: arguments, standard input, extra
// environment; collects standard output and error and the exit code. The
// process can be watched line by line, signalled, or have its standard
// output closed under it. Only what needs a process of its own runs here
// (signals, the terminal prompt, a closed pipe, a run watched as it goes);
// the rest calls beanpod-cli in the test's process (cli_in_process.h). Every wait is the tests' one
// wait (wait_until.h): a fault fails the test instead of hanging it; nothing here measures time.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "wait_until.h"

extern char** environ;

namespace beanpod::cli::testing {

struct CliResult {
    int code = -1;  // exit code; 128 + signal when killed
    std::string out;
    std::string err;
};

inline int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

inline std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The process's environment plus `extra` ("NAME=value").
inline std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& item : extra) {
        const auto name = item.substr(0, item.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(item);
    }
    return env;
}

// Standard output of a --json run, kept for the schema check over every
// line the suite makes (tests/cli/validate_json_lines.py): one file per run.
inline void keep_json_lines(const std::vector<std::string>& args, const std::string& out) {
#ifdef BEANPOD_JSON_LINES_DIR
    if (std::find(args.begin(), args.end(), "--json") == args.end()) return;
    static std::atomic<int> runs{0};
    const std::string path = std::string(BEANPOD_JSON_LINES_DIR) + "/" +
                             std::to_string(::getpid()) + "-" + std::to_string(++runs) + ".jsonl";
    std::ofstream(path, std::ios::binary) << out;
#else
    (void)args;
    (void)out;
#endif
}

class CliProcess final {
public:
    CliProcess(std::vector<std::string> args, const std::vector<std::string>& env = {},
               const std::string& input = {})
        : args_(args) {
        int in[2], out[2], err[2];
        if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        args.insert(args.begin(), BEANPOD_CLI_PATH);
        auto argv = c_strings(args);
        auto environment = environment_with(env);
        auto envp = c_strings(environment);
        if (posix_spawn(&pid_, BEANPOD_CLI_PATH, &actions, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        if (!input.empty()) [[maybe_unused]]
            auto n = ::write(in[1], input.data(), input.size());
        ::close(in[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    ~CliProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_fd_ >= 0) ::close(out_fd_);
        if (err_fd_ >= 0) ::close(err_fd_);
    }

    // Reads until standard output holds `text` (true) or the process ends.
    bool wait_for_output(const std::string& text) {
        return pump([&] { return result_.out.find(text) != std::string::npos; });
    }
    // The same for standard error.
    bool wait_for_error(const std::string& text) {
        return pump([&] { return result_.err.find(text) != std::string::npos; });
    }
    void signal(int number) { ::kill(pid_, number); }
    pid_t pid() const { return pid_; }
    // The reading end of standard output goes away, as after `| head -1`.
    void close_output() {
        output_closed_ = true;
        ::close(out_fd_);
        out_fd_ = -1;
    }
    CliResult finish() {
        pump([] { return false; });
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        result_.code = exit_code_of(status);
        // A run killed by a signal it does not handle wrote no summary, and
        // out.close_output() runs never reach their reader.
        if (!WIFSIGNALED(status) && !output_closed_) keep_json_lines(args_, result_.out);
        return result_;
    }
    const CliResult& so_far() const { return result_; }

private:
    bool pump(const std::function<bool()>& done) {
        beanpod::testing::wait_until([&] { return done() || (out_fd_ < 0 && err_fd_ < 0); },
                                     beanpod::testing::kWaitLimit, [&] { read_some(); });
        return done();
    }

    void read_some() {
        pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        if (::poll(fds, 2, 200) <= 0) return;
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_fd_ : err_fd_;
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                ::close(fd);
                fd = -1;
            } else {
                (i == 0 ? result_.out : result_.err).append(buffer, static_cast<std::size_t>(got));
            }
        }
    }

    std::vector<std::string> args_;
    bool output_closed_ = false;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    CliResult result_;
};

inline CliResult run_cli_process(std::vector<std::string> args,
                                 const std::vector<std::string>& env = {},
                                 const std::string& input = {}) {
    CliProcess process(std::move(args), env, input);
    return process.finish();
}

// The executable on a pseudo-terminal: what it shows and what is typed.
class TerminalProcess final {
public:
    explicit TerminalProcess(std::vector<std::string> args) {
        args.insert(args.begin(), BEANPOD_CLI_PATH);
        auto argv = c_strings(args);
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ < 0) throw std::runtime_error("forkpty");
        if (pid_ == 0) {
            ::execv(BEANPOD_CLI_PATH, argv.data());
            ::_exit(127);
        }
    }
    ~TerminalProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
    }
    bool wait_for(const std::string& text) {
        bool open = true;
        beanpod::testing::wait_until(
            [&] { return !open || screen_.find(text, seen_) != std::string::npos; },
            beanpod::testing::kWaitLimit, [&] { open = read_some(); });
        const auto found = screen_.find(text, seen_);
        if (found == std::string::npos) return false;
        seen_ = found + text.size();
        return true;
    }
    void type(const std::string& text) {
        [[maybe_unused]] auto n = ::write(master_, text.data(), text.size());
    }
    int finish() {
        while (read_some()) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return exit_code_of(status);
    }
    const std::string& screen() const { return screen_; }

private:
    bool read_some() {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, 200) < 0) return false;
        if (!(fd.revents & (POLLIN | POLLHUP))) return true;
        char buffer[4096];
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0) return false;  // EIO once the child has gone
        screen_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::string screen_;
    std::size_t seen_ = 0;
};

}  // namespace beanpod::cli::testing
