/*
 * Builds the gift-collection tab: a list view over a ListTable of shops, one group of controls for
 * list mode and one for exhaustive mode, the shared run options, and a TaskButton that runs
 * gifts::gift_task_plan. The constructor builds the widgets first, because connect_behaviour wires
 * and reads them. connect_behaviour makes gifts_ and controls_ before run_context_, which holds
 * references to both. A run reads the options through GiftTabControls, which carries each read and
 * write to the GUI thread through the gate. Imports from the clipboard or a file are searched on a
 * worker thread with the list-changing buttons disabled, and the result is applied back on the GUI
 * thread.
 */
#include "gift_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "clickable_label.h"
#include "controls.h"
#include "file_dialog.h"
#include "gbk_text.h"
#include "gifts/gift_options.h"
#include "gifts/gift_texts.h"
#include "gifts/packaged_shop_list.h"
#include "gifts/read_text_file.h"
#include "list_view.h"
#include "login/login_flow.h"
#include "task_button.h"
#include "text/text.h"

namespace beanpod::gui {
namespace {

// The wait after the last keystroke before an edit is checked; set_typing_pause replaces it.
constexpr std::chrono::milliseconds kTypingPause{1000};

// The field's default, kept as GBK in the options, turned into a QString for an edit.
QString default_text(gifts::GiftField field) { return from_gbk(Text(gifts::field_default(field))); }

// Single-shot, so restarting it while it runs pushes the check back. The parent is also the
// connection context, so the check never runs after the parent is gone.
QTimer* make_check_timer(QObject* parent, std::function<void()> check) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(kTypingPause);
    QObject::connect(timer, &QTimer::timeout, parent, std::move(check));
    return timer;
}

}  // namespace

// gift_list_ is made in the initializer list because the view is built on it in the body.
GiftTab::GiftTab(app::AppContext& context, SessionHooks& hooks, GuiGate& gate, QWidget* parent)
    : QWidget(parent),
      context_(context),
      hooks_(hooks),
      gate_(gate),
      gift_list_(std::make_unique<app::ListTable>(gifts::GiftList::columns())) {
    view_ = new ListView(*gift_list_, false, this);
    view_->setObjectName(QStringLiteral("超级列表框_京豆"));
    // on_page moves y up by the tab row's 22 pixels, so the view fills the page from (0, 0), 529
    // by 522.
    view_->setGeometry(on_page(0, 22, 529, 522));
    build_controls();
    // Starts in list mode, matching list_mode_ being created checked.
    show_mode_controls(true);
    connect_behaviour();
}

