#pragma once
// Tab 0, "京东关注领京豆": the gift list "超级列表框_京豆" and, in the right
// column, the import buttons, the packaged-list button, the exhaustive-mode
// fields, the gift-run options and "按钮_开始领取".

#include <QWidget>
#include <memory>
#include "app/app_context.h"
#include "app/list_table.h"
#include "gifts/gift_list.h"
#include "gifts/gift_run.h"
#include "gui_gate.h"
#include "session_hooks.h"

namespace beanpod::gui {

class ListView;
class TaskButton;
class GiftTabControls;

class GiftTab final : public QWidget {
    Q_OBJECT
public:
    // `gate` carries a task's reads and writes of the tab's controls to the GUI thread.
    GiftTab(app::AppContext& context, SessionHooks& hooks, GuiGate& gate,
            QWidget* parent = nullptr);
    ~GiftTab() override;

    // Columns "ID" 40, "店铺ID" 80, "礼包内容" 150, "状态" 100, "时间" 158.
    static std::vector<app::ListColumn> gift_columns();

    app::ListTable& gift_list() { return *gift_list_; }
    ListView* gift_view() const { return view_; }

    // Shows the list-mode controls and hides the exhaustive ones, or the reverse.
    void show_mode_controls(bool list_mode);

    // What the gift run keeps between runs (resume row, last mode).
    gifts::GiftRunState& run_state() { return run_state_; }
    // The controls as the run reads them (through the gate on a task thread).
    gifts::GiftRunControls& run_controls();
    TaskButton* start_button() const { return start_button_; }

    // The button handlers, as a click runs them.
    void import_clipboard();
    void import_file();
    void import_packaged();
    void clear_list();
    void clear_records();

private:
    void connect_behaviour();
    void validate_start_row();
    void validate_interval_end();

    app::AppContext& context_;
    SessionHooks& hooks_;
    GuiGate& gate_;
    std::unique_ptr<app::ListTable> gift_list_;
    ListView* view_ = nullptr;

    // Behaviour of the tab: the run, its state and its view of the controls.
    std::unique_ptr<gifts::GiftList> gifts_;
    gifts::GiftRunState run_state_;
    std::unique_ptr<GiftTabControls> controls_;
    std::unique_ptr<gifts::GiftRunContext> run_context_;
    TaskButton* start_button_ = nullptr;
};

}  // namespace beanpod::gui
