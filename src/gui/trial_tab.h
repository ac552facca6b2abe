#pragma once
// Tab 2, "京东试用申请": the trial list "超级列表框_试用" with a check box per
// row, the category check boxes, the trial type, the price filter, the
// thumbnail, the application options and the two task buttons; the pop-up
// menu "试用商品列表菜单".

#include <QWidget>
#include <memory>
#include "app/app_context.h"
#include "app/list_table.h"
#include "gui_gate.h"
#include "session_hooks.h"

class QMenu;

namespace beanpod::gui {

class ListView;

class TrialTab final : public QWidget {
    Q_OBJECT
public:
    // `gate` carries a task's reads and writes of the tab's controls to the GUI thread.
    TrialTab(app::AppContext& context, SessionHooks& hooks, GuiGate& gate,
             QWidget* parent = nullptr);
    ~TrialTab() override;

    // Ten columns; "试用ID", "商品ID", "商品图片" and "店铺ID" hidden (width 0).
    static std::vector<app::ListColumn> trial_columns();

    app::ListTable& trial_list() { return *trial_list_; }
    ListView* trial_view() const { return view_; }
    QMenu* trial_menu() const { return menu_; }

private:
    app::AppContext& context_;
    SessionHooks& hooks_;
    GuiGate& gate_;
    std::unique_ptr<app::ListTable> trial_list_;
    ListView* view_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace beanpod::gui