// All places are given in tab-control coordinates; on_page(535, 232, ...) puts the first title at
// y 210 on the page.
void GiftTab::build_controls() {
    // List mode: the packaged list, the other imports, the other settings.
    auto* packaged_title = make_label(this, QStringLiteral("标签5"),
                                      QStringLiteral("软件内封装数据"), on_page(535, 232, 161, 16));
    // make_rule draws one pixel kRuleDrop below the given top: 240 - 22 + 12 puts it at y 230,
    // just under the title, which ends at 226.
    auto* packaged_rule = make_rule(this, QStringLiteral("标签6"), on_page(535, 240, 161, 14));
    packaged_count_ =
        make_label(this, QStringLiteral("标签_封装数据"),
                   QStringLiteral("本版共封装1842条京豆店铺"), on_page(535, 256, 161, 16));
    make_label(this, QStringLiteral("标签_封装数据1"), QStringLiteral("数据不定期更新 请注意论坛"),
               on_page(535, 274, 161, 16));
    packaged_button_ = make_button(this, QStringLiteral("按钮_导入本地封装数据"),
                                   QStringLiteral("导入软件封装数据"), on_page(535, 293, 160, 24));
    auto* other_title = make_label(this, QStringLiteral("标签8"), QStringLiteral("其它方式"),
                                   on_page(535, 322, 161, 16));
    auto* other_rule = make_rule(this, QStringLiteral("标签9"), on_page(535, 330, 161, 14));
    clipboard_button_ = make_button(this, QStringLiteral("按钮_剪辑板导入"),
                                    QStringLiteral("剪辑板导入"), on_page(535, 347, 78, 24));
    file_button_ = make_button(this, QStringLiteral("按钮_文件导入"), QStringLiteral("从文件导入"),
                               on_page(617, 347, 78, 24));
    clear_list_button_ = make_button(this, QStringLiteral("按钮_清空列表"),
                                     QStringLiteral("清空列表"), on_page(535, 375, 56, 24));
    clear_records_button_ =
        make_button(this, QStringLiteral("按钮_清空本地记录"), QStringLiteral("清空本地领取记录"),
                    on_page(593, 375, 103, 24));
    auto* settings_title = make_label(this, QStringLiteral("标签2"), QStringLiteral("其它设置"),
                                      on_page(535, 404, 161, 16));
    auto* settings_rule = make_rule(this, QStringLiteral("标签33"), on_page(535, 412, 161, 14));
    start_row_box_ = make_check(this, QStringLiteral("选择框_指定领取初始ID"),
                                QStringLiteral("指定初始领取ID"), on_page(535, 429, 112, 20));
    start_row_ = make_edit(this, QStringLiteral("编辑框_初始ID"),
                           default_text(gifts::GiftField::StartRow), on_page(649, 429, 46, 20));
    // Enabled only while its check box is ticked, by the handler in connect_behaviour.
    start_row_->setEnabled(false);
    // clear_list_button_ belongs to neither group, so it stays visible in both modes, as do the
    // options built after this point.
    list_mode_widgets_ = {packaged_title, packaged_rule,    other_title,     other_rule,
                          settings_rule,  packaged_button_, packaged_count_, clipboard_button_,
                          file_button_,   start_row_box_,   start_row_,      clear_records_button_,
                          settings_title};

    // Exhaustive mode, in the place of the imports: the start ID and the
    // count, then a note that fits between them and "清空列表".
    auto* scan_start_title = make_label(this, QStringLiteral("标签_穷举开始ID"),
                                        QStringLiteral("起始店铺ID："), on_page(535, 295, 78, 16));
    // Empty at first; a run can overwrite it through set_exhaustive_start_text.
    scan_start_ =
        make_edit(this, QStringLiteral("编辑框_穷举开始ID"), QString(), on_page(615, 293, 80, 20));
    auto* scan_count_title = make_label(this, QStringLiteral("标签_穷举次数"),
                                        QStringLiteral("穷 举 次 数："), on_page(535, 319, 78, 16));
    scan_count_ =
        make_edit(this, QStringLiteral("编辑框_穷举数量"), QString(), on_page(615, 317, 80, 20));
    auto* scan_note = make_label(this, QStringLiteral("标签_穷举功能说明"),
                                 QStringLiteral("找到的礼包会自动上传到\n服务器，供大家领取"),
                                 on_page(535, 341, 161, 32));
    // The explicit newline splits the note into two lines within its 32-pixel height.
    scan_note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    scan_mode_widgets_ = {scan_count_title, scan_start_title, scan_note, scan_count_, scan_start_};

    // Both modes: the gift-run options, the mode and the start button.
    bean_only_ = make_check(this, QStringLiteral("选择框_不领取无京豆礼包"), QString(),
                            on_page(535, 453, 18, 20), true);
    // The check box has no text of its own; this separate caption toggles it when pressed, by the
    // connection in connect_behaviour.
    bean_only_caption_ =
        make_clickable_label(this, QStringLiteral("标签12"), QStringLiteral("只领取包含京豆的礼包"),
                             on_page(555, 455, 140, 16));
    interval_box_ = make_check(this, QStringLiteral("选择框_启用关注领取间隔"),
                               QStringLiteral("领取间隔"), on_page(535, 477, 74, 20));
    interval_start_ =
        make_edit(this, QStringLiteral("编辑框_关注领取间隔起始"),
                  default_text(gifts::GiftField::IntervalStart), on_page(611, 477, 32, 20));
    // The dash and the seconds unit have no object name, so nothing finds them by name.
    make_label(this, QString(), QStringLiteral("-"), on_page(646, 479, 8, 16));
    interval_end_ =
        make_edit(this, QStringLiteral("编辑框_关注领取间隔结束"),
                  default_text(gifts::GiftField::IntervalEnd), on_page(655, 477, 32, 20));
    make_label(this, QString(), QStringLiteral("秒"), on_page(689, 479, 12, 16));
    interval_start_->setEnabled(false);
    interval_end_->setEnabled(false);
    // Both radio buttons share this parent, so Qt keeps only one of them checked.
    list_mode_ = make_radio(this, QStringLiteral("单选框_列表模式"), QStringLiteral("列表模式"),
                            on_page(535, 500, 78, 20), true);
    scan_mode_ = make_radio(this, QStringLiteral("单选框_穷举模式"), QStringLiteral("穷举模式"),
                            on_page(617, 500, 78, 20));
    start_ = make_button(this, QStringLiteral("按钮_开始领取"), QStringLiteral("开始领取"),
                         on_page(535, 522, 160, 26));
}

