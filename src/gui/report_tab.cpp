#include "report_tab.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "controls.h"
#include "gbk_text.h"
#include "list_view.h"
#include "task_button.h"

#include <QEvent>

namespace beanpod::gui {

// The search's view of the tab: every read and write is carried to the GUI
// thread by the gate. A closed gate (the window is going) reads an empty
// keyword and writes nothing.
class ReportTabControls final : public reports::ReportSearchControls {
public:
    ReportTabControls(ReportTab& tab, GuiGate& gate) : tab_(tab), gate_(gate) {}

    Text keyword_text() const override {
        return gate_.call<Text>([this] { return to_gbk(tab_.keyword_->text()); });
    }
    void set_progress_text(const Text& text) override { set_label(tab_.progress_, text); }
    void set_hits_text(const Text& text) override { set_label(tab_.hits_, text); }

private:
    void set_label(QLabel* label, const Text& text) {
        gate_.run([label, text] { label->setText(from_gbk(text)); });
    }

    ReportTab& tab_;
    GuiGate& gate_;
};

std::vector<app::ListColumn> ReportTab::report_columns() {
    return {{to_gbk(QStringLiteral("ID")), 40},
            {to_gbk(QStringLiteral("商品名称")), 348},
            {to_gbk(QStringLiteral("发布时间")), 118},
            {to_gbk(QStringLiteral("报告链接")), 0},
            {to_gbk(QStringLiteral("商品链接")), 0}};
}

QString ReportTab::keyword_placeholder() { return QStringLiteral("输入搜索关键词"); }

ReportTab::ReportTab(app::AppContext& context, SessionHooks& hooks, GuiGate& gate, QWidget* parent)
    : QWidget(parent),
      context_(context),
      hooks_(hooks),
      gate_(gate),
      report_list_(std::make_unique<app::ListTable>(report_columns())) {
    view_ = new ListView(*report_list_, false, this);
    view_->setObjectName(QStringLiteral("超级列表框_试用报告"));
    view_->setGeometry(on_page(0, 22, 529, 522));

    make_label(this, QStringLiteral("标签_服务器试用报告数量"), QStringLiteral("总报告数：78203条"),
               on_page(535, 210, 161, 16));
    progress_ = make_label(this, QStringLiteral("标签_试用报告下载进度"),
                           QStringLiteral("获取进度：0/0页"), on_page(535, 232, 161, 16));
    hits_ = make_label(this, QStringLiteral("标签_试用相关条数"), QStringLiteral("相关条数：0条"),
                       on_page(535, 254, 161, 16));
    // The keyword box's initial text is a real text (the focus handlers empty
    // and refill it), not a Qt placeholder.
    keyword_ = make_edit(this, QStringLiteral("编辑框_报告采集关键词"), keyword_placeholder(),
                         on_page(535, 280, 160, 22));
    keyword_->installEventFilter(this);
    start_ = make_button(this, QStringLiteral("按钮_获取试用报告"), QStringLiteral("开始采集"),
                         on_page(535, 308, 160, 26));
    auto* note = make_label(this, QStringLiteral("标签32"), QString(), on_page(535, 346, 161, 100));
    note->setText(QStringLiteral("使用说明：\r\n\r\n输入关键词后进行采集，\r\n采集完成后右键点击商"
                                 "品\r\n名称选择->查看试用详情\r\n即可")
                      .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("试用报告菜单"));
    for (const char16_t* item : {u"查看试用报告", u"查看相关商品", u"清空报告列表"})
        menu_->addAction(QString::fromUtf16(item))->setObjectName(QString::fromUtf16(item));
    const QList<QAction*> commands = menu_->actions();
    connect(commands[0], &QAction::triggered, this, &ReportTab::open_report);
    connect(commands[1], &QAction::triggered, this, &ReportTab::open_product);
    connect(commands[2], &QAction::triggered, this, &ReportTab::clear_reports);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &ReportTab::list_right_clicked);
    // A command chosen from the menu runs before this; a menu closed without
    // one leaves no row behind either.
    connect(
        menu_, &QMenu::aboutToHide, this, [this] { menu_row_ = -1; }, Qt::QueuedConnection);

    controls_ = std::make_unique<ReportTabControls>(*this, gate_);
    run_context_ = std::make_unique<reports::ReportSearchContext>(reports::ReportSearchContext{
        context_.settings, context_.session, *report_list_, *controls_, context_.run_observer});
    // The search's end is told in a message box; the task thread waits for it.
    auto ended = [&notifier = context_.notifier](const app::RunEnd& end) {
        const reports::EndMessage message = reports::end_message(end);
        notifier.message(message.text, message.title);
    };
    start_button_ = new TaskButton(start_, context_, hooks_,
                                   reports::report_task_plan(*run_context_, ended), this);
    // Enter in the keyword box starts a search, as the button does; it never
    // stops one that is running, which a stray second Enter would otherwise do.
    connect(keyword_, &QLineEdit::returnPressed, this, [this] {
        if (!start_button_->rule().running()) start_button_->press();
    });
}

reports::ReportSearchControls& ReportTab::run_controls() { return *controls_; }

bool ReportTab::eventFilter(QObject* watched, QEvent* event) {
    // The keyword box's initial text works as a placeholder: focus empties
    // it, and an empty box gets it back when the focus leaves.
    if (watched == keyword_) {
        if (event->type() == QEvent::FocusIn && keyword_->text() == keyword_placeholder())
            keyword_->clear();
        else if (event->type() == QEvent::FocusOut && keyword_->text().isEmpty())
            keyword_->setText(keyword_placeholder());
    }
    return QWidget::eventFilter(watched, event);
}

void ReportTab::list_right_clicked(const QPoint& pos) {
    const int row = view_->current_row();
    if (row < 0) return;
    // A running search makes each new row the current one while the menu is
    // open: its commands act on the row clicked.
    menu_row_ = row;
    menu_->popup(view_->viewport()->mapToGlobal(pos));
}

void ReportTab::open_column(int column) {
    const int row = menu_row_ >= 0 ? menu_row_ : view_->current_row();
    if (row < 0) return;
    const Text url = report_list_->cell(row, column);
    if (!url.empty()) context_.notifier.open_url(url);
}

void ReportTab::open_report() { open_column(reports::ReportColumns::ReportLink); }
void ReportTab::open_product() { open_column(reports::ReportColumns::ItemLink); }
void ReportTab::clear_reports() { report_list_->clear(); }

ReportTab::~ReportTab() {
    // The view's model listens to the list: it goes before the list does.
    delete view_;
}

}  // namespace beanpod::gui
