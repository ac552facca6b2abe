#include "gift_tab.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <QApplication>
#include <QClipboard>

#include "clickable_label.h"
#include "controls.h"
#include "delay_pumping.h"
#include "file_dialog.h"
#include "gbk_text.h"
#include "gifts/gift_texts.h"
#include "gifts/packaged_shop_list.h"
#include "gifts/read_text_file.h"
#include "gifts/shop_import.h"
#include "list_view.h"
#include "task_button.h"
#include "text/text.h"

namespace beanpod::gui {
namespace {

// Controls shown in list mode and hidden in exhaustive mode, and the reverse.
const char* const kListModeControls[] = {
    "标签5",         "标签6",
    "标签8",         "标签9",
    "标签33",        "按钮_导入本地封装数据",
    "标签_封装数据", "按钮_剪辑板导入",
    "按钮_文件导入", "选择框_指定领取初始ID",
    "编辑框_初始ID", "按钮_清空本地记录",
    "标签2",
};
const char* const kExhaustiveControls[] = {
    "标签_穷举次数", "标签_穷举开始ID", "标签_穷举功能说明", "编辑框_穷举数量", "编辑框_穷举开始ID",
};

}  // namespace

std::vector<app::ListColumn> GiftTab::gift_columns() {
    return {{to_gbk(QStringLiteral("ID")), 40},
            {to_gbk(QStringLiteral("店铺ID")), 80},
            {to_gbk(QStringLiteral("礼包内容")), 150},
            {to_gbk(QStringLiteral("状态")), 100},
            {to_gbk(QStringLiteral("时间")), 158}};
}

GiftTab::GiftTab(app::AppContext& context, SessionHooks& hooks, GuiGate& gate, QWidget* parent)
    : QWidget(parent),
      context_(context),
      hooks_(hooks),
      gate_(gate),
      gift_list_(std::make_unique<app::ListTable>(gift_columns())) {
    view_ = new ListView(*gift_list_, false, this);
    view_->setObjectName(QStringLiteral("超级列表框_京豆"));
    view_->setGeometry(on_page(0, 22, 529, 522));

    // List mode: the packaged list, the other imports, the other settings.
    make_label(this, QStringLiteral("标签5"), QStringLiteral("软件内封装数据"),
               on_page(535, 232, 161, 16));
    make_rule(this, QStringLiteral("标签6"), on_page(535, 240, 161, 14));
    make_label(this, QStringLiteral("标签_封装数据"), QStringLiteral("本版共封装1842条京豆店铺"),
               on_page(535, 256, 161, 16));
    make_label(this, QStringLiteral("标签_封装数据1"), QStringLiteral("数据不定期更新 请注意论坛"),
               on_page(535, 274, 161, 16));
    make_button(this, QStringLiteral("按钮_导入本地封装数据"), QStringLiteral("导入软件封装数据"),
                on_page(535, 293, 160, 24));
    make_label(this, QStringLiteral("标签8"), QStringLiteral("其它方式"),
               on_page(535, 322, 161, 16));
    make_rule(this, QStringLiteral("标签9"), on_page(535, 330, 161, 14));
    make_button(this, QStringLiteral("按钮_剪辑板导入"), QStringLiteral("剪辑板导入"),
                on_page(535, 347, 78, 24));
    make_button(this, QStringLiteral("按钮_文件导入"), QStringLiteral("从文件导入"),
                on_page(617, 347, 78, 24));
    make_button(this, QStringLiteral("按钮_清空列表"), QStringLiteral("清空列表"),
                on_page(535, 375, 56, 24));
    make_button(this, QStringLiteral("按钮_清空本地记录"), QStringLiteral("清空本地领取记录"),
                on_page(593, 375, 103, 24));
    make_label(this, QStringLiteral("标签2"), QStringLiteral("其它设置"),
               on_page(535, 404, 161, 16));
    make_rule(this, QStringLiteral("标签33"), on_page(535, 412, 161, 14));
    make_check(this, QStringLiteral("选择框_指定领取初始ID"), QStringLiteral("指定初始领取ID"),
               on_page(535, 429, 112, 20));
    auto* start_row = make_edit(this, QStringLiteral("编辑框_初始ID"), QStringLiteral("1"),
                                on_page(649, 429, 46, 20));
    start_row->setEnabled(false);

    // Exhaustive mode, in the place of the imports.
    make_label(this, QStringLiteral("标签_穷举开始ID"), QStringLiteral("起始店铺ID："),
               on_page(535, 297, 78, 16));
    make_edit(this, QStringLiteral("编辑框_穷举开始ID"), QString(), on_page(615, 295, 80, 20));
    make_label(this, QStringLiteral("标签_穷举次数"), QStringLiteral("穷 举 次 数："),
               on_page(535, 323, 78, 16));
    make_edit(this, QStringLiteral("编辑框_穷举数量"), QString(), on_page(615, 321, 80, 20));
    auto* exhaustive_note = make_label(
        this, QStringLiteral("标签_穷举功能说明"),
        QStringLiteral("从起始店铺ID开始依次尝试，\n找到的礼包会自动上传到服务器，\n供大家领取"),
        on_page(535, 347, 161, 52));
    exhaustive_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Both modes: the gift-run options, the mode and the start button.
    make_check(this, QStringLiteral("选择框_不领取无京豆礼包"), QString(),
               on_page(535, 453, 18, 20), true);
    make_link_label(this, QStringLiteral("标签12"), QStringLiteral("只领取包含京豆的礼包"),
                    on_page(555, 455, 140, 16))
        ->setStyleSheet(QString());
    make_check(this, QStringLiteral("选择框_启用关注领取间隔"), QStringLiteral("领取间隔"),
               on_page(535, 477, 74, 20));
    auto* pause_low = make_edit(this, QStringLiteral("编辑框_关注领取间隔起始"),
                                QStringLiteral("1"), on_page(611, 477, 32, 20));
    make_label(this, QString(), QStringLiteral("-"), on_page(646, 479, 8, 16));
    auto* pause_high = make_edit(this, QStringLiteral("编辑框_关注领取间隔结束"),
                                 QStringLiteral("5"), on_page(655, 477, 32, 20));
    make_label(this, QString(), QStringLiteral("秒"), on_page(689, 479, 12, 16));
    pause_low->setEnabled(false);
    pause_high->setEnabled(false);
    make_radio(this, QStringLiteral("单选框_列表模式"), QStringLiteral("列表模式"),
               on_page(535, 500, 78, 20), true);
    make_radio(this, QStringLiteral("单选框_穷举模式"), QStringLiteral("穷举模式"),
               on_page(617, 500, 78, 20));
    make_button(this, QStringLiteral("按钮_开始领取"), QStringLiteral("开始领取"),
                on_page(535, 522, 160, 26));

    show_mode_controls(true);
    connect_behaviour();
}

GiftTab::~GiftTab() {
    // The view's model listens to the list: it goes before the list does.
    delete view_;
}

// The run's view of the tab: every read and write is carried to the GUI
// thread by the gate and done there, so a change made during a run applies
// from the next shop on. A closed gate (the window is going) reads as the
// controls' initial values and writes nothing.
class GiftTabControls final : public gifts::GiftRunControls {
public:
    GiftTabControls(GiftTab& tab, GuiGate& gate) : tab_(tab), gate_(gate) {}