// Joins a search that may still be running; if it finishes after the tab is gone, its queued
// finish_import is dropped by the QPointer check. Members are destroyed after this body, and child
// widgets only after them in QWidget's destructor. Without the explicit delete, the view would
// outlive gift_list_.
GiftTab::~GiftTab() {
    // A search still going works on its own copy of the text; it only has to end.
    if (import_thread_.joinable()) import_thread_.join();
    // The view's model listens to the list: it goes before the list does.
    delete view_;
}

// Plain text access to the two exhaustive-mode edits, with no GBK conversion.
QString GiftTab::scan_start_text() const { return scan_start_->text(); }
void GiftTab::set_scan_start_text(const QString& text) { scan_start_->setText(text); }
QString GiftTab::scan_count_text() const { return scan_count_->text(); }
void GiftTab::set_scan_count_text(const QString& text) { scan_count_->setText(text); }

// The run's view of the tab: every read and write is carried to the GUI
// thread by the gate and done there, so a change made during a run applies
// from the next shop on. A closed gate (the window is going) reads as the
// options' defaults and writes nothing.
class GiftTabControls final : public gifts::GiftRunControls {
public:
    // Holds references only; the tab owns it through controls_, so it lives no longer than the
    // tab.
    GiftTabControls(GiftTab& tab, GuiGate& gate) : tab_(tab), gate_(gate) {}

    gifts::GiftOptions options() const override {
        // A default-constructed GiftOptions is the fallback the gate returns when it is closed.
        gifts::GiftOptions options = gate_.call<gifts::GiftOptions>(
            [this] { return tab_.options_from_controls(); }, gifts::GiftOptions{});
        // Kept in the settings file only: no box of the tab shows it.
        const gifts::GiftFieldEntry& entry = gifts::field_entry(gifts::GiftField::MaxNoReply);
        // Read on the calling thread, outside the gate and straight from the settings, so this
        // value is filled in even when the gate is closed.
        options.max_no_reply_text =
            tab_.context_.settings.read_value(entry.section, entry.key, entry.fallback);
        return options;
    }
    void set_exhaustive_start_text(const Text& text) override {
        // The text is copied into the closure, so the GUI-thread write does not depend on the
        // caller's object.
        gate_.run([this, text] { tab_.scan_start_->setText(from_gbk(text)); });
    }

private:
    GiftTab& tab_;
    GuiGate& gate_;
};

