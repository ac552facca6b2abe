// TaskRunner: one task at a time, the stop flag, the interruptible delay.

#include "app/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "wait_until.h"

namespace beanpod::app {
namespace {

using namespace std::chrono_literals;

using beanpod::testing::wait_until;

// start_task_thread must raise the shared flag on the caller's thread, before the new thread runs.
// The flag falls and busy() turns false only after the task returns.
TEST(TaskRunner, FlagIsSetBeforeTheThreadRunsAndClearedAfterIt) {
    std::atomic<bool> running{false};
    TaskRunner runner(running);
    std::atomic<bool> release{false};
    std::atomic<bool> seen_inside{false};
    // The task spins until release, so the checks below run while it is still alive.
    ASSERT_TRUE(runner.start_task_thread([&] {
        seen_inside = running.load();
        while (!release) std::this_thread::sleep_for(1ms);
    }));
    EXPECT_TRUE(running.load()) << "set on the starting thread, before the task runs";
    EXPECT_TRUE(runner.busy());
    release = true;
    ASSERT_TRUE(runner.wait(30s));
    EXPECT_TRUE(seen_inside.load());
    EXPECT_FALSE(running.load());
    EXPECT_FALSE(runner.busy());
}

// request_stop only clears the flag. A start is refused while the old thread is still alive, and
// accepted once it has ended.
TEST(TaskRunner, SecondStartIsRefusedUntilAStoppedTaskHasEnded) {
    std::atomic<bool> running{false};
    TaskRunner runner(running);
    std::atomic<bool> finishing_item{true};
    std::atomic<int> second_runs{0};
    ASSERT_TRUE(runner.start_task_thread([&] {
        while (running) std::this_thread::sleep_for(1ms);
        // The stop was noticed; the item in hand still takes a while.
        while (finishing_item) std::this_thread::sleep_for(1ms);
    }));
    runner.request_stop();
    EXPECT_FALSE(running.load());
    EXPECT_FALSE(runner.start_task_thread([&] { ++second_runs; }));
    finishing_item = false;
    ASSERT_TRUE(runner.wait(30s));
    ASSERT_TRUE(runner.start_task_thread([&] { ++second_runs; }));
    ASSERT_TRUE(runner.wait(30s));
    // A count of one shows the refused lambda never ran; only the later start did.
    EXPECT_EQ(second_runs.load(), 1);
}

// delay returns true when its whole time passed and false when a stop cut it short.
TEST(TaskRunner, DelayWaitsItsTimeOrEndsAtAStop) {
    std::atomic<bool> running{false};
    TaskRunner runner(running);
    std::atomic<bool> full_wait_result{false};
    std::atomic<bool> stopped_wait_result{true};
    std::atomic<long long> full_ms{0};
    // The first delay is timed on the task thread; the second is the long one that the stop must
    // interrupt.
    ASSERT_TRUE(runner.start_task_thread([&] {
        auto start = std::chrono::steady_clock::now();
        full_wait_result = runner.delay(50);
        full_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
        stopped_wait_result = runner.delay(1, 3);  // an hour, cut short below
    }));
    // The stop comes only after the full delay has been measured, so it can only cut the second
    // delay.
    ASSERT_TRUE(wait_until([&] { return full_ms.load() > 0; }));
    runner.request_stop();
    ASSERT_TRUE(runner.wait(30s)) << "a stop must end a long delay (of an hour)";
    EXPECT_TRUE(full_wait_result.load());
    EXPECT_GE(full_ms.load(), 50);
    EXPECT_FALSE(stopped_wait_result.load());
}

// A huge delay must still wait. A wrapped deadline would end it at once, which the busy check
// after 20 ms would catch.
TEST(TaskRunner, HugeDelaysDoNotOverflow) {
    std::atomic<bool> running{false};
    TaskRunner runner(running);
    std::atomic<bool> result{true};
    ASSERT_TRUE(
        runner.start_task_thread([&] { result = runner.delay(9'000'000'000'000'000LL, 3); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(runner.busy()) << "an overflowing delay would have returned at once";
    runner.request_stop();
    ASSERT_TRUE(runner.wait(30s));
    EXPECT_FALSE(result.load());
}

// The runner is destroyed while its task loops on the flag. ended being true afterwards shows the
// destructor stopped the task and waited for it.
TEST(TaskRunner, DestructorStopsARunningTask) {
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};
    {
        TaskRunner runner(running);
        ASSERT_TRUE(runner.start_task_thread([&] {
            while (running) runner.delay(10);
            ended = true;
        }));
    }
    EXPECT_TRUE(ended.load());
}

}  // namespace
}  // namespace beanpod::app
