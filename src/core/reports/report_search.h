#pragma once
// The trial report search: ask the maker's service for page 1, 2, 3 ... of
// the reports that match a keyword and append one row per report to the
// report list, showing the progress in two labels of the tab.
//
// The search is a job of its own over the maker's service (service/ holds
// the service's protocol): it says how it went in typed values, and its
// views render them.

#include <functional>
#include <string_view>

#include "app/run_report.h"
#include "app/task_rule.h"
#include "text/text.h"

namespace beanpod::app {
class ListTable;
class Session;
}  // namespace beanpod::app
namespace beanpod::settings {
class Settings;
}  // namespace beanpod::settings

namespace beanpod::service {
class MakerService;
}

namespace beanpod::reports {

// What the search reads from, and writes to, the controls of its tab besides
// the list. The GUI implements it over the widgets; tests and a command line
// with plain values. The keyword is read anew for every page.
class ReportSearchControls {
public:
    virtual ~ReportSearchControls() = default;
    virtual Text keyword_text() const = 0;                 // "编辑框_报告采集关键词"
    virtual void set_progress_text(const Text& text) = 0;  // "标签_试用报告下载进度"
    virtual void set_hits_text(const Text& text) = 0;      // "标签_试用相关条数"
};

// Columns of the report list "超级列表框_试用报告".
struct ReportColumns {
    static constexpr int Id = 0;
    static constexpr int Name = 1;
    static constexpr int Published = 2;
    static constexpr int ReportLink = 3;  // hidden
    static constexpr int ItemLink = 4;    // hidden
};

// One report as the list's row shows it (GBK).
struct ReportRecord {
    long long row = 0;  // 1-based row of the list
    Text name;
    Text published;    // the publication time as the list shows it
    Text report_link;  // "http://" + JD_TRY + "/report/" + operator + ".html"
    Text item_link;    // "http://" + JD_ITEM + "/" + skuId + ".html"
};

struct ReportSearchContext {
    const settings::Settings& settings;
    app::Session& session;
    app::ListTable& list;
    ReportSearchControls& controls;
    // Sees the run's start, its pages and its end; may be null.
    app::RunObserver* observer = nullptr;
    // Gets every report row as it is appended, on the task thread; may be empty.
    std::function<void(const ReportRecord&)> rows{};
};

enum class ReportPageOutcome {
    Page,     // a page of results (possibly unreadable, then without rows)
    End,      // the service answered without "success": no more pages
    NoReply,  // no answer, or one cut short: the service could not be reached
    Stopped,  // the stop ended the request in flight
};

// The task routine. Whoever starts it has set task_running (TaskRunner does).
// A stop takes effect between pages: the page in hand is written in full.
// Ends (counts are in pages: tried = requested, answered = answered,
// succeeded = pages of results, no_reply = 0 or 1):
//  - Finished: the service said there are no more pages;
//  - Stopped: a stop came first;
//  - NoReply: the service could not be reached (or its reply broke off);
//  - NothingToDo: no keyword (empty, spaces, or the box's placeholder);
//  - Failed: no service address is set.
// A run that wrote no page puts the labels back to no pages and no hits, so
// that an emptied list never stands beside the counts of an earlier search.
app::RunEnd run_report_search(ReportSearchContext& context);

// The button "按钮_获取试用报告" under the task rule: no login needed, the
// report tab's own busy message, the list emptied at the start. `ended`
// renders the end.
app::TaskPlan report_task_plan(ReportSearchContext& context,
                               std::function<void(const app::RunEnd&)> ended = {});

// The message that ends a run, with its title (GBK).
struct EndMessage {
    Text text;
    Text title;
};
EndMessage end_message(const app::RunEnd& end);

// The keyword as it is sent: every space removed. Empty when there is none
// (also for the box's placeholder text).
Text search_keyword(std::string_view box_text);

// One page requested and its rows appended.
ReportPageOutcome load_report_page(ReportSearchContext& context, const service::MakerService& maker,
                                   std::string_view page, std::string_view keyword);

// A reply that came back (GBK), read into the labels and the list.
ReportPageOutcome read_report_reply(ReportSearchContext& context, std::string_view page,
                                    std::string_view reply);

}  // namespace beanpod::reports