// Reads widgets, so it must run on the GUI thread, either directly or through the gate. Each
// edit's text is converted to GBK, and the mode is exhaustive only when scan_mode_ is checked.
gifts::GiftOptions GiftTab::options_from_controls() const {
    gifts::GiftOptions o;
    o.mode = scan_mode_->isChecked() ? gifts::GiftMode::Exhaustive : gifts::GiftMode::List;
    o.start_row_chosen = start_row_box_->isChecked();
    o.bean_only = bean_only_->isChecked();
    o.interval_enabled = interval_box_->isChecked();
    o.start_row_text = to_gbk(start_row_->text());
    o.interval_start_text = to_gbk(interval_start_->text());
    o.interval_end_text = to_gbk(interval_end_->text());
    o.exhaustive_start_text = to_gbk(scan_start_->text());
    o.exhaustive_count_text = to_gbk(scan_count_->text());
    return o;
}

// Valid once construction is done, since connect_behaviour makes controls_.
gifts::GiftRunControls& GiftTab::run_controls() { return *controls_; }

namespace {

// How the tab shows each end of a run: the run's message
// (gifts::end_message) in a box, and for an outage also the status line.
struct EndView {
    app::EndKind kind;
    bool message;         // show gifts::end_message in a box titled "提示信息"
    bool network_status;  // the status line says the network failed
};
// An end kind not listed here shows nothing. NotLoggedIn and SessionExpired are listed but show
// neither a message nor a status.
constexpr EndView kEndViews[] = {
    {app::EndKind::Finished, true, false},     {app::EndKind::Stopped, true, false},
    {app::EndKind::NoReply, true, true},       {app::EndKind::LimitReached, true, false},
    {app::EndKind::NothingToDo, true, false},  {app::EndKind::Failed, true, false},
    {app::EndKind::NotLoggedIn, false, false}, {app::EndKind::SessionExpired, false, false},
};

}  // namespace

// Takes the first entry whose kind matches. The status line goes through the gate because it
// touches the window, and show_status is checked because the hook may be unset. The message box
// goes straight to the notifier.
void GiftTab::show_run_end(const app::RunEnd& end) {
    for (const EndView& view : kEndViews) {
        if (view.kind != end.kind) continue;
        if (view.network_status) {
            gate_.run([this] {
                if (hooks_.show_status)
                    hooks_.show_status(Text(login::login_texts::kNetworkFailed));
            });
        }
        if (view.message)
            context_.notifier.message(gifts::end_message(end), Text(gifts::texts::kNoticeTitle));
        return;
    }
}

