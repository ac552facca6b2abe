// beanpod-cli reports: the trial report search of the window's report tab,
// every page of the maker's service for a keyword.

#include <optional>

#include "app/list_table.h"
#include "json_record.h"
#include "reports/report_search.h"
#include "reports_report.h"
#include "task_driver.h"

namespace beanpod::cli {
namespace {

std::vector<app::ListColumn> report_columns() {
    return {{gbk("ID"), 40},
            {gbk("商品名称"), 300},
            {gbk("发布时间"), 130},
            {gbk("报告链接"), 0},
            {gbk("商品链接"), 0}};
}

// The keyword given on the command line; the progress label's texts lead
// the progress line, drawn on standard error when that is a terminal.
class CliReportControls final : public reports::ReportSearchControls {
public:
    CliReportControls(Output& out, Text keyword) : out_(out), keyword_(std::move(keyword)) {}
    Text keyword_text() const override { return keyword_; }
    void set_progress_text(const Text& text) override { out_.set_progress_label(utf8(text)); }
    void set_hits_text(const Text&) override {}

private:
    Output& out_;
    Text keyword_;
};

int run_reports(Cli& cli, const std::string& keyword) {
    app::ListTable table(report_columns());
    CliReportControls controls(cli.out(), gbk(keyword));
    app::AppContext& context = cli.context();
    const Text account = context.session.account_name();
    long long rows = 0;
    reports::ReportSearchContext run{context.settings, context.session, table, controls,
                                     context.run_observer};
    run.rows = [&](const reports::ReportRecord& report) {
        ++rows;
        if (cli.out().json())
            cli.out().json_line(report_row_record(report, account));
        else
            cli.out().line(row_text({std::to_string(report.row), report.name, report.published,
                                     report.report_link, report.item_link}));
        cli.out().progress(rows);
    };
    std::optional<app::RunEnd> end;
    // The reports come from the maker's service alone: no JD login is needed
    // or tested.
    cli.out().start_progress(0);
    const int refused = drive_task(
        cli, reports::report_task_plan(run, [&end](const app::RunEnd& e) { end = e; }), false);
    // However the search ended, its progress line goes before the end is said.
    cli.out().end_progress();
    if (refused != kDone) return refused;
    if (!end) return kFailure;

    int code = reports_exit_code(*end);
    if (cli.out().json()) {
        cli.out().json_line(reports_summary_record(*end, rows, account));
    } else {
        const Text message = reports::end_message(*end).text;
        if (code == kDone) {
            cli.out().line(utf8(message));
            cli.out().line(utf8(gbk("共处理")) + " " + std::to_string(rows));
        } else if (code != kInterrupted) {
            cli.out().error("beanpod-cli: " + utf8(message));
        }
    }
    if (cli.out().closed()) code = kFailure;
    return code;
}

}  // namespace

void add_reports_command(CLI::App& parent, Runner& chosen) {
    auto keyword = std::make_shared<std::string>();
    auto* command = parent.add_subcommand("reports", "从试用报告服务获取与关键词相符的试用报告");
    command->add_option("KEYWORD", *keyword, "商品名称里的词")
        ->required()
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // The search sends the words without their spaces: nothing left is no keyword.
                return reports::search_keyword(gbk(value)).empty() ? "需要一个关键词"
                                                                   : std::string();
            },
            "KEYWORD", "keyword"));
    command->callback([&chosen, keyword] {
        chosen = [keyword](Cli& cli) { return run_reports(cli, *keyword); };
    });
}

}  // namespace beanpod::cli
