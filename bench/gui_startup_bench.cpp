// Start-up of the real program on an X server, printed as text (not part of
// the test suite).
//
// Starts Xvfb and a jdsim that answers the version check (same version, so
// the window opens) and holds an open session whose cookies are in the
// settings file (so the window restores the login). Then runs the beanpod
// executable N times, each time measuring
//  - exec to first paint: from just before posix_spawn to the moment the
//    program reports its first window painted (BEANPOD_REPORT_FIRST_PAINT,
//    both on CLOCK_MONOTONIC);
//  - idle memory: the resident set of the program a while after that
//    paint, once the login restore has had time to finish, and its parts
//    (anonymous memory, pages of mapped files such as libraries and fonts,
//    shared memory such as the window's image).
// The first run (cold caches) is printed apart; the target is checked on
// the median of the others.
//
//   gui_startup_bench [--runs N] [--program PATH] [--settle-ms MS]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "jdsim.h"
#include "login_service.h"
#include "maker_service_sim.h"
#include "point_settings_at.h"
#include "settings/settings.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kTargetFirstPaintMs = 300.0;
constexpr double kTargetIdleMB = 45.0;  // resident set, 10^6 bytes

long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The resident set of a process and its parts, in 10^6 bytes; -1 when they
// cannot be read.
struct Resident {
    double total = -1;   // VmRSS: what the target is about
    double anon = -1;    // heap, stacks, written library data
    double files = -1;   // pages of mapped files: libraries, fonts, ...
    double shared = -1;  // shared memory (the window's image shared with X)
};

Resident resident_set(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Resident r;
    const auto value = [](const std::string& line, std::size_t key_length) {
        return static_cast<double>(std::strtol(line.c_str() + key_length, nullptr, 10)) * 1024.0 /
               1e6;
    };
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) r.total = value(line, 6);
        if (line.rfind("RssAnon:", 0) == 0) r.anon = value(line, 8);
        if (line.rfind("RssFile:", 0) == 0) r.files = value(line, 8);
        if (line.rfind("RssShmem:", 0) == 0) r.shared = value(line, 9);
    }
    return r;
}