void GiftTab::connect_behaviour() {
    gifts_ = std::make_unique<gifts::GiftList>(*gift_list_);
    controls_ = std::make_unique<GiftTabControls>(*this, gate_);
    // The pause waits through the task runner in seconds (unit 1), and stop is the runner's stop
    // token.
    run_context_ = std::make_unique<gifts::GiftRunContext>(gifts::GiftRunContext{
        .settings = context_.settings,
        .session = context_.session,
        .store = context_.store,
        .list = *gifts_,
        .controls = *controls_,
        .state = run_state_,
        .notifier = context_.notifier,
        .pause = [this](long long seconds) { context_.tasks.delay(seconds, 1); },
        .stop = context_.tasks.stop_token(),
        .rows = {},
        .observer = context_.run_observer});
    // clicked fires only on user action, not on setChecked, so programmatic changes to the radios
    // leave the visible group as it is. Both handlers pass true only when list mode is checked.
    connect(list_mode_, &QRadioButton::clicked, this,
            [this] { show_mode_controls(list_mode_->isChecked()); });
    connect(scan_mode_, &QRadioButton::clicked, this,
            [this] { show_mode_controls(!scan_mode_->isChecked()); });

    // Focus moves to the edit only when it becomes usable.
    connect(start_row_box_, &QCheckBox::clicked, this, [this](bool on) {
        start_row_->setEnabled(on);
        if (on) start_row_->setFocus();
    });
    connect(interval_box_, &QCheckBox::clicked, this, [this](bool on) {
        interval_start_->setEnabled(on);
        interval_end_->setEnabled(on);
        if (on) interval_start_->setFocus();
    });
    // setChecked does not emit clicked, so this toggle runs none of the box's clicked handlers.
    connect(bean_only_caption_, &ClickableLabel::left_pressed, this,
            [this] { bean_only_->setChecked(!bean_only_->isChecked()); });

    // The validators let typing finish first: each edit restarts the wait,
    // so one burst of typing gives at most one check and one message.
    start_row_check_ = make_check_timer(this, [this] { validate_start_row(); });
    interval_end_check_ = make_check_timer(this, [this] { validate_interval_end(); });
    // qOverload<> picks QTimer::start() with no argument, so every text change, typed or set in
    // code, restarts the wait at the current interval.
    connect(start_row_, &QLineEdit::textChanged, start_row_check_, qOverload<>(&QTimer::start));
    connect(interval_end_, &QLineEdit::textChanged, interval_end_check_,
            qOverload<>(&QTimer::start));

    connect(clipboard_button_, &QPushButton::clicked, this, &GiftTab::import_clipboard);
    connect(file_button_, &QPushButton::clicked, this, &GiftTab::import_file);
    connect(packaged_button_, &QPushButton::clicked, this, &GiftTab::import_packaged);
    connect(clear_list_button_, &QPushButton::clicked, this, &GiftTab::clear_list);
    connect(clear_records_button_, &QPushButton::clicked, this, &GiftTab::clear_records);

    // The count of the packaged list in use: the built-in one, or a newer
    // list beside the settings file.
    packaged_count_->setText(from_gbk(gifts::packaged_count_caption(
        gifts::packaged_record_count(gifts::packaged_shop_list(context_.settings.path())))));

    // ended is added to the plan so that every run end goes through show_run_end; the TaskButton
    // is built around start_ and is owned by the tab.
    app::TaskPlan plan = gifts::gift_task_plan(*run_context_);
    plan.ended = [this](const app::RunEnd& end) { show_run_end(end); };
    start_button_ = new TaskButton(start_, context_, hooks_, std::move(plan), this);
}

// Sets the same wait for both validators.
void GiftTab::set_typing_pause(std::chrono::milliseconds pause) {
    start_row_check_->setInterval(pause);
    interval_end_check_->setInterval(pause);
}

// Checks against the list's current row count, and reports only whether this one problem is among
// those that validate returns.
bool GiftTab::has_problem(gifts::GiftProblem problem) const {
    gifts::GiftOptions options = options_from_controls();
    // Each box is checked on its own edit, whatever the check boxes say.
    options.start_row_chosen = options.interval_enabled = true;
    for (const gifts::GiftProblem p : options.validate(gift_list_->row_count()))
        if (p == problem) return true;
    return false;
}

void GiftTab::validate_start_row() {
    // Read first so the correction uses the same count: with 50 rows and 80 typed, the box is
    // shown and the edit becomes 50.
    const int rows = gift_list_->row_count();
    if (!has_problem(gifts::GiftProblem::StartRowTooLarge)) return;
    context_.notifier.message(Text(gifts::problem_message(gifts::GiftProblem::StartRowTooLarge)),
                              Text(gifts::texts::kNoticeTitle));
    // The correction is an edit too; it passes the check, so no second box.
    start_row_->setText(QString::number(rows));
    // setText above restarted the timer through textChanged; stopping it here drops that extra
    // check.
    start_row_check_->stop();
}

void GiftTab::validate_interval_end() {
    if (!has_problem(gifts::GiftProblem::IntervalEndTooSmall)) return;
    context_.notifier.message(Text(gifts::problem_message(gifts::GiftProblem::IntervalEndTooSmall)),
                              Text(gifts::texts::kNoticeTitle));
    // The end is set to the start's text: with start 10 and end 5, the end becomes 10.
    interval_end_->setText(interval_start_->text());
    interval_end_check_->stop();
}

