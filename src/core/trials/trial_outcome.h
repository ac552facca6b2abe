#pragma once
// What the two trial runs say happened, as values: one outcome per row of
// each run, with a stable English code each, the text the trial list shows
// for it, and the message that ends a run. The window and the command line
// render these; neither reads a cell or a message to learn an outcome.

#include <string_view>

#include "app/run_report.h"
#include "text/text.h"

namespace beanpod::trials {

// One trial of the catalogue collection.
enum class CollectOutcome {
    Listed,         // its row was added to the list
    PriceFiltered,  // its price lies outside the range asked for
    NoDetails,      // JD answered without the trial's ID or name
    NoReply,        // the detail request got no reply, or the reply broke off
    Stopped,        // a stop cut its requests short: not listed
};

// One row of the application run (or the menu's single application).
enum class ApplyOutcome {
    Applied,         // "申请成功"
    AlreadyApplied,  // "重复申请": JD had the application already
    AppliedBefore,   // recorded as applied for by an earlier run: no request made
    NotLoggedIn,     // "未登陆": JD asked for a login
    TooFast,         // "频繁操作": JD refused applications this fast
    Refused,         // "申请失败": any other answer
    NoReply,         // "网络错误": no reply, or the reply broke off; no verdict
    Skipped,         // "跳过申请": the row is not ticked
    Stopped,         // a stop came during the wait before it: not applied for
};

std::string_view outcome_code(CollectOutcome outcome);
std::string_view outcome_code(ApplyOutcome outcome);

// The cell "申请状态" for an outcome (GBK); empty for Stopped, whose row
// keeps what it showed before. A collected row shows "等待申请".
Text outcome_text(ApplyOutcome outcome);
Text outcome_text(CollectOutcome outcome);

// JD answered about the trial (any verdict).
constexpr bool answered(ApplyOutcome outcome) {
    return outcome == ApplyOutcome::Applied || outcome == ApplyOutcome::AlreadyApplied ||
           outcome == ApplyOutcome::NotLoggedIn || outcome == ApplyOutcome::TooFast ||
           outcome == ApplyOutcome::Refused;
}

// Whether an answered application counts towards the day's applications:
// a "重复申请" is the earlier application told again.
constexpr bool counts_for_the_day(ApplyOutcome outcome) {
    return answered(outcome) && outcome != ApplyOutcome::AlreadyApplied;
}

// The message that ends a run, by how it ended (GBK), with its title
// (提示信息):
//  collection: "试用商品获取完毕，请进行申请操作", also after a stop; the trial
//   centre not answering: "无法连接京东试用中心，请检查网络后重试";
//  application: "京东试用申请完成，请至网页端查看详情", also after a stop or
//   with nothing ticked; an empty list: "请先获取试用商品再进行申请操作"; JD not
//   answering: "网络连接失败，请检查网络后重试".
Text collection_end_text(const app::RunEnd& end);
Text application_end_text(const app::RunEnd& end);
Text end_title();

// An application run that ended before any row because the list was empty
// (as opposed to a list whose rows were all passed over).
constexpr bool list_was_empty(const app::RunEnd& end) {
    return end.kind == app::EndKind::NothingToDo && end.counts.tried == 0 &&
           end.counts.skipped == 0;
}

}  // namespace beanpod::trials
