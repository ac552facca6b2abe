#include "task_driver.h"

#include <chrono>

#include "stop_signals.h"

namespace beanpod::cli {

namespace {

// A signal's action refers to the run's context: it is taken away before
// this run's frame (and later the context) goes, whichever way it is left.
struct StopActionFor final {
    explicit StopActionFor(app::AppContext& context) {
        set_stop_action([&context] { context.tasks.request_stop(); });
    }
    ~StopActionFor() { set_stop_action({}); }
    StopActionFor(const StopActionFor&) = delete;
    StopActionFor& operator=(const StopActionFor&) = delete;
};

}  // namespace

int drive_task(Cli& cli, app::TaskPlan plan, bool with_login) {
    app::AppContext& context = cli.context();
    const StopActionFor stop_action(context);
    const app::SessionHooks hooks =
        with_login || plan.needs_login ? cli.flow().session_hooks() : app::SessionHooks{};
    app::TaskRule rule(context, hooks, std::move(plan), [](const Text&) {});
    if (!stop_requested()) rule.press_and_check();
    const int refused = cli.refusal_code();
    while (!context.tasks.wait(std::chrono::milliseconds(200))) {
    }
    return refused;
}

std::string row_text(const std::vector<Text>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) line += '\t';
        // A cell's line breaks and tabs (a result box of two paragraphs)
        // would split the row: printable makes each run of them one space.
        line += printable(cells[i]);
    }
    return line;
}

}  // namespace beanpod::cli
