/*
 * Builds the trial tab: a list view over a ListTable wrapped by trials::TrialList, the category
 * and trial-type filters, the price range, the application options, a thumbnail box and a
 * five-command context menu. The collect and apply TaskButtons share one TrialRunContext. Task
 * threads reach the widgets only through TrialTabControls, which sends every read and write
 * through the GuiGate. Two worker QThreads, one fetching thumbnails and one applying for a single
 * row, are held by pointer, and null means idle. The destructor joins both workers before it
 * deletes the view and then the list.
 */
#include "trial_tab.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <memory>

#include "app/picture.h"
#include "clickable_label.h"
#include "controls.h"
#include "delay_pumping.h"
#include "gbk_text.h"
#include "list_view.h"
#include "picture_view.h"
#include "task_button.h"
#include "trials/trial_texts.h"
#include "trials/trial_vocabulary.h"
#include "web/encodings.h"

namespace beanpod::gui {
namespace {

// The index is used without a check, so callers pass 0 to kCategoryCount - 1.
QString category_caption(int index) {
    return from_gbk(trials::kCategories[static_cast<std::size_t>(index)].name);
}

QString category_box_name(int index) {
    return QStringLiteral("选择框_试用_") + category_caption(index);
}

// Hands the runs' reports to whatever watches the context's runs at the
// time (the ledger may be attached after the tab is made).
class ContextObserver final : public app::RunObserver {
public:
    // run_observer is read on every call, not kept at construction; when it is null at that
    // moment, the report is dropped.
    explicit ContextObserver(app::AppContext& context) : context_(context) {}
    void run_started(app::Job job) override {
        if (context_.run_observer) context_.run_observer->run_started(job);
    }
    void row(const app::RowTally& tally) override {
        if (context_.run_observer) context_.run_observer->row(tally);
    }
    void run_ended(app::Job job, const app::RunEnd& end) override {
        if (context_.run_observer) context_.run_observer->run_ended(job, end);
    }

private:
    app::AppContext& context_;
};

// Values put into addresses the browser opens: digits pass as they are.
Text address_value(const Text& value) { return web::url_encode(value, true); }

}  // namespace

// The table takes TrialList's columns, so indices such as ImageColumn and SkuColumn match the
// table.
std::vector<app::ListColumn> TrialTab::trial_columns() { return trials::TrialList::columns(); }

TrialTab::TrialTab(app::AppContext& context, SessionHooks& hooks, GuiGate& gate, QWidget* parent)
    : QWidget(parent),
      context_(context),
      hooks_(hooks),
      gate_(gate),
      trial_list_(std::make_unique<app::ListTable>(trial_columns())) {
    view_ = new ListView(*trial_list_, true, this);
    view_->setObjectName(QStringLiteral("超级列表框_试用"));
    view_->setGeometry(on_page(0, 22, 529, 522));

    // Categories: "全部分类" with the trial type beside it, then two columns of six.
    all_categories_ = make_check(this, QStringLiteral("选择框_试用_试用全部"),
                                 QStringLiteral("全部分类"), on_page(535, 203, 80, 18));
    // Each item carries its type number as item data; trial_type() reads that data, not the item's
    // index.
    trial_type_ = new QComboBox(this);
    trial_type_->setObjectName(QStringLiteral("组合框_试用类型"));
    trial_type_->setGeometry(on_page(617, 202, 78, 20));
    for (const trials::TrialType& type : trials::kTrialTypes)
        trial_type_->addItem(from_gbk(type.name), type.number);
    trial_type_->setCurrentIndex(0);
    // Two columns of boxes: i % 2 picks the column and i / 2 the row. For example, i = 5 lands at
    // x 535 + 82 = 617, y 224 + 2 × 18 = 260.
    for (int i = 0; i < trials::kCategoryCount; ++i) {
        category_boxes_[static_cast<std::size_t>(i)] =
            make_check(this, category_box_name(i), category_caption(i),
                       on_page(535 + (i % 2) * 82, 224 + (i / 2) * 18, 80, 18));
    }

    // Prices: off at start, and with them the price range.
    show_prices_ = make_check(this, QStringLiteral("选择框_是否显示试用商品价格"),
                              QStringLiteral("是否显示商品价格"), on_page(535, 333, 160, 18));
    auto* slow = make_label(this, QString(), QStringLiteral("勾选后会减缓加载速度"),
                            on_page(552, 351, 143, 16));
    QPalette grey = slow->palette();
    grey.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    slow->setPalette(grey);
    make_label(this, QString(), QStringLiteral("价格："), on_page(535, 371, 36, 16));
    lowest_price_ = make_edit(this, QStringLiteral("编辑框_试用价格最低"), QString(),
                              on_page(571, 369, 50, 20));
    make_label(this, QString(), QStringLiteral("-"), on_page(624, 371, 8, 16));
    highest_price_ = make_edit(this, QStringLiteral("编辑框_试用价格最高"), QString(),
                               on_page(633, 369, 50, 20));
    make_label(this, QString(), QStringLiteral("元"), on_page(685, 371, 12, 16));
    // The price range stays disabled until "是否显示商品价格" is clicked on.
    lowest_price_->setEnabled(false);
    highest_price_->setEnabled(false);
    collect_ = make_button(this, QStringLiteral("按钮_开始获取试用商品"),
                           QStringLiteral("开始获取"), on_page(535, 393, 160, 24));

    // Thumbnail of the current row, the trial centre's links and the application options.
    thumbnail_ =
        make_picture_box(this, QStringLiteral("图片框_试用缩略图"), on_page(535, 421, 76, 76));
    thumbnail_->setFrameShape(QFrame::Box);
    QPalette frame = thumbnail_->palette();  // the box's line
    frame.setColor(QPalette::WindowText, QColor(0xc0, 0xc0, 0xc0));
    thumbnail_->setPalette(frame);
    trial_centre_ = make_link_label(this, QStringLiteral("标签30"), QStringLiteral("京东试用中心"),
                                    on_page(617, 423, 78, 16));
    my_trials_ = make_link_label(this, QStringLiteral("标签29"), QStringLiteral("我申请的试用"),
                                 on_page(617, 443, 78, 16));
    random_interval_ = make_check(this, QStringLiteral("选择框_随机试用间隔"),
                                  QStringLiteral("随机间隔"), on_page(617, 463, 78, 18));
    // Today's applications of the logged-in account: successful / all.
    count_label_ = make_label(this, QStringLiteral("标签_今日申请"), QStringLiteral("今日 0/0"),
                              on_page(617, 482, 80, 16));
    make_label(this, QString(), QStringLiteral("申请间隔："), on_page(535, 503, 60, 16));
    // The initial delay is taken from a default ApplyOptions, so the box and the options start
    // with the same value.
    delay_ =
        make_edit(this, QStringLiteral("编辑框_试用申请延迟"),
                  QString::number(trials::ApplyOptions{}.delay_seconds), on_page(595, 501, 34, 20));
    make_label(this, QString(), QStringLiteral("秒"), on_page(631, 503, 14, 16));
    select_all_ = make_button(this, QStringLiteral("按钮_试用全选"), QStringLiteral("全选"),
                              on_page(649, 499, 46, 24));
    apply_ = make_button(this, QStringLiteral("按钮_开始申请试用"), QStringLiteral("开始申请"),
                         on_page(535, 525, 160, 24));

    // The menu's item order matters: connect_behaviour connects actions[0] to actions[4] by
    // position.
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("试用商品列表菜单"));
    for (const char16_t* item :
         {u"申请该商品", u"删除该商品", u"清空列表", u"打开试用详情页", u"打开商品详情页"})
        menu_->addAction(QString::fromUtf16(item))->setObjectName(QString::fromUtf16(item));

