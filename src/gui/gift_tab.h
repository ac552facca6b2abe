#pragma once
// Tab 0, "京东关注领京豆": the gift list "超级列表框_京豆" and, in the right
// column, the import buttons, the packaged-list button, the exhaustive-mode
// fields, the gift-run options and "按钮_开始领取".

#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>
#include "app/app_context.h"
#include "app/list_table.h"
#include "gifts/gift_list.h"
#include "gifts/gift_run.h"
#include "gifts/shop_import.h"
#include "gui_gate.h"
#include "session_hooks.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace beanpod::gui {

class ClickableLabel;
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

    app::ListTable& gift_list() { return *gift_list_; }
    ListView* gift_view() const { return view_; }

    // Shows the list-mode controls and hides the exhaustive ones, or the reverse.
    void show_mode_controls(bool list_mode);

    // The exhaustive-scan fields, which the settings file keeps between starts.
    QString scan_start_text() const;
    void set_scan_start_text(const QString& text);
    QString scan_count_text() const;
    void set_scan_count_text(const QString& text);

    // What the gift run keeps between runs (resume row, last mode).
    gifts::GiftRunState& run_state() { return run_state_; }
    // The controls as the run reads them (through the gate on a task thread).
    gifts::GiftRunControls& run_controls();
    TaskButton* start_button() const { return start_button_; }

    // The button handlers, as a click runs them. The text imports search
    // their text off the GUI thread and fill the list when done.
    void import_clipboard();
    void import_file();
    void import_packaged();
    void clear_list();
    void clear_records();
    // A text import is being searched; the buttons that change the list are
    // disabled meanwhile.
    bool importing() const { return importing_; }

    // How long the validators let typing go on before they check (one second;
    // tests shorten it).
    void set_typing_pause(std::chrono::milliseconds pause);

private:
    friend class GiftTabControls;

    void build_controls();
    void connect_behaviour();
    // The options as the tab's boxes hold them now (GUI thread).
    gifts::GiftOptions options_from_controls() const;
    // The options' check finds `problem` in the boxes as they stand.
    bool has_problem(gifts::GiftProblem problem) const;
    // Renders how a run ended (task thread): its message, and for an outage
    // the status line.
    void show_run_end(const app::RunEnd& end);
    void validate_start_row();
    void validate_interval_end();
    // Searches the text that `load` produces (on a thread of its own) and
    // fills the list from it on the GUI thread.
    void import_text_off_thread(gifts::ImportSource source, std::function<Text()> load);
    void finish_import(gifts::ImportSource source, const gifts::FoundLinks& found);
    void set_importing(bool on);

    app::AppContext& context_;
    SessionHooks& hooks_;
    GuiGate& gate_;
    std::unique_ptr<app::ListTable> gift_list_;
    ListView* view_ = nullptr;

    // The tab's controls.
    QLabel* packaged_count_ = nullptr;             // "标签_封装数据"
    QPushButton* packaged_button_ = nullptr;       // "按钮_导入本地封装数据"
    QPushButton* clipboard_button_ = nullptr;      // "按钮_剪辑板导入"
    QPushButton* file_button_ = nullptr;           // "按钮_文件导入"
    QPushButton* clear_list_button_ = nullptr;     // "按钮_清空列表"
    QPushButton* clear_records_button_ = nullptr;  // "按钮_清空本地记录"
    QCheckBox* start_row_box_ = nullptr;           // "选择框_指定领取初始ID"
    QLineEdit* start_row_ = nullptr;               // "编辑框_初始ID"
    QLineEdit* scan_start_ = nullptr;              // "编辑框_穷举开始ID"
    QLineEdit* scan_count_ = nullptr;              // "编辑框_穷举数量"
    QCheckBox* bean_only_ = nullptr;               // "选择框_不领取无京豆礼包"
    ClickableLabel* bean_only_caption_ = nullptr;  // "标签12"
    QCheckBox* interval_box_ = nullptr;            // "选择框_启用关注领取间隔"
    QLineEdit* interval_start_ = nullptr;          // "编辑框_关注领取间隔起始"
    QLineEdit* interval_end_ = nullptr;            // "编辑框_关注领取间隔结束"
    QRadioButton* list_mode_ = nullptr;            // "单选框_列表模式"
    QRadioButton* scan_mode_ = nullptr;            // "单选框_穷举模式"
    QPushButton* start_ = nullptr;                 // "按钮_开始领取"
    std::vector<QWidget*> list_mode_widgets_;
    std::vector<QWidget*> scan_mode_widgets_;

    // One timer per validated box: each edit restarts it, so a burst of
    // typing is checked once, after it ends.
    QTimer* start_row_check_ = nullptr;
    QTimer* interval_end_check_ = nullptr;

    // The search of a text import in progress.
    std::thread import_thread_;
    bool importing_ = false;

    // Behaviour of the tab: the run, its state and its view of the controls.
    std::unique_ptr<gifts::GiftList> gifts_;
    gifts::GiftRunState run_state_;
    std::unique_ptr<GiftTabControls> controls_;
    std::unique_ptr<gifts::GiftRunContext> run_context_;
    TaskButton* start_button_ = nullptr;
};

}  // namespace beanpod::gui
