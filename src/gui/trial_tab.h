#pragma once
// Tab 2, "京东试用申请": the trial list "超级列表框_试用" with a check box per
// row, the category check boxes, the trial type, the price filter, the
// thumbnail, the application options and the two task buttons; the pop-up
// menu "试用商品列表菜单". The runs themselves live in the core (trials/);
// this tab is their view.

#include <QDeadlineTimer>
#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include "app/app_context.h"
#include "app/list_table.h"
#include "gui_gate.h"
#include "session_hooks.h"
#include "trials/trial_list.h"
#include "trials/trial_records.h"
#include "trials/trial_run.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QThread;

namespace beanpod::gui {

class ClickableLabel;
class ListView;
class TaskButton;
class TrialTabControls;

class TrialTab final : public QWidget {
    Q_OBJECT
public:
    // `gate` carries a task's reads and writes of the tab's controls to the GUI thread.
    TrialTab(app::AppContext& context, SessionHooks& hooks, GuiGate& gate,
             QWidget* parent = nullptr);
    ~TrialTab() override;
    // Whether the thumbnail fetch and the single application in hand (if
    // any) have ended by `deadline`.
    bool workers_end_by(QDeadlineTimer deadline) const;

    // Ten columns; "试用ID", "商品ID", "商品图片" and "店铺ID" hidden (width 0).
    static std::vector<app::ListColumn> trial_columns();

    app::ListTable& trial_list() { return *trial_list_; }
    ListView* trial_view() const { return view_; }
    QMenu* trial_menu() const { return menu_; }
    trials::TrialRunControls& run_controls();
    TaskButton* collect_button() const { return collect_button_; }
    TaskButton* apply_button() const { return apply_button_; }

    // The wait between applications (by default the task runner's
    // interruptible delay); tests make it instant and see what was asked.
    void set_pause(std::function<bool(long long seconds)> pause);

    // Handlers, as the controls run them. The menu's commands act on the row
    // the menu was opened on (a running collection makes each new row the
    // current one meanwhile); outside the menu, on the current row.
    void show_thumbnail_of(int row);
    void apply_current_row();
    void delete_current_row();
    void clear_list();
    void open_trial_page();
    void open_product_page();
    void toggle_select_all();
    void refresh_application_count();

    // A thumbnail fetch or a single application is under way off the GUI thread.
    bool thumbnail_busy() const { return thumbnail_worker_ != nullptr; }
    bool applying() const { return apply_worker_ != nullptr; }

    // Decodes picture bytes of any format Qt reads (PNG, JPEG, GIF, WebP, ...)
    // within the picture limits; a null image for anything else.
    static QImage decode_thumbnail(const Bytes& bytes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class TrialTabControls;

    void connect_behaviour();
    void start_thumbnail(const Text& url);
    void validate_highest_price();
    // The delay box below the shortest pause is set back to it, with the
    // message; true when it was.
    bool validate_delay();
    // How a run ended, as the tab shows it.
    void show_end(const Text& message);
    int menu_target_row() const;

    app::AppContext& context_;
    SessionHooks& hooks_;
    GuiGate& gate_;
    std::unique_ptr<app::ListTable> trial_list_;
    ListView* view_ = nullptr;
    QMenu* menu_ = nullptr;
    int menu_row_ = -1;              // the row right-clicked for the open menu, or -1
    QLabel* thumbnail_ = nullptr;    // "图片框_试用缩略图"
    QLabel* count_label_ = nullptr;  // "标签_今日申请"

    // The tab's controls.
    QCheckBox* all_categories_ = nullptr;  // "选择框_试用_试用全部"
    std::array<QCheckBox*, trials::kCategoryCount> category_boxes_{};  // "选择框_试用_<category>"
    QComboBox* trial_type_ = nullptr;                                  // "组合框_试用类型"
    QCheckBox* show_prices_ = nullptr;        // "选择框_是否显示试用商品价格"
    QLineEdit* lowest_price_ = nullptr;       // "编辑框_试用价格最低"
    QLineEdit* highest_price_ = nullptr;      // "编辑框_试用价格最高"
    QPushButton* collect_ = nullptr;          // "按钮_开始获取试用商品"
    ClickableLabel* trial_centre_ = nullptr;  // "标签30"
    ClickableLabel* my_trials_ = nullptr;     // "标签29"
    QCheckBox* random_interval_ = nullptr;    // "选择框_随机试用间隔"
    QLineEdit* delay_ = nullptr;              // "编辑框_试用申请延迟"
    QPushButton* select_all_ = nullptr;       // "按钮_试用全选"
    QPushButton* apply_ = nullptr;            // "按钮_开始申请试用"

    std::unique_ptr<trials::TrialList> trials_;
    std::unique_ptr<TrialTabControls> controls_;
    std::unique_ptr<trials::TrialRecords> records_;
    std::unique_ptr<app::RunObserver> observer_;
    std::unique_ptr<trials::TrialRunContext> run_context_;
    std::function<bool(long long)> pause_;
    TaskButton* collect_button_ = nullptr;
    TaskButton* apply_button_ = nullptr;

    QThread* thumbnail_worker_ = nullptr;
    Text pending_thumbnail_;  // the address clicked while a fetch was under way
    bool thumbnail_pending_ = false;
    QThread* apply_worker_ = nullptr;
};

}  // namespace beanpod::gui