    // This comes last because it uses every widget made above.
    connect_behaviour();
}

// Disconnecting from this keeps the finished slots, which delete the worker and clear its pointer,
// from running during destruction; wait blocks until the worker has returned.
TrialTab::~TrialTab() {
    // Workers write into the list and the records: they end first.
    for (QThread* worker : {thumbnail_worker_, apply_worker_}) {
        if (!worker) continue;
        worker->disconnect(this);
        worker->wait();
        delete worker;
    }
    // The view's model listens to the list: it goes before the list does.
    delete view_;
}

// A null worker counts as ended. When the thumbnail worker misses the deadline, the apply worker
// is not waited for at all.
bool TrialTab::workers_end_by(QDeadlineTimer deadline) const {
    return (!thumbnail_worker_ || thumbnail_worker_->wait(deadline)) &&
           (!apply_worker_ || apply_worker_->wait(deadline));
}

// The runs' view of the tab: every read and write is carried to the GUI
// thread by the gate and done there, so a change made during a run applies
// from the next trial on. A closed gate (the window is going) reads as the
// controls' initial values and writes nothing.
class TrialTabControls final : public trials::TrialRunControls {
public:
    TrialTabControls(TrialTab& tab, GuiGate& gate) : tab_(tab), gate_(gate) {}

