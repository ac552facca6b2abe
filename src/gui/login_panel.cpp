/*
 * Acts as the view of a login::LoginFlow on the window's login controls: user actions go to the
 * flow, and the flow's reports come back through the show_ and set_ methods on the GUI thread.
 * Each request the flow hands to run_request runs on a fresh QThread; its finished signal returns
 * to the GUI thread, where the thread is deleted before the flow's completion callback runs.
 * Pictures are prepared on that worker by prepare_picture, using box sizes captured at
 * construction. The panel also fills the window's session hooks, turns a task thread's balance
 * request into a refresh, and tracks the ledger window through a QPointer.
 */
#include "login_panel.h"

#include <QButtonGroup>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include "app/app_context.h"
#include "clickable_label.h"
#include "gbk_text.h"
#include "ledger_view.h"
#include "main_window.h"
#include "picture_view.h"

namespace beanpod::gui {
namespace {

// While polling is on, the timer ticks the flow once a second.
constexpr int kQrPeriodMs = 1000;

// Decoded and scaled into the box on the worker. Bytes that are no picture
// give a null image.
QImage fit_picture(const Bytes& bytes, QSize box) {
    const QImage image = decode_image(bytes);
    if (image.isNull()) return {};
    // A picture that already fits is kept at its own size: 100x80 into a 161x111 box stays 100x80,
    // while 300x300 becomes 111x111.
    if (image.width() <= box.width() && image.height() <= box.height()) return image;
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// The box sizes are copied once here so the worker can read them without touching widgets.
LoginPanel::LoginPanel(MainWindow& window)
    : QObject(&window),
      context_(window.context()),
      controls_(window.login_controls()),
      qr_timer_(window.qr_timer()),
      qr_size_(controls_.qr_box->size()),
      captcha_size_(controls_.captcha_box->size()),
      avatar_size_(controls_.avatar_box->size()) {
    setObjectName(QStringLiteral("LoginPanel"));
    // The flow receives this panel as its view and a runner that puts each request onto a worker
    // thread.
    flow_ = std::make_unique<login::LoginFlow>(
        context_, static_cast<login::LoginView&>(*this),
        [this](std::function<void()> work, std::function<void()> done) {
            run_request(std::move(work), std::move(done));
        });
    // The shop records open with the first list run or clear: SQLite and a
    // check of the whole file stay out of a window that never needs them.
    flow_->set_store_opened_at_login(false);

    // Auto-exclusion alone would look for the checked sibling among every
    // radio button below the window, the tabs' own included, and uncheck one
    // of those instead. The two ways of logging in form a group of their own.
    auto* ways = new QButtonGroup(this);
    ways->addButton(controls_.account_radio);
    ways->addButton(controls_.qr_radio);
    // Only a click that leaves the radio checked switches the flow's way of logging in.
    connect(controls_.qr_radio, &QRadioButton::clicked, this, [this] {
        if (controls_.qr_radio->isChecked()) flow_->choose_qr();
    });
    connect(controls_.account_radio, &QRadioButton::clicked, this, [this] {
        if (controls_.account_radio->isChecked()) flow_->choose_account();
    });
    connect(qr_timer_, &QTimer::timeout, this, [this] { flow_->tick(); });
    connect(controls_.captcha_box, &ClickableLabel::left_pressed, this,
            [this] { flow_->refresh_captcha(); });
    connect(controls_.login_button, &QPushButton::clicked, this, &LoginPanel::press_login);
    // Return in any of the three boxes logs in just as the button does.
    for (QLineEdit* box : {controls_.account_edit, controls_.password_edit, controls_.captcha_edit})
        connect(box, &QLineEdit::returnPressed, this, &LoginPanel::press_login);
    connect(controls_.refresh_label, &ClickableLabel::left_pressed, this,
            [this] { flow_->refresh_balance(); });
    connect(controls_.logout_button, &QPushButton::clicked, this, [this] { flow_->logout(); });
    connect(controls_.ledger_link, &ClickableLabel::left_pressed, this, &LoginPanel::open_ledger);
    // Kept as the parent for the ledger window.
    window_ = &window;
    // A run that won beans asks for the balance from its task thread: the
    // balance row (and the ledger's line) update by themselves.
    context_.ledger.set_balance_wanted([this] {
        // The request may come from a task thread; queueing onto this panel moves the refresh to
        // the GUI thread.
        QMetaObject::invokeMethod(
            this, [this] { flow_->refresh_balance(); }, Qt::QueuedConnection);
    });
    // The password box's focus and Enter on the login button are handled in eventFilter.
    controls_.password_edit->installEventFilter(this);
    controls_.login_button->installEventFilter(this);

    SessionHooks& hooks = window.session_hooks();
    const app::SessionHooks task_hooks = flow_->session_hooks();
    // Copied from the flow's hooks, so the window calls the flow directly for session checks and
    // logout.
    hooks.check_session = task_hooks.check_session;  // runs on the task button's worker
    hooks.logout = task_hooks.logout;
    hooks.restore_session = [this] { flow_->start(); };
    hooks.show_status = [this](const Text& text) { show_status(text); };
}

LoginPanel::~LoginPanel() {
    // Cleared first, so a task that asks for the balance later no longer reaches this panel.
    context_.ledger.set_balance_wanted({});
    // The window's widgets are going: no outcome may be shown any more, and
    // the request in hand (bounded by its time-outs) only needs to end; it
    // uses the context, which outlives the window.
    if (worker_) {
        // Disconnected before waiting, so the finished handler and its done callback never run
        // against widgets being destroyed.
        worker_->disconnect(this);
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
    }
}

bool LoginPanel::request_ends_by(QDeadlineTimer deadline) const {
    // With no request in hand this is true at once; otherwise it waits on the thread up to the
    // deadline.
    return !worker_ || worker_->wait(deadline);
}

void LoginPanel::run_request(std::function<void()> work, std::function<void()> done) {
    worker_ = QThread::create(std::move(work));
    // The handler runs on this panel's thread, the GUI thread; the thread is waited on and deleted
    // before done, so done sees worker_ null.
    connect(worker_, &QThread::finished, this, [this, done = std::move(done)] {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
        done();
    });
    worker_->start();
}

void LoginPanel::press_login() {
    // The three texts go to the flow converted to GBK.
    flow_->login(to_gbk(controls_.account_edit->text()), to_gbk(controls_.password_edit->text()),
                 to_gbk(controls_.captcha_edit->text()));
}

bool LoginPanel::eventFilter(QObject* watched, QEvent* event) {
    // Focus entering the password box reports the account typed so far to the flow.
    if (watched == controls_.password_edit && event->type() == QEvent::FocusIn)
        flow_->password_focused(to_gbk(controls_.account_edit->text()));
    if (watched == controls_.login_button && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter on the button is always consumed; it logs in only while the button is enabled,
            // so a pending request is not repeated.
            if (controls_.login_button->isEnabled()) press_login();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- login::LoginView -------------------------------------------------------

void LoginPanel::show_state(login::LoginState state) {
    const bool account = state == login::LoginState::AccountLogin;
    const bool qr = state == login::LoginState::QrLogin;
    const bool logged_in = state == login::LoginState::LoggedIn;
    // The radios follow the state the flow chose, not only the user's clicks.
    if (account) controls_.account_radio->setChecked(true);
    if (qr) controls_.qr_radio->setChecked(true);
    controls_.account_radio->setVisible(!logged_in);
    controls_.qr_radio->setVisible(!logged_in);
    controls_.qr_box->setVisible(qr);
    for (QWidget* w : std::initializer_list<QWidget*>{
             controls_.account_label, controls_.password_label, controls_.captcha_label,
             controls_.captcha_box, controls_.password_edit, controls_.account_edit,
             controls_.captcha_edit, controls_.login_button})
        w->setVisible(account);
    controls_.avatar_box->setVisible(logged_in);
    controls_.name_label->setVisible(logged_in);
    controls_.logout_button->setVisible(logged_in);
    controls_.ledger_link->setVisible(logged_in);
    // With WA_DeleteOnClose, closing deletes the ledger window and the QPointer becomes null.
    if (!logged_in && ledger_view_) ledger_view_->close();
}

void LoginPanel::show_status(const Text& text) { controls_.status_label->setText(from_gbk(text)); }

void LoginPanel::show_pending(bool pending) {
    controls_.login_button->setEnabled(!pending);
    // idle is emitted only when the flow reports that nothing is pending.
    if (!pending) emit idle();
}

void LoginPanel::show_account_name(const Text& caption) {
    controls_.name_label->setText(from_gbk(caption));
}

void LoginPanel::show_balance(const Text& caption) {
    controls_.balance_label->setText(from_gbk(caption));
    // The reading has been recorded by now.
    if (ledger_view_ && ledger_view_->isVisible()) ledger_view_->reload();
}

LedgerView* LoginPanel::ledger_view() const { return ledger_view_.data(); }

void LoginPanel::open_ledger() {
    // While logged out the link does nothing.
    if (!context_.session.logged_in.load()) return;
    if (!ledger_view_) {
        // Deleted when closed, so the next open after a close builds a new one.
        ledger_view_ = new LedgerView(context_, window_);
        ledger_view_->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        ledger_view_->reload();
    }
    ledger_view_->show();
    ledger_view_->raise();
    ledger_view_->activateWindow();
}

void LoginPanel::show_picture(login::PictureKind kind, const login::Picture& picture) {
    QLabel* box = kind == login::PictureKind::QrCode    ? controls_.qr_box
                  : kind == login::PictureKind::Captcha ? controls_.captcha_box
                                                        : controls_.avatar_box;
    // The prepared value is a std::any; any_cast yields null when it holds no QImage.
    const QImage* image = std::any_cast<QImage>(&picture.prepared);
    // Empty bytes, a value of another type or an undecodable picture all clear the box.
    if (picture.bytes.empty() || !image || image->isNull()) {
        clear_picture(box);
    } else {
        box->setPixmap(QPixmap::fromImage(*image));
    }
}

std::any LoginPanel::prepare_picture(login::PictureKind kind, const Bytes& bytes) const {
    // Any kind other than QR code or captcha takes the avatar's size.
    const QSize box = kind == login::PictureKind::QrCode    ? qr_size_
                      : kind == login::PictureKind::Captcha ? captcha_size_
                                                            : avatar_size_;
    return fit_picture(bytes, box);
}

void LoginPanel::set_box(login::LoginBox box, const Text& text) {
    // Any box other than account or password is the captcha box.
    QLineEdit* edit = box == login::LoginBox::Account    ? controls_.account_edit
                      : box == login::LoginBox::Password ? controls_.password_edit
                                                         : controls_.captcha_edit;
    edit->setText(from_gbk(text));
}

void LoginPanel::set_polling(bool polling) {
    if (polling) {
        qr_timer_->start(kQrPeriodMs);
    } else {
        qr_timer_->stop();
    }
}

}  // namespace beanpod::gui
