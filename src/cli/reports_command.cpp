// beanpod-cli reports: the trial report search of the window's report tab,
// every page of the maker's service for a keyword.

#include "app/list_table.h"
#include "service/report_search.h"
#include "service/report_texts.h"
#include "stop_signals.h"
#include "task_driver.h"

namespace beanpod::cli {
namespace {

namespace texts = service::report_texts;
using service::ReportColumns;

std::vector<app::ListColumn> report_columns() {
    return {{gbk("ID"), 40},
            {gbk("商品名称"), 300},
            {gbk("发布时间"), 130},
            {gbk("报告链接"), 0},
            {gbk("商品链接"), 0}};
}

// The keyword given on the command line; the progress label's texts go to
// standard error when that is a terminal, where progress belongs.
class CliReportControls final : public service::ReportSearchControls {
public:
    CliReportControls(Output& out, Text keyword) : out_(out), keyword_(std::move(keyword)) {}
    Text keyword_text() const override { return keyword_; }
    void set_progress_text(const Text& text) override {
        if (!out_.json() && out_.shows_progress()) out_.error(utf8(text));
    }
    void set_hits_text(const Text&) override {}
    void set_button_caption(const Text&) override {}

private:
    Output& out_;
    Text keyword_;
};

int run_reports(Cli& cli, const std::string& keyword) {
    app::ListTable table(report_columns());
    long long rows = 0;
    table.set_listener([&](app::ListTable::Change change, int row, int, int column) {
        // A report's row is appended whole; its number is written last.
        if (change != app::ListTable::Change::CellChanged || column != ReportColumns::Id) return;
        const std::vector<Text> cells = table.row(row);
        ++rows;
        if (cli.out().json()) {
            auto object = script::JsonValue::object();
            object.members().set("type", script::JsonValue::string("row"));
            object.members().set("id", script::JsonValue::string(cells[ReportColumns::Id]));
            object.members().set("name", script::JsonValue::string(cells[ReportColumns::Name]));
            object.members().set("published",
                                 script::JsonValue::string(cells[ReportColumns::Published]));
            object.members().set("report_link",
                                 script::JsonValue::string(cells[ReportColumns::ReportLink]));
            object.members().set("item_link",
                                 script::JsonValue::string(cells[ReportColumns::ItemLink]));
            cli.out().json_line(object);
        } else {
            cli.out().line(row_text(cells));
        }
    });

    CliReportControls controls(cli.out(), gbk(keyword));
    app::AppContext& context = cli.context();
    service::ReportSearchContext run{context.settings, context.session, table, controls,
                                     context.notifier};
    // The reports come from the maker's service alone: no JD login is needed
    // or tested.
    const int refused = drive_task(cli, service::report_task_plan(run), false);
    table.set_listener({});
    if (refused != kDone) return refused;

    int code = kDone;
    Text message;
    for (const std::string_view failure :
         {texts::kNoService, texts::kKeywordFirst, texts::kNoReply})
        if (cli.notifier().said(failure)) message = Text(failure);
    if (!message.empty()) {
        cli.out().error("beanpod-cli: " + utf8(message));
        code = kFailure;
    } else if (cli.out().closed()) {
        code = kFailure;
    } else if (stop_requested()) {
        code = kInterrupted;
    } else if (cli.notifier().said(texts::kFinished)) {
        message = Text(texts::kFinished);
    }
    if (cli.out().json()) {
        auto summary = script::JsonValue::object();
        summary.members().set("type", script::JsonValue::string("summary"));
        summary.members().set("mode", script::JsonValue::string("reports"));
        summary.members().set("processed", script::JsonValue::number(static_cast<double>(rows)));
        summary.members().set("interrupted", script::JsonValue::boolean(code == kInterrupted));
        summary.members().set("message", script::JsonValue::string(message));
        summary.members().set("exit_code", script::JsonValue::number(code));
        cli.out().json_line(summary);
    } else if (code == kDone) {
        if (!message.empty()) cli.out().line(utf8(message));
        cli.out().line(utf8(gbk("共处理")) + " " + std::to_string(rows));
    }
    if (cli.out().closed()) code = kFailure;
    return code;
}

}  // namespace

void add_reports_command(CLI::App& parent, Runner& chosen) {
    auto keyword = std::make_shared<std::string>();
    auto* command = parent.add_subcommand(
        "reports", "Trial reports matching a keyword, from the maker's report service");
    command->add_option("KEYWORD", *keyword, "Words of the product's name")->required();
    command->callback([&chosen, keyword] {
        chosen = [keyword](Cli& cli) { return run_reports(cli, *keyword); };
    });
}

}  // namespace beanpod::cli
