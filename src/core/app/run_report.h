#pragma once
// How a run tells anyone what happened: typed row events while it goes and a
// typed end when it returns. The window turns them into its captions, cells
// and messages through one table per job; the command line into its lines,
// JSON values and exit code; the ledger sums them. Nothing downstream reads
// a display text to learn an outcome.
//
// Each job has its own small outcome enum (gifts::GiftOutcome and the like)
// with a stable English code per value (`outcome_code`), and reports rows as
// RowEvent<ThatEnum>.

#include <functional>
#include <string_view>

#include "text/text.h"

namespace beanpod::app {

// The jobs, as the command line's records and the ledger name them.
enum class Job { Gifts, SignIn, TrialCollect, TrialApply, Reports, Login };

constexpr std::string_view job_code(Job job) {
    switch (job) {
        case Job::Gifts:
            return "gifts";
        case Job::SignIn:
            return "signin";
        case Job::TrialCollect:
            return "trials_collect";
        case Job::TrialApply:
            return "trials_apply";
        case Job::Reports:
            return "reports";
        case Job::Login:
            return "login";
    }
    return "unknown";
}

// How a run ended.
enum class EndKind {
    Finished,        // went through every item
    Stopped,         // a stop was asked for; the item in hand was finished or given up
    NoReply,         // JD (or the service) stopped answering: the outage rule ended it
    LimitReached,    // a quota or limit of the day was reached
    NotLoggedIn,     // the job needs a login and there is none
    SessionExpired,  // JD said the stored login is no longer valid
    NothingToDo,     // an empty list, nothing ticked, nothing found to work on
    Failed,          // a local fault ended it (a store or settings write, a bad file)
};

constexpr std::string_view end_code(EndKind kind) {
    switch (kind) {
        case EndKind::Finished:
            return "finished";
        case EndKind::Stopped:
            return "stopped";
        case EndKind::NoReply:
            return "no_reply";
        case EndKind::LimitReached:
            return "limit_reached";
        case EndKind::NotLoggedIn:
            return "not_logged_in";
        case EndKind::SessionExpired:
            return "session_expired";
        case EndKind::NothingToDo:
            return "nothing_to_do";
        case EndKind::Failed:
            return "failed";
    }
    return "unknown";
}

// What the rows of one run came to. Every row reported counts once in
// `tried`; an item skipped without a request (already done, filtered out,
// not ticked) counts in `skipped` only.
struct RunCounts {
    long long tried = 0;      // items a request was made for
    long long answered = 0;   // ... of which JD answered (any verdict)
    long long succeeded = 0;  // ... of which the job's goal was reached (drawn, signed in, applied)
    long long no_reply = 0;   // ... of which no reply came (or it broke off): no verdict
    long long skipped = 0;    // items passed over without a request
    long long beans = 0;      // beans won, as JD's answers state them
};

struct RunEnd {
    EndKind kind = EndKind::Finished;
    RunCounts counts;
    // Where the next run starts, when the job has one: a 1-based list row or
    // a shop ID. 0 when the job has no resume point.
    long long resume_at = 0;
};

// One row of a run as it happened. `Outcome` is the job's own enum.
template <class Outcome>
struct RowEvent {
    long long row = 0;  // 1-based row of the job's list; 0 when the job has none
    Text item_id;       // shop ID, trial ID, ... as JD names it
    Outcome outcome{};
    long long beans = 0;  // beans won on this row, as JD's answer states them
    Text jd_text;         // JD's own text for the row, GBK, kept as data (may be empty)
};

// Where a run sends its rows; called on the task thread, in row order.
template <class Outcome>
using RowSink = std::function<void(const RowEvent<Outcome>&)>;

// A row as every job's rows look to a job-agnostic reader (the ledger).
struct RowTally {
    Job job = Job::Gifts;
    long long row = 0;
    Text item_id;
    bool answered = false;   // JD answered about the item (a verdict of any kind)
    bool succeeded = false;  // the job's goal was reached for it
    long long beans = 0;     // beans won, as JD's answer states them
};

// Watches every run of the process, whichever view started it (the bean
// ledger is one). Called on the task thread; a run calls run_started once,
// row once per item it made a request for, and run_ended once, whatever
// ended it.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void run_started(Job job) = 0;
    virtual void row(const RowTally& tally) = 0;
    virtual void run_ended(Job job, const RunEnd& end) = 0;
};

}  // namespace beanpod::app
