// A process appending records is killed mid-run; every append that had
// returned before the kill must still be in the store afterwards.

#include "app/shop_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace beanpod::app {
namespace {

namespace fs = std::filesystem;

constexpr int kShopBase = 1000000000;

// Child side: appends numbered records and reports each one once its append
// has returned. Never returns.
[[noreturn]] void append_until_killed(const std::string& directory, int first_id, int report_fd) {
    ShopStore store(directory);
    if (!store.open_store("crash")) _exit(2);
    for (int id = first_id; id < first_id + 100000; ++id) {
        if (!store.append_record(id, std::to_string(kShopBase + id), "2026-12-16 22:13:41"))
            _exit(4);
        if (::write(report_fd, &id, sizeof id) != sizeof id) _exit(3);
    }
    _exit(0);
}

TEST(ShopStoreCrashTest, AppendsThatReturnedSurviveSigkill) {
    std::string pattern = (fs::temp_directory_path() / "beanpod-crash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string directory = (dir / "softinfo").string();

    std::vector<int> reported;
    // Several rounds, each killed at a different point of its appends.
    for (int round = 0; round < 4; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const int first_id = static_cast<int>(reported.size()) + 1;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            append_until_killed(directory, first_id, fds[1]);
        }
        ::close(fds[1]);

        const std::size_t stop_after = 20 + 17 * static_cast<std::size_t>(round);
        std::size_t this_round = 0;
        int id = 0;
        while (this_round < stop_after && ::read(fds[0], &id, sizeof id) == sizeof id) {
            reported.push_back(id);
            ++this_round;
        }
        ASSERT_EQ(this_round, stop_after) << "the child ended early";
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // Reports written before the kill are still in the pipe.
        while (::read(fds[0], &id, sizeof id) == sizeof id) reported.push_back(id);
        ::close(fds[0]);

        ShopStore store(directory);
        ASSERT_TRUE(store.open_store("crash")) << "round " << round;
        for (const int done : reported) {
            ASSERT_TRUE(store.has_shop(std::to_string(kShopBase + done)))
                << "record " << done << " lost";
        }
        // At most the one append in flight at the kill may be there unreported.
        const int count = store.record_count();
        EXPECT_GE(count, static_cast<int>(reported.size()));
        EXPECT_LE(count, static_cast<int>(reported.size()) + 1);
        if (count > static_cast<int>(reported.size()))
            reported.push_back(count);  // keep ids in step
    }
    fs::remove_all(dir);
}

// Two processes append to the same store at once (a window and the command
// line); each reports the appends that returned true. Both are killed: every
// reported append is there, and none failed for being busy.
TEST(ShopStoreCrashTest, TwoWritersAtOnceLoseNoAcknowledgedAppend) {
    std::string pattern = (fs::temp_directory_path() / "beanpod-crash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string directory = (dir / "softinfo").string();
    {
        ShopStore store(directory);
        ASSERT_TRUE(store.open_store("crash"));
    }
    struct Writer {
        pid_t pid;
        int fd;
        std::vector<int> reported;
    };
    std::vector<Writer> writers;
    for (int w = 0; w < 2; ++w) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            append_until_killed(directory, 1 + w * 500000, fds[1]);
        }
        ::close(fds[1]);
        writers.push_back({child, fds[0], {}});
    }
    for (Writer& writer : writers) {
        int id = 0;
        while (writer.reported.size() < 300 && ::read(writer.fd, &id, sizeof id) == sizeof id) {
            writer.reported.push_back(id);
        }
        ASSERT_EQ(writer.reported.size(), 300u) << "a writer ended early (a failed append ends it)";
    }
    for (Writer& writer : writers) {
        ::kill(writer.pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer.pid, &status, 0), writer.pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "a writer ended by itself";
        int id = 0;
        while (::read(writer.fd, &id, sizeof id) == sizeof id) writer.reported.push_back(id);
        ::close(writer.fd);
    }
    ShopStore store(directory);
    ASSERT_TRUE(store.open_store("crash"));
    for (const Writer& writer : writers) {
        for (const int done : writer.reported) {
            ASSERT_TRUE(store.has_shop(std::to_string(kShopBase + done)))
                << "record " << done << " lost";
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace beanpod::app
