// A stop that arrives as a run ends: the signal's action refers to the run's
// context, which the command line tears down right after the run.

#include "stop_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/app_context.h"
#include "recording_notifier.h"
#include "scratch_dir.h"

namespace beanpod::cli {
namespace {

TEST(StopSignals, ContextTornDownWhileTheStopIsDeliveredIsNeverTouchedAfter) {
    beanpod::testing::ScratchDir scratch;
    beanpod::testing::RecordingNotifier notifier;
    std::atomic<bool> entered{false};
    std::atomic<bool> torn_down{false};
    int touched_after_teardown = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto context = std::make_unique<app::AppContext>(
            notifier, (scratch.path() / "config.ini").string(), (scratch.path() / "data").string());
        // The command line's action, which also sees how far the teardown got.
        set_stop_action([&context = *context, &entered, &torn_down, &touched_after_teardown] {
            entered = true;
            // Every chance for the teardown to go on while the action runs.
            for (int spin = 0; spin < 10000 && !torn_down; ++spin) std::this_thread::yield();
            if (torn_down) {
                ++touched_after_teardown;
                return;
            }
            context.tasks.request_stop();
        });
        // The signal thread's path: a stop delivered from another thread.
        std::thread signal([] { request_stop(); });
        while (!entered) std::this_thread::yield();
        // The run's end, then the context goes, as when beanpod-cli returns.
        set_stop_action({});
        torn_down = true;
        context.reset();
        signal.join();
        EXPECT_TRUE(stop_requested());
        reset_stop();
        entered = false;
        torn_down = false;
    }
    EXPECT_EQ(touched_after_teardown, 0);
}

}  // namespace
}  // namespace beanpod::cli