    bool all_categories() const override { return read_check(tab_.all_categories_); }
    // All the boxes are read in one gate call, so a run gets one consistent set of checks.
    trials::CategoryChecks category_checks() const override {
        return gate_.call<trials::CategoryChecks>([this] {
            trials::CategoryChecks checks{};
            for (std::size_t i = 0; i < checks.size(); ++i)
                checks[i] = tab_.category_boxes_[i]->isChecked();
            return checks;
        });
    }
    int trial_type() const override {
        // Falls back to 1 when the gate yields no value.
        return gate_.call<int>([this] { return tab_.trial_type_->currentData().toInt(); }, 1);
    }
    bool show_prices() const override { return read_check(tab_.show_prices_); }
    Text lowest_price_text() const override { return read_edit(tab_.lowest_price_, ""); }
    Text highest_price_text() const override { return read_edit(tab_.highest_price_, ""); }
    void set_collect_caption(const Text& text) override { set_caption(tab_.collect_, text); }
    bool random_interval() const override { return read_check(tab_.random_interval_); }
    Text delay_text() const override { return read_edit(tab_.delay_, "5"); }
    void set_apply_caption(const Text& text) override { set_caption(tab_.apply_, text); }
    Text select_all_caption() const override {
        return gate_.call<Text>([this] { return to_gbk(tab_.select_all_->text()); });
    }
    void set_select_all_caption(const Text& text) override { set_caption(tab_.select_all_, text); }

private:
    bool read_check(const QAbstractButton* box) const {
        return gate_.call<bool>([box] { return box->isChecked(); });
    }
    Text read_edit(const QLineEdit* edit, const char* initial) const {
        return gate_.call<Text>([edit] { return to_gbk(edit->text()); }, Text(initial));
    }
    // Queued through the gate; the button's text changes on the GUI thread.
    void set_caption(QPushButton* button, const Text& text) {
        gate_.run([button, text] { button->setText(from_gbk(text)); });
    }

    TrialTab& tab_;
    GuiGate& gate_;
};

trials::TrialRunControls& TrialTab::run_controls() { return *controls_; }

void TrialTab::set_pause(std::function<bool(long long)> pause) { pause_ = std::move(pause); }

// Order matters: the list wrapper, the controls and the records must exist before the run context,
// which refers to them.
void TrialTab::connect_behaviour() {
    trials_ = std::make_unique<trials::TrialList>(*trial_list_);
    controls_ = std::make_unique<TrialTabControls>(*this, gate_);
    records_ = std::make_unique<trials::TrialRecords>(context_.store);
    // The default pause; set_pause can replace it. The context's pause lambda below goes through
    // pause_ on every call, so a replacement takes effect even for a run already built, and an
    // empty pause_ returns true.
    pause_ = [this](long long seconds) { return context_.tasks.delay(seconds, 1); };
    run_context_ = std::make_unique<trials::TrialRunContext>(trials::TrialRunContext{
        context_.settings, context_.session, *trials_, *controls_, context_.notifier,
        [this](long long seconds) { return pause_ ? pause_(seconds) : true; }, records_.get(),
        [this] {
            // From a task thread or a worker: the label is the GUI thread's.
            QMetaObject::invokeMethod(
                this, [this] { refresh_application_count(); }, Qt::QueuedConnection);
        }});
    // The context keeps only a raw pointer; the tab owns the observer.
    observer_ = std::make_unique<ContextObserver>(context_);
    run_context_->observer = observer_.get();

    // "全部分类" sets every category box to its own state.
    connect(all_categories_, &QCheckBox::clicked, this, [this] {
        // clicked fires only for user clicks, so these setChecked calls do not trigger the slot
        // again.
        for (QCheckBox* box : category_boxes_) box->setChecked(all_categories_->isChecked());
    });
    connect(show_prices_, &QCheckBox::clicked, this, [this](bool on) {
        lowest_price_->setEnabled(on);
        highest_price_->setEnabled(on);
    });
    // Lets eventFilter check the price range when the highest-price box loses focus.
    highest_price_->installEventFilter(this);

    // Each edit schedules validate_delay through after_delay instead of checking at once on every
    // keystroke.
    connect(delay_, &QLineEdit::textChanged, this,
            [this] { after_delay(this, 1, 1, [this] { validate_delay(); }); });
    // A random interval disables the fixed delay box.
    connect(random_interval_, &QCheckBox::clicked, this,
            [this](bool on) { delay_->setEnabled(!on); });

    connect(trial_centre_, &ClickableLabel::left_pressed, this, [this] {
        context_.notifier.open_url("http://" + context_.settings.endpoint(settings::Role::JD_TRY) +
                                   "/");
    });
    connect(my_trials_, &ClickableLabel::left_pressed, this, [this] {
        context_.notifier.open_url("http://" + context_.settings.endpoint(settings::Role::JD_TRY) +
                                   "/user/myTrial?page=1&selected=2");
    });
    connect(select_all_, &QPushButton::clicked, this, &TrialTab::toggle_select_all);

    // The thumbnail follows the current row, by click or by keyboard.
    connect(view_, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { show_thumbnail_of(index.row()); });
    // The menu's commands act on menu_row_, the row remembered when the menu opened.
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint&) {
        const int row = view_->current_row();
        if (row < 0) return;
        menu_row_ = row;
        menu_->popup(QCursor::pos());
    });
    // A command chosen from the menu runs before this; a menu closed without
    // one leaves no row behind either.
    connect(
        menu_, &QMenu::aboutToHide, this, [this] { menu_row_ = -1; }, Qt::QueuedConnection);
    // These indices follow the order in which the constructor added the items.
    const QList<QAction*> actions = menu_->actions();
    connect(actions[0], &QAction::triggered, this, &TrialTab::apply_current_row);
    connect(actions[1], &QAction::triggered, this, &TrialTab::delete_current_row);
    connect(actions[2], &QAction::triggered, this, &TrialTab::clear_list);
    connect(actions[3], &QAction::triggered, this, &TrialTab::open_trial_page);
    connect(actions[4], &QAction::triggered, this, &TrialTab::open_product_page);

    // The ends of both runs, shown through the core's one table of end
    // messages (trial_outcome.h): the window decides nothing from a text.
    app::TaskPlan collection = trials::trial_collection_plan(*run_context_);
    collection.ended = [this](const app::RunEnd& end) {
        show_end(trials::collection_end_text(end));
    };
    // Parented to the tab, so Qt deletes it with the tab.
    collect_button_ = new TaskButton(collect_, context_, hooks_, std::move(collection), this);

    app::TaskPlan application = trials::trial_application_plan(*run_context_);
    // prepare runs before the application run starts.
    application.prepare = [this] {
        // The box says what the run does: a pause below the shortest is
        // corrected (with its message) before the run begins, not a second
        // after, when the run would have read it.
        validate_delay();
    };
    application.ended = [this](const app::RunEnd& end) {
        show_end(trials::application_end_text(end));
    };
    apply_button_ = new TaskButton(apply_, context_, hooks_, std::move(application), this);
}