std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// Stops a child: SIGTERM, then SIGKILL after two seconds.
void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        sleep_ms(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// An Xvfb on a free display of its own; stopped with the object.
class Xvfb final {
public:
    bool start(const std::string& program) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        pid_ = spawn({program, "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                      "1280x1024x24", "-nolisten", "tcp"},
                     {"PATH=/usr/bin:/bin"}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        // Xvfb writes the display number once it accepts clients.
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(pipe_fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }
    ~Xvfb() { stop(pid_); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Run {
    double first_paint_ms = -1;
    Resident idle;
};

std::optional<long long> read_first_paint(const fs::path& report) {
    std::ifstream in(report);
    std::string key;
    long long ns = 0;
    if (in >> key >> ns && key == "first_paint_ns") return ns;
    return std::nullopt;
}

Run run_once(const std::string& program, const std::vector<std::string>& env,
             const fs::path& report, int settle_ms) {
    fs::remove(report);
    Run run;
    const long long exec_ns = monotonic_ns();
    const pid_t pid = spawn({program}, env);
    if (pid <= 0) return run;
    std::optional<long long> painted;
    // At most 20 s for the first paint; the program may also die before it.
    for (int i = 0; i < 20000 && !painted; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return run;
        painted = read_first_paint(report);
        if (!painted) sleep_ms(1);
    }
    if (painted) {
        run.first_paint_ms = static_cast<double>(*painted - exec_ns) / 1e6;
        sleep_ms(settle_ms);
        run.idle = resident_set(pid);
    }
    stop(pid);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    int settle_ms = 2000;
    std::string program = BEANPOD_PROGRAM;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        if (arg == "--runs") {
            runs = std::max(2, std::atoi(argv[i + 1]));
        } else if (arg == "--program") {
            program = argv[i + 1];
        } else if (arg == "--settle-ms") {
            settle_ms = std::max(0, std::atoi(argv[i + 1]));
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--program PATH] [--settle-ms MS]\n",
                         argv[0]);
            return 2;
        }
    }
    const std::string xvfb_program = find_in_path("Xvfb");
    if (xvfb_program.empty()) {
        std::fprintf(stderr, "Xvfb not found (Debian package xvfb)\n");
        return 1;
    }
    if (::access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "no program at %s\n", program.c_str());
        return 1;
    }

    // Settings and data of our own; the bench's environment seals the
    // session cookies with the key the program will find.
    const fs::path sandbox =
        fs::temp_directory_path() / ("beanpod-startup-" + std::to_string(getpid()));
    fs::create_directories(sandbox / "data");
    fs::create_directories(sandbox / "config");
    fs::create_directories(sandbox / "runtime");
    fs::permissions(sandbox / "runtime", fs::perms::owner_all);  // Qt wants 0700
    const std::string config = (sandbox / "config.ini").string();
    ::setenv("BEANPOD_CONFIG", config.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (sandbox / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (sandbox / "config").c_str(), 1);

    jdsim::JdSim sim;
    jdsim::LoginService login(sim);
    jdsim::MakerServiceSim maker(sim);
    maker.set_version(BEANPOD_VERSION);  // the gate lets the window open
    {
        const beanpod::settings::Settings settings(config);
        jdsim::point_settings_at(sim, settings);
        // No maker's site: nothing opens in a browser when the window closes.
        settings.set_endpoint(beanpod::settings::Role::MAKER_SITE, "");
        std::string cookies;
        for (const std::string& line : login.open_session()) {
            if (!cookies.empty()) cookies += "; ";
            cookies += line.substr(0, line.find(';'));
        }
        settings.write("cookies", cookies);
        if (settings.read("cookies") != cookies) {
            std::fprintf(stderr, "cannot store the session cookies in %s\n", config.c_str());
            return 1;
        }
    }

    Xvfb xvfb;
    if (!xvfb.start(xvfb_program)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const fs::path report = sandbox / "first_paint.txt";
    std::vector<std::string> env = {
        "DISPLAY=" + xvfb.display(),
        "QT_QPA_PLATFORM=xcb",
        "BEANPOD_CONFIG=" + config,
        "XDG_DATA_HOME=" + (sandbox / "data").string(),
        "XDG_CONFIG_HOME=" + (sandbox / "config").string(),
        "XDG_RUNTIME_DIR=" + (sandbox / "runtime").string(),
        "HOME=" + sandbox.string(),
        "LANG=C.UTF-8",
        "PATH=/usr/bin:/bin",
        "BEANPOD_REPORT_FIRST_PAINT=" + report.string(),
    };

    std::printf("beanpod start-up on Xvfb %s: %s, %d runs, memory read %d ms after the paint\n",
                xvfb.display().c_str(), program.c_str(), runs, settle_ms);
    std::vector<double> paint_ms;
    std::vector<double> idle_mb;
    std::vector<double> anon_mb;
    std::vector<double> files_mb;
    std::vector<double> shared_mb;
    for (int i = 0; i < runs; ++i) {
        sleep_ms(200);  // let the last run's exit settle
        const Run run = run_once(program, env, report, settle_ms);
        if (run.first_paint_ms < 0) {
            std::fprintf(stderr, "run %d: the program never painted a window\n", i + 1);
            return 1;
        }
        std::printf(
            "  run %2d: exec to first paint %7.1f ms, idle memory %5.1f MB"
            " (anonymous %.1f, files %.1f, shared %.1f)%s\n",
            i + 1, run.first_paint_ms, run.idle.total, run.idle.anon, run.idle.files,
            run.idle.shared, i == 0 ? " (cold, not counted)" : "");
        if (i == 0) continue;
        paint_ms.push_back(run.first_paint_ms);
        idle_mb.push_back(run.idle.total);
        anon_mb.push_back(run.idle.anon);
        files_mb.push_back(run.idle.files);
        shared_mb.push_back(run.idle.shared);
    }
    const size_t version_checks = sim.requests_to(jdsim::MakerServiceSim::kPath).size();
    const size_t requests = sim.requests().size();
    const double paint = median(paint_ms);
    const double memory = median(idle_mb);
    std::printf("exec to first paint: median %.1f ms, min %.1f, max %.1f (target < %.0f ms: %s)\n",
                paint, *std::min_element(paint_ms.begin(), paint_ms.end()),
                *std::max_element(paint_ms.begin(), paint_ms.end()), kTargetFirstPaintMs,
                verdict(paint < kTargetFirstPaintMs));
    std::printf("idle memory (resident): median %.1f MB, max %.1f (target < %.0f MB: %s)\n", memory,
                *std::max_element(idle_mb.begin(), idle_mb.end()), kTargetIdleMB,
                verdict(memory < kTargetIdleMB));
    std::printf(
        "  of which (medians): anonymous %.1f MB, mapped files %.1f MB, shared memory %.1f MB\n",
        median(anon_mb), median(files_mb), median(shared_mb));
    std::printf("jdsim answered %zu requests in %d runs, %zu of them to the maker's service\n",
                requests, runs, version_checks);
    std::error_code ignored;
    fs::remove_all(sandbox, ignored);
    return 0;
}