    gifts::GiftMode mode() const override {
        const bool exhaustive = gate_.call<bool>([this] { return checked("单选框_穷举模式"); });
        return exhaustive ? gifts::GiftMode::Exhaustive : gifts::GiftMode::List;
    }
    bool start_row_chosen() const override { return read_check("选择框_指定领取初始ID", false); }
    Text start_row_text() const override { return read_edit("编辑框_初始ID", "1"); }
    bool bean_only() const override { return read_check("选择框_不领取无京豆礼包", true); }
    bool interval_enabled() const override { return read_check("选择框_启用关注领取间隔", false); }
    Text interval_start_text() const override { return read_edit("编辑框_关注领取间隔起始", "1"); }
    Text interval_end_text() const override { return read_edit("编辑框_关注领取间隔结束", "5"); }
    Text exhaustive_start_text() const override { return read_edit("编辑框_穷举开始ID", ""); }
    Text exhaustive_count_text() const override { return read_edit("编辑框_穷举数量", ""); }
    Text button_caption() const override {
        return gate_.call<Text>([this] {
            auto* button = tab_.findChild<QPushButton*>(QStringLiteral("按钮_开始领取"));
            return button ? to_gbk(button->text()) : Text();
        });
    }
    void set_exhaustive_start_text(const Text& text) override {
        gate_.run([this, text] {
            if (auto* edit = tab_.findChild<QLineEdit*>(QStringLiteral("编辑框_穷举开始ID")))
                edit->setText(from_gbk(text));
        });
    }
    void set_button_caption(const Text& text) override {
        gate_.run([this, text] {
            if (auto* button = tab_.findChild<QPushButton*>(QStringLiteral("按钮_开始领取")))
                button->setText(from_gbk(text));
        });
    }

private:
    bool checked(const char* name) const {
        auto* box = tab_.findChild<QAbstractButton*>(QString::fromUtf8(name));
        return box && box->isChecked();
    }
    bool read_check(const char* name, bool initial) const {
        return gate_.call<bool>([this, name] { return checked(name); }, initial);
    }
    Text read_edit(const char* name, const char* initial) const {
        return gate_.call<Text>(
            [this, name] {
                auto* edit = tab_.findChild<QLineEdit*>(QString::fromUtf8(name));
                return edit ? to_gbk(edit->text()) : Text();
            },
            Text(initial));
    }

