#pragma once
// Tab 3, "试用报告": the report list "超级列表框_试用报告", the keyword box,
// the progress labels, "按钮_获取试用报告" and the pop-up menu "试用报告菜单".

#include <QWidget>
#include <memory>
#include "app/app_context.h"
#include "app/list_table.h"
#include "gui_gate.h"
#include "session_hooks.h"

class QMenu;

namespace beanpod::gui {

class ListView;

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

private:
    app::AppContext& context_;
    SessionHooks& hooks_;
    GuiGate& gate_;
    std::unique_ptr<app::ListTable> report_list_;
    ListView* view_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace beanpod::gui