// The event is always passed on, never consumed.
bool TrialTab::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched == highest_price_) validate_highest_price();
    return QWidget::eventFilter(watched, event);
}

// The count is refreshed each time the tab is shown, since another tab may have changed the login.
void TrialTab::showEvent(QShowEvent* event) {
    refresh_application_count();
    QWidget::showEvent(event);
}

// Both price texts go into CollectOptions; validate returns an empty Text when they are
// acceptable. Otherwise the problem is shown and only the highest price is cleared; the lowest is
// kept.
void TrialTab::validate_highest_price() {
    trials::CollectOptions options;
    options.lowest_price = to_gbk(lowest_price_->text());
    options.highest_price = to_gbk(highest_price_->text());
    const Text problem = options.validate();
    if (problem.empty()) return;
    context_.notifier.message(problem, Text(trials::texts::kNoticeTitle));
    highest_price_->clear();
}

// Returns true only when the delay was refused and the box was reset to kMinPause.
bool TrialTab::validate_delay() {
    trials::ApplyOptions options;
    // Only the integer at the start of the text is used.
    options.delay_seconds = text::leading_integer(to_gbk(delay_->text()));
    const Text problem = options.validate();
    if (problem.empty()) return false;
    context_.notifier.message(problem, Text(trials::texts::kNoticeTitle));
    delay_->setText(QString::number(trials::ApplyOptions::kMinPause));
    return true;
}

void TrialTab::show_end(const Text& message) {
    context_.notifier.message(message, trials::end_title());
}

void TrialTab::toggle_select_all() { trials::press_select_all(*run_context_); }

