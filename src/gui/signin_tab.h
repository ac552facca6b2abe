#pragma once
// Tab 1, "京东签到领京豆": the sign-in list "超级列表框_签到", its import
// buttons and instructions, "按钮_签到开始领取" and "按钮_签到清空列表".

#include <QWidget>
#include <memory>
#include "app/app_context.h"
#include "app/list_table.h"
#include "gui_gate.h"
#include "session_hooks.h"
#include "signin/shop_sign_in.h"

class QPushButton;

namespace beanpod::gui {

class ListView;
class TaskButton;

class SigninTab final : public QWidget {
    Q_OBJECT
public:
    // `gate` carries a task's reads and writes of the tab's controls to the GUI thread.
    SigninTab(app::AppContext& context, SessionHooks& hooks, GuiGate& gate,
              QWidget* parent = nullptr);
    ~SigninTab() override;

    // Columns "ID" 40, "店铺ID" 100, "签到结果" 388.
    static std::vector<app::ListColumn> signin_columns();

    app::ListTable& signin_list() { return *signin_list_; }
    TaskButton* start_button() const { return start_button_; }
    ListView* signin_view() const { return view_; }

    // The button handlers, as a click runs them: the imports add rows after
    // the existing ones; the clear empties the list and widens its result column.
    void import_clipboard();
    void import_file();
    void clear_list();

private:
    app::AppContext& context_;
    SessionHooks& hooks_;
    GuiGate& gate_;
    std::unique_ptr<app::ListTable> signin_list_;
    ListView* view_ = nullptr;
    QPushButton* start_ = nullptr;  // "按钮_签到开始领取"

    std::unique_ptr<signin::SignInContext> run_context_;
    TaskButton* start_button_ = nullptr;
};

}  // namespace beanpod::gui