    GiftTab& tab_;
    GuiGate& gate_;
};

gifts::GiftRunControls& GiftTab::run_controls() { return *controls_; }

void GiftTab::connect_behaviour() {
    gifts_ = std::make_unique<gifts::GiftList>(*gift_list_);
    controls_ = std::make_unique<GiftTabControls>(*this, gate_);
    run_context_ = std::make_unique<gifts::GiftRunContext>(gifts::GiftRunContext{
        context_.settings, context_.session, context_.store, *gifts_, *controls_, run_state_,
        context_.notifier, [this](long long seconds) { context_.tasks.delay(seconds, 1); }});

    auto* list_mode = findChild<QRadioButton*>(QStringLiteral("单选框_列表模式"));
    auto* exhaustive_mode = findChild<QRadioButton*>(QStringLiteral("单选框_穷举模式"));
    connect(list_mode, &QRadioButton::clicked, this,
            [this, list_mode] { show_mode_controls(list_mode->isChecked()); });
    connect(exhaustive_mode, &QRadioButton::clicked, this,
            [this, exhaustive_mode] { show_mode_controls(!exhaustive_mode->isChecked()); });

    auto* start_row_box = findChild<QCheckBox*>(QStringLiteral("选择框_指定领取初始ID"));
    auto* start_row = findChild<QLineEdit*>(QStringLiteral("编辑框_初始ID"));
    connect(start_row_box, &QCheckBox::clicked, this, [start_row](bool on) {
        start_row->setEnabled(on);
        if (on) start_row->setFocus();
    });
    auto* interval_box = findChild<QCheckBox*>(QStringLiteral("选择框_启用关注领取间隔"));
    auto* interval_start = findChild<QLineEdit*>(QStringLiteral("编辑框_关注领取间隔起始"));
    auto* interval_end = findChild<QLineEdit*>(QStringLiteral("编辑框_关注领取间隔结束"));
    connect(interval_box, &QCheckBox::clicked, this, [interval_start, interval_end](bool on) {
        interval_start->setEnabled(on);
        interval_end->setEnabled(on);
        if (on) interval_start->setFocus();
    });
    auto* bean_only = findChild<QCheckBox*>(QStringLiteral("选择框_不领取无京豆礼包"));
    connect(findChild<ClickableLabel*>(QStringLiteral("标签12")), &ClickableLabel::left_pressed,
            this, [bean_only] { bean_only->setChecked(!bean_only->isChecked()); });

    // The validators wait a second so that typing can finish first.
    connect(start_row, &QLineEdit::textChanged, this,
            [this] { after_delay(this, 1, 1, [this] { validate_start_row(); }); });
    connect(interval_end, &QLineEdit::textChanged, this,
            [this] { after_delay(this, 1, 1, [this] { validate_interval_end(); }); });

    connect(findChild<QPushButton*>(QStringLiteral("按钮_剪辑板导入")), &QPushButton::clicked, this,
            &GiftTab::import_clipboard);
    connect(findChild<QPushButton*>(QStringLiteral("按钮_文件导入")), &QPushButton::clicked, this,
            &GiftTab::import_file);
    connect(findChild<QPushButton*>(QStringLiteral("按钮_导入本地封装数据")), &QPushButton::clicked,
            this, &GiftTab::import_packaged);
    connect(findChild<QPushButton*>(QStringLiteral("按钮_清空列表")), &QPushButton::clicked, this,
            &GiftTab::clear_list);
    connect(findChild<QPushButton*>(QStringLiteral("按钮_清空本地记录")), &QPushButton::clicked,
            this, &GiftTab::clear_records);

    // The count of the packaged list in use: the built-in one, or a newer
    // list beside the settings file.
    findChild<QLabel*>(QStringLiteral("标签_封装数据"))
        ->setText(from_gbk(gifts::packaged_count_caption(
            gifts::packaged_record_count(gifts::packaged_shop_list(context_.settings.path())))));

    start_button_ = new TaskButton(findChild<QPushButton*>(QStringLiteral("按钮_开始领取")),
                                   context_, hooks_, gifts::gift_task_spec(*run_context_), this);
}

void GiftTab::validate_start_row() {
    auto* edit = findChild<QLineEdit*>(QStringLiteral("编辑框_初始ID"));
    const int rows = gift_list_->row_count();
    if (text::leading_integer(to_gbk(edit->text())) <= rows) return;
    context_.notifier.message(Text(gifts::texts::kStartRowTooLarge),
                              Text(gifts::texts::kNoticeTitle));
    edit->setText(QString::number(rows));
}

void GiftTab::validate_interval_end() {
    auto* start = findChild<QLineEdit*>(QStringLiteral("编辑框_关注领取间隔起始"));
    auto* end = findChild<QLineEdit*>(QStringLiteral("编辑框_关注领取间隔结束"));
    if (text::leading_integer(to_gbk(end->text())) >= text::leading_integer(to_gbk(start->text())))
        return;
    context_.notifier.message(Text(gifts::texts::kIntervalEndTooSmall),
                              Text(gifts::texts::kNoticeTitle));
    end->setText(start->text());
}

void GiftTab::import_clipboard() {
    const Text text = to_gbk(QApplication::clipboard()->text());
    gifts::import_gift_text(*gifts_, run_state_, context_.settings.endpoint(app::Role::JD_MALL),
                            gifts::ImportSource::Clipboard, text, context_.notifier);
}

void GiftTab::import_file() {
    const QString name = FileDialog::open_file_name(
        this, QString(),
        from_gbk(gifts::texts::kTextFileFilter) + QStringLiteral(" (*.txt *.TXT)"));
    if (name.isEmpty()) return;
    const Text text = gifts::read_text_file(name.toStdString());
    gifts::import_gift_text(*gifts_, run_state_, context_.settings.endpoint(app::Role::JD_MALL),
                            gifts::ImportSource::File, text, context_.notifier);
}

void GiftTab::import_packaged() {
    gifts::import_packaged_list(*gifts_, gifts::packaged_shop_list(context_.settings.path()),
                                context_.notifier);
}

void GiftTab::clear_list() { gifts::clear_gift_list(*gifts_, run_state_); }

void GiftTab::clear_records() {
    if (context_.session.store_open) context_.store.clear_records();
}

void GiftTab::show_mode_controls(bool list_mode) {
    for (const char* name : kListModeControls)
        if (auto* w = findChild<QWidget*>(QString::fromUtf8(name))) w->setVisible(list_mode);
    for (const char* name : kExhaustiveControls)
        if (auto* w = findChild<QWidget*>(QString::fromUtf8(name))) w->setVisible(!list_mode);
}

}  // namespace beanpod::gui
