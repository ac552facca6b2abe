#pragma once
// Tab 3, "试用报告": the report list "超级列表框_试用报告", the keyword box,
// the progress labels, "按钮_获取试用报告" and the pop-up menu "试用报告菜单".

#include <QWidget>
#include <memory>
#include "app/app_context.h"
#include "app/list_table.h"
#include "gui_gate.h"
#include "reports/report_search.h"
#include "session_hooks.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace beanpod::gui {

class ListView;
class TaskButton;
class ReportTabControls;

class ReportTab final : public QWidget {
    Q_OBJECT
public:
    // `gate` carries a task's reads and writes of the tab's controls to the GUI thread.
    ReportTab(app::AppContext& context, SessionHooks& hooks, GuiGate& gate,
              QWidget* parent = nullptr);
    ~ReportTab() override;

    // "ID" 40, "商品名称" 348, "发布时间" 118, "报告链接" and "商品链接" hidden.
    static std::vector<app::ListColumn> report_columns();
    static QString keyword_placeholder();  // "输入搜索关键词"

    app::ListTable& report_list() { return *report_list_; }
    ListView* report_view() const { return view_; }
    QMenu* report_menu() const { return menu_; }
    TaskButton* start_button() const { return start_button_; }
    // The controls as the search reads them (through the gate on a task thread).
    reports::ReportSearchControls& run_controls();

    // The menu's commands, as choosing them runs them: open the report
    // (column 3) or product page (column 4) of the row the menu was opened
    // on (outside the menu, of the current row), or empty the list.
    void open_report();
    void open_product();
    void clear_reports();
    // A right click at `pos` (viewport coordinates) of the list: the menu
    // when a row is current.
    void list_right_clicked(const QPoint& pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ReportTabControls;

    void open_column(int column);

    app::AppContext& context_;
    SessionHooks& hooks_;
    GuiGate& gate_;
    std::unique_ptr<app::ListTable> report_list_;
    ListView* view_ = nullptr;
    QMenu* menu_ = nullptr;
    int menu_row_ = -1;             // the row right-clicked for the open menu, or -1
    QLabel* progress_ = nullptr;    // "标签_试用报告下载进度"
    QLabel* hits_ = nullptr;        // "标签_试用相关条数"
    QLineEdit* keyword_ = nullptr;  // "编辑框_报告采集关键词"
    QPushButton* start_ = nullptr;  // "按钮_获取试用报告"

    std::unique_ptr<ReportTabControls> controls_;
    std::unique_ptr<reports::ReportSearchContext> run_context_;
    TaskButton* start_button_ = nullptr;
};

}  // namespace beanpod::gui
