#include "prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <istream>

#include "stop_signals.h"

namespace beanpod::cli {
namespace {

std::istream* given_input = nullptr;

void drop_carriage_return(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// One line from file descriptor 0, byte by byte so that nothing after the
// line is taken from a script's later input (the captcha code comes next).
std::optional<std::string> read_raw_line() {
    std::string line;
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (byte == '\n') break;
        line += byte;
    }
    drop_carriage_return(line);
    return line;
}

}  // namespace

void set_prompt_input(std::istream* in) { given_input = in; }

std::optional<std::string> read_line(std::string_view prompt, bool secret) {
    if (given_input) {
        std::string line;
        if (!std::getline(*given_input, line) && line.empty()) return std::nullopt;
        drop_carriage_return(line);
        return line;
    }
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    const bool hide = secret && terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        set_prompt_terminal(STDIN_FILENO, &saved);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // Echo goes off before the prompt shows, so nothing typed in answer to
    // it can appear on the screen.
    if (terminal) {
        [[maybe_unused]] const auto shown = ::write(STDERR_FILENO, prompt.data(), prompt.size());
    }
    std::optional<std::string> line = read_raw_line();
    if (hide) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        set_prompt_terminal(STDIN_FILENO, nullptr);
    }
    return line;
}

}  // namespace beanpod::cli
