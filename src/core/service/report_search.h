#pragma once
// The trial report search: ask the maker's service for page 1, 2, 3 ... of
// the reports that match a keyword and append one row per report to the
// report list, showing the progress in two labels of the tab.

#include <string_view>
#include "app/task_rule.h"
#include "text/text.h"

namespace beanpod::app {
class ListTable;
class Notifier;
class Session;
class Settings;
}  // namespace beanpod::app

namespace beanpod::service {

class MakerService;

// What the search reads from, and writes to, the controls of its tab besides
// the list. The GUI implements it over the widgets; tests and a command line
// with plain values. The keyword is read anew for every page.
class ReportSearchControls {
public:
    virtual ~ReportSearchControls() = default;
    virtual Text keyword_text() const = 0;                  // "编辑框_报告采集关键词"
    virtual void set_progress_text(const Text& text) = 0;   // "标签_试用报告下载进度"
    virtual void set_hits_text(const Text& text) = 0;       // "标签_试用相关条数"
    virtual void set_button_caption(const Text& text) = 0;  // "按钮_获取试用报告"
};

// Columns of the report list "超级列表框_试用报告".
struct ReportColumns {
    static constexpr int Id = 0;
    static constexpr int Name = 1;
    static constexpr int Published = 2;
    static constexpr int ReportLink = 3;  // hidden
    static constexpr int ItemLink = 4;    // hidden
};

struct ReportSearchContext {
    const app::Settings& settings;
    app::Session& session;
    app::ListTable& list;
    ReportSearchControls& controls;
    app::Notifier& notifier;
};

enum class ReportPageOutcome {
    Page,     // a page of results (possibly unreadable, then without rows)
    End,      // the service answered without "success": no more pages
    NoReply,  // no answer, or one cut short: the service could not be reached
};

// The task routine. Whoever starts it has set task_running (TaskRunner does);
// it ends with task_running clear and the idle caption on the button. A stop
// takes effect between pages: the page in hand is written in full.
void run_report_search(ReportSearchContext& context);

// The button "按钮_获取试用报告" under the task rule: no login needed, the
// report tab's own busy message, the list emptied at the start.
app::TaskPlan report_task_plan(ReportSearchContext& context);

// One page requested and its rows appended; false ends the search.
bool load_report_page(ReportSearchContext& context, std::string_view page,
                      std::string_view keyword);
ReportPageOutcome load_report_page(ReportSearchContext& context, const MakerService& maker,
                                   std::string_view page, std::string_view keyword);

// A reply that came back (GBK), read into the labels and the list.
ReportPageOutcome read_report_reply(ReportSearchContext& context, std::string_view page,
                                    std::string_view reply);

}  // namespace beanpod::service
