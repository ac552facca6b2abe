#pragma once
// The start/stop rule of every task button (gift run, sign-in, trials, report
// search), once for the window and the command line alike.
//
// A press of a task's button, in order:
//  1. a task that needs a login refuses without one ("请先登陆京东账号"),
//     also while it runs;
//  2. pressed while its own task runs: the idle caption comes back and the
//     task is asked to stop (it ends after the item in hand);
//  3. pressed while another task runs, or a stopped one still finishes its
//     item: the task's busy message;
//  4. `before_session_check`;
//  5. a task that needs a login has the session checked (a request). JD
//     saying the session is invalid gives "登陆信息已过期，请重新登陆" and the
//     logout; no reply at all gives the network message and keeps the login
//     and its stored cookies; either way nothing starts;
//  6. the running caption, `prepare`, and the routine on the task thread;
//  7. when the routine returns, the stop token is clear and the idle caption
//     comes back (unless a stop already gave it back), then `ended` renders
//     how the run ended. Routines never restore a caption or clear the busy
//     state themselves: the rule and the runner own both.
// Presses while the session is being checked are ignored, not queued.
//
// Use from a window (the check off the GUI thread):
//     TaskRule rule(context, hooks, plan, [button](const Text& c) { ...post to GUI... });
//     if (rule.press() == TaskRule::Step::CheckSession) {
//         run `rule.check_session()` on a worker, then `rule.finish_press(result)` back here
//     }
// Use from a command line (the check on the calling thread):
//     rule.press_and_check();
//
// press/finish_press run on one thread, the caller's. The caption sink is
// called on that thread, except for the idle caption at the end of a run,
// which comes from the task thread.

#include <functional>
#include <memory>
#include <string_view>

#include "app/run_report.h"
#include "text/text.h"

namespace beanpod::app {

class AppContext;

// The outcome of testing the session's cookies with JD.
enum class SessionCheck {
    Valid,    // JD answered: logged in
    Expired,  // JD answered: not logged in
    NoReply,  // no answer at all (refused, reset, timed out, TLS): no verdict
};

// What the task rule needs from the login, filled in by whoever owns it (the
// login flow). Unset `check_session` counts the session as valid.
struct SessionHooks {
    // The session test; a request, thread-safe.
    std::function<SessionCheck()> check_session;
    // The logout after JD said the session is invalid; called on the
    // rule's thread.
    std::function<void()> logout;
};

// The texts of the rule, in GBK.
namespace task_texts {
inline constexpr std::string_view kLoginFirst =
    "\xC7\xEB\xCF\xC8\xB5\xC7\xC2\xBD\xBE\xA9\xB6\xAB\xD5\xCB\xBA\xC5";  // 请先登陆京东账号
inline constexpr std::string_view kSessionExpired =
    "\xB5\xC7\xC2\xBD\xD0\xC5\xCF\xA2\xD2\xD1\xB9\xFD\xC6\xDA\xA3\xAC\xC7\xEB\xD6\xD8\xD0\xC2\xB5"
    "\xC7\xC2\xBD";  // 登陆信息已过期，请重新登陆
inline constexpr std::string_view kNetworkFailed =
    "\xCD\xF8\xC2\xE7\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC\xA3\xAC\xC7\xEB\xBC\xEC\xB2\xE9\xCD\xF8\xC2"
    "\xE7\xBA\xF3\xD6\xD8\xCA\xD4";  // 网络连接失败，请检查网络后重试
// The busy message of most tasks, with its title.
inline constexpr std::string_view kBusy =
    "\xB5\xB1\xC7\xB0\xD3\xD0\xC8\xCE\xCE\xF1\xD5\xFD\xD4\xDA\xBD\xF8\xD0\xD0\xA3\xAC\xC7\xEB\xCD"
    "\xA3\xD6\xB9\xBA\xF3\xD4\xD9\xBC\xCC\xD0\xF8";  // 当前有任务正在进行，请停止后再继续
inline constexpr std::string_view kBusyTitle = "\xD0\xC5\xCF\xA2\xBF\xF2";  // 信息框
// The report search's busy message (its wording as the user knows it), shown
// under kNoticeTitle.
inline constexpr std::string_view kBusyReport =
    "\xB5\xB1\xC7\xB0\xD3\xD0\xC8\xCE\xCE\xF1\xBD\xF8\xD4\xDA\xBD\xF8\xD0\xD0\xA3\xAC\xC7\xEB\xCF"
    "\xC8\xCD\xA3\xD6\xB9\xBA\xF3\xD4\xD9\xBD\xF8\xD0\xD0\xB2\xD9\xD7\xF7";  // 当前有任务进在进行，请先停止后再进行操作
inline constexpr std::string_view kNoticeTitle = "\xCC\xE1\xCA\xBE\xD0\xC5\xCF\xA2";  // 提示信息
}  // namespace task_texts

// One task as its button knows it. Texts are GBK.
struct TaskPlan {
    Text idle_caption;     // e.g. "开始领取"
    Text running_caption;  // e.g. "停止领取"
    bool needs_login = false;
    Text busy_text;   // empty: task_texts::kBusy
    Text busy_title;  // empty: task_texts::kBusyTitle
    // After the busy test and before the session check (rule's thread).
    std::function<void()> before_session_check;
    // Right before the routine starts (rule's thread): clearing a list and the like.
    std::function<void()> prepare;
    // The task itself, on the task thread. It tests the stop token
    // (TaskRunner::stop_token, stored in session.task_running) between items
    // and ends when a stop was requested. It returns how it ended;
    // the rule, not the routine, gives the idle caption back.
    std::function<RunEnd()> routine;
    // After the routine returned and the idle caption is back (task thread):
    // the view renders the end (its message, counts, the resume point).
    std::function<void(const RunEnd&)> ended;
};

class TaskRule final {
public:
    // Shows a caption on the task's button (or prints it).
    using CaptionSink = std::function<void(const Text& caption)>;

    // `hooks` is read at each press, so it may be filled in later; it and
    // `context` must outlive the rule.
    TaskRule(AppContext& context, const SessionHooks& hooks, TaskPlan plan, CaptionSink caption);
    ~TaskRule();
    TaskRule(const TaskRule&) = delete;
    TaskRule& operator=(const TaskRule&) = delete;

    enum class Step {
        Done,          // the press is fully handled
        CheckSession,  // call check_session() (anywhere), then finish_press()
    };
    // Steps 1 to 4 (and 6 when no session check is needed).
    Step press();
    // The session check of step 5; a request, callable from any thread.
    SessionCheck check_session() const;
    // Steps 5 and 6 with the check's outcome.
    void finish_press(SessionCheck outcome);
    // press, check and finish on the calling thread.
    void press_and_check();

    // This task's run was started and has not ended or been stopped.
    bool running() const;
    // A press waits for its session check.
    bool checking_session() const { return checking_; }
    const TaskPlan& plan() const { return plan_; }

private:
    struct Shared;
    void start();
    void message(std::string_view text, std::string_view title) const;

    AppContext& context_;
    const SessionHooks& hooks_;
    TaskPlan plan_;
    // What a run's end needs, kept alive by the task thread past the rule.
    std::shared_ptr<Shared> shared_;
    bool checking_ = false;
};

}  // namespace beanpod::app
