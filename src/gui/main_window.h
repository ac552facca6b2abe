#pragma once
// The main window: a fixed 711 x 606 window at (50, 50) holding the tab
// control "高级选择夹_功能" with its five tabs, the right-hand column (login
// panel, bean balance row, links) and the labels under the tabs.

#include <QDeadlineTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include "app/app_context.h"
#include "login_panel_view.h"
#include "session_hooks.h"

class QTabWidget;
class QTimer;

namespace beanpod::gui {

struct BalanceRow;
class GiftTab;
class GuiGate;
class GuideTab;
class GuiNotifier;
class LazyPage;
class ReportTab;
class SigninTab;
class TrialTab;
class WeChatWindow;

class MainWindow final : public QWidget {
    Q_OBJECT
public:
    // `notifier` is the context's notifier; the window owns its boxes and
    // releases waiting tasks when it closes.
    MainWindow(app::AppContext& context, GuiNotifier& notifier, QWidget* parent = nullptr);
    ~MainWindow() override;

    static QString product_caption(const QString& maker_site);
    // "https://" + MAKER_SITE + "?ref=beanpod"; empty when MAKER_SITE is not set.
    QString maker_site_url() const;

    // Run once after creation, when the hooks are in place: the record
    // directory, the exhaustive-scan fields, the logged-out balance caption
    // and the restore of the last login.
    void prepare_main_window();
    // Run once when the window closes: closes the shop records, saves the
    // exhaustive-scan fields and opens the maker's site.
    void save_on_close();
    // Brings the window to the front (a second start on the same settings asks for it).
    void raise_window();
    // Whether the login panel's request and every session check have ended
    // by `deadline`; each is bounded only by its request's time-outs.
    bool requests_end_by(QDeadlineTimer deadline) const;

    app::AppContext& context() { return context_; }
    SessionHooks& session_hooks() { return hooks_; }
    // Carries a task's work to the GUI thread; closed when the window closes.
    GuiGate& gui_gate();
    void set_restore_session(std::function<void()> restore) {
        hooks_.restore_session = std::move(restore);
    }

    QTabWidget* tabs() const { return tabs_; }
    GiftTab* gift_tab() const { return gift_tab_; }
    // Tabs 1 to 4 are built when first shown; asking for one builds it.
    SigninTab* signin_tab() const;
    TrialTab* trial_tab() const;
    ReportTab* report_tab() const;
    GuideTab* guide_tab() const;
    // Builds every tab that is not built yet, as if each had been shown.
    void build_all_tabs() const;
    // "标签13", "标签_京豆数量", "标签_京豆刷新" and "标签21".
    const BalanceRow& balance_row() const { return *balance_row_; }
    // The login panel's controls and the balance row, for LoginPanel.
    const LoginControls& login_controls() const { return login_controls_; }
    // "时钟1", the QR polling timer; stopped at start.
    QTimer* qr_timer() const { return qr_timer_; }
    // The WeChat window while it is open, else null.
    WeChatWindow* wechat_window() const { return wechat_window_; }

    // Shows the balance row on tabs 0 and 1 and hides it elsewhere.
    void apply_tab_rule(int index);
    void open_wechat_window();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_tabs();
    void build_under_tabs(const QString& maker_site);
    void stop_tasks_for_close();

    app::AppContext& context_;
    GuiNotifier& notifier_;
    SessionHooks hooks_;
    QTabWidget* tabs_ = nullptr;
    GiftTab* gift_tab_ = nullptr;
    LazyPage* signin_page_ = nullptr;
    LazyPage* trial_page_ = nullptr;
    LazyPage* report_page_ = nullptr;
    LazyPage* guide_page_ = nullptr;
    std::unique_ptr<BalanceRow> balance_row_;
    QTimer* qr_timer_ = nullptr;
    LoginControls login_controls_;
    WeChatWindow* wechat_window_ = nullptr;
    bool saved_ = false;
};

}  // namespace beanpod::gui