// Each check returns a null QImage: no bytes or more than kMaxPictureBytes, then a header size
// that is invalid or over kMaxPicturePixels, then a failed decode. The size comes from the header,
// before any pixels are decoded.
QImage TrialTab::decode_thumbnail(const Bytes& bytes) {
    if (bytes.empty() || bytes.size() > app::kMaxPictureBytes) return {};
    // QByteArray copies the bytes; the buffer reads from this copy.
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(256);  // megabytes, against decompression bombs
    const QSize size = reader.size();
    // The product is computed in long long: 50000 × 50000 = 2.5e9 would overflow an int.
    if (!size.isValid() ||
        static_cast<long long>(size.width()) * size.height() > app::kMaxPicturePixels)
        return {};
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

// Rows outside the list are ignored, so a stale index fetches nothing.
void TrialTab::show_thumbnail_of(int row) {
    if (row < 0 || row >= trial_list_->row_count()) return;
    start_thumbnail(trial_list_->cell(row, trials::TrialList::ImageColumn));
}

// Only one fetch runs at a time. Rows clicked during a fetch overwrite pending_thumbnail_: clicks
// on rows 2, 5 and 7 lead to one more fetch, for row 7.
void TrialTab::start_thumbnail(const Text& url) {
    if (thumbnail_worker_) {
        // Only the last row clicked matters once the fetch in hand is done.
        pending_thumbnail_ = url;
        thumbnail_pending_ = true;
        return;
    }
    // Shared so that the worker can write the image and the finished slot can read it.
    auto image = std::make_shared<QImage>();
    thumbnail_worker_ =
        QThread::create([url, image] { *image = decode_thumbnail(trials::fetch_thumbnail(url)); });
    connect(thumbnail_worker_, &QThread::finished, this, [this, image] {
        thumbnail_worker_->wait();
        delete thumbnail_worker_;
        thumbnail_worker_ = nullptr;
        // A pending request wins: this result is discarded and the newer URL is fetched.
        if (thumbnail_pending_) {
            thumbnail_pending_ = false;
            start_thumbnail(pending_thumbnail_);
            return;
        }
        // A failed fetch or decode empties the box instead of leaving the previous row's picture.
        if (image->isNull()) {
            clear_picture(thumbnail_);
            return;
        }
        // Only pictures larger than the box are scaled down, keeping their aspect ratio; smaller
        // ones are shown as they are.
        const QImage scaled =
            image->width() > thumbnail_->width() || image->height() > thumbnail_->height()
                ? image->scaled(thumbnail_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : *image;
        thumbnail_->setPixmap(QPixmap::fromImage(scaled));
    });
    thumbnail_worker_->start();
}

// The menu's row while the menu is open, otherwise the current row.
int TrialTab::menu_target_row() const { return menu_row_ >= 0 ? menu_row_ : view_->current_row(); }

void TrialTab::apply_current_row() {
    // The refusal is checked first, before the row, so it shows even when no row is selected.
    if (const auto refusal = trials::row_application_refusal(context_.session)) {
        context_.notifier.message(*refusal, Text(trials::texts::kNoticeTitle));
        return;
    }
    const int row = menu_target_row();
    // One application at a time; a second press meanwhile is ignored.
    if (row < 0 || apply_worker_) return;
    // The worker captures the row index taken at the press and uses run_context_; the destructor
    // joins it before the context goes.
    apply_worker_ = QThread::create([this, row] { trials::apply_for_row(*run_context_, row); });
    connect(apply_worker_, &QThread::finished, this, [this] {
        apply_worker_->wait();
        delete apply_worker_;
        apply_worker_ = nullptr;
    });
    apply_worker_->start();
}

void TrialTab::delete_current_row() {
    const int row = menu_target_row();
    // A negative row, meaning none is selected, removes nothing.
    if (row >= 0) trial_list_->remove_row(row);
}

void TrialTab::clear_list() { trials::clear_trial_list(*run_context_); }

void TrialTab::open_trial_page() {
    const int row = menu_target_row();
    if (row < 0) return;
    context_.notifier.open_url(
        "http://" + context_.settings.endpoint(settings::Role::JD_TRY) + "/" +
        address_value(trial_list_->cell(row, trials::TrialList::ActivityColumn)) + ".html");
}

void TrialTab::open_product_page() {
    const int row = menu_target_row();
    if (row < 0) return;
    // Same form as the trial page, with the JD_ITEM endpoint and the SKU cell.
    context_.notifier.open_url(
        "http://" + context_.settings.endpoint(settings::Role::JD_ITEM) + "/" +
        address_value(trial_list_->cell(row, trials::TrialList::SkuColumn)) + ".html");
}

void TrialTab::refresh_application_count() {
    const Text account = context_.session.account_name();
    trials::ApplicationCounts counts;
    // When nobody is logged in or the account name is empty, the counts stay default-constructed.
    if (context_.session.logged_in.load() && !account.empty())
        counts = records_->counts(account, trials::TrialRecords::today());
    count_label_->setText(QStringLiteral("今日 %1/%2").arg(counts.succeeded).arg(counts.all));
    count_label_->setToolTip(QStringLiteral("今日申请成功%1个，共申请%2个（京东每日上限约300个）")
                                 .arg(counts.succeeded)
                                 .arg(counts.all));
}

}  // namespace beanpod::gui