void GiftTab::import_clipboard() {
    // The guard covers calls that do not come through the disabled buttons.
    if (importing_) return;
    // The clipboard is read here on the GUI thread; only the GBK conversion moves to the worker.
    QString text = QApplication::clipboard()->text();
    import_text_off_thread(gifts::ImportSource::Clipboard,
                           [text = std::move(text)] { return to_gbk(text); });
}

void GiftTab::import_file() {
    if (importing_) return;
    // The filter's label comes from the GBK texts with the patterns appended; the dialog hides the
    // patterns and shows the label alone.
    const QString name = FileDialog::open_file_name(
        this, QString(),
        from_gbk(gifts::texts::kTextFileFilter) + QStringLiteral(" (*.txt *.TXT)"));
    // An empty name means a cancelled dialog, and nothing is imported.
    if (name.isEmpty()) return;
    // The path is passed as the UTF-8 bytes from toStdString, and the file is read on the worker
    // thread.
    import_text_off_thread(gifts::ImportSource::File,
                           [path = name.toStdString()] { return gifts::read_text_file(path); });
}

void GiftTab::import_text_off_thread(gifts::ImportSource source, std::function<Text()> load) {
    if (import_thread_.joinable()) import_thread_.join();  // the last one has reported already
    set_importing(true);
    // The host is read on the GUI thread and copied in, so the worker touches no member of the
    // tab.
    const Text mall_host = context_.settings.endpoint(settings::Role::JD_MALL);
    // Becomes null if the tab is deleted before the result arrives.
    QPointer<GiftTab> tab(this);
    // Reading, converting and searching a large text takes seconds: done
    // here, the window keeps answering, and the list is filled in one batch.
    import_thread_ = std::thread([tab, source, mall_host, load = std::move(load)] {
        // A shared_ptr lets the queued closure be copied without copying the found links.
        auto found = std::make_shared<gifts::FoundLinks>(gifts::find_gift_links(mall_host, load()));
        // Queued on qApp, the closure runs in the GUI thread's event loop, and the tab is checked
        // there.
        QMetaObject::invokeMethod(
            qApp,
            [tab, source, found] {
                if (tab) tab->finish_import(source, *found);
            },
            Qt::QueuedConnection);
    });
}

// Clears the import state first, then applies the links together with run_state_.
void GiftTab::finish_import(gifts::ImportSource source, const gifts::FoundLinks& found) {
    set_importing(false);
    gifts::apply_gift_links(*gifts_, run_state_, source, found, context_.notifier);
}

// clear_records_button_ is not among the buttons below and stays enabled, since clearing records
// does not touch the list.
void GiftTab::set_importing(bool on) {
    importing_ = on;
    // Every button that changes the list waits for the import: pressed in
    // between, its change would come before the import's and be undone by it.
    for (QPushButton* b : {clipboard_button_, file_button_, packaged_button_, clear_list_button_})
        b->setEnabled(!on);
}

void GiftTab::import_packaged() {
    if (importing_) return;
    // Runs on the GUI thread, unlike the other imports, and is refused while one of those is still
    // searching.
    gifts::import_packaged_list(*gifts_, gifts::packaged_shop_list(context_.settings.path()),
                                context_.notifier);
}

void GiftTab::clear_list() {
    if (importing_) return;
    gifts::clear_gift_list(*gifts_, run_state_);
}

void GiftTab::clear_records() {
    // Records are cleared only when open_account_store succeeds for the current session.
    if (app::open_account_store(context_.session, context_.store)) context_.store.clear_records();
}

void GiftTab::show_mode_controls(bool list_mode) {
    // true shows the list group and hides the exhaustive one; false does the reverse.
    for (QWidget* w : list_mode_widgets_) w->setVisible(list_mode);
    for (QWidget* w : scan_mode_widgets_) w->setVisible(!list_mode);
}

}  // namespace beanpod::gui
