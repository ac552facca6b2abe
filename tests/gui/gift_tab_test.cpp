// Tab 0 headless: imports from the clipboard, a file and the packaged list,
// list and exhaustive runs against jdsim driven by the tab's own controls,
// and the tab's small handlers and validators.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "../core/gifts/packaged_list_fixture.h"
#include "gbk_text.h"
#include "gift_tab.h"
#include "gifts/gift_list.h"
#include "gui_test_support.h"
#include "list_view.h"
#include "login_panel.h"
#include "maker_service_sim.h"
#include "point_settings_at.h"
#include "shop_gift_service.h"
#include "web/web_request.h"

namespace beanpod::gui {
namespace {

using testing::GuiTest;
using testing::wait_until;

// The one package given to shops that have a gift; the run tests expect it to show a bean count of
// 5 in the list.
const jdsim::ShopPackage kBeans{{{"4", "0", "5"}}, "act-1", "tok-1"};

class GiftTabTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Points the settings' endpoints at sim_, so every request the tab makes reaches the
        // simulated services.
        jdsim::point_settings_at(sim_, context_->settings);
    }

    // The window, logged in as "alice" with her shop records open.
    MainWindow& open_window() {
        MainWindow& window = make_window();
        // The session check reads session_valid_, so a test can expire the session just by
        // clearing that flag.
        window.session_hooks().check_session = [this] {
            return session_valid_.load() ? app::SessionCheck::Valid : app::SessionCheck::Expired;
        };
        window.show();
        // The session cookies, login flag and record store are set directly instead of going
        // through a login.
        context_->session.session_cookies.set("pin=alice; thor=T");
        context_->session.logged_in = true;
        context_->session.store_open = context_->store.open_store("alice");
        // The validators' wait for the end of typing, shortened.
        window.gift_tab()->set_typing_pause(std::chrono::milliseconds(10));
        return window;
    }

    app::ListTable& list() { return window_->gift_tab()->gift_list(); }
    // List cells hold GBK text; cell converts them for comparison with QString literals.
    QString cell(int row, int column) { return from_gbk(list().cell(row, column)); }
    QString links(const std::vector<std::string>& ids) {
        // The text has some words ahead of the shop links on the mall endpoint, so the import has
        // to pick the IDs out of markup.
        QString text = QStringLiteral("<p>店铺</p>");
        for (const std::string& id : ids) {
            text += QStringLiteral(" <a href=\"https://%1/index-%2.html\">x</a>")
                        .arg(QString::fromStdString(
                                 context_->settings.endpoint(settings::Role::JD_MALL)),
                             QString::fromStdString(id));
        }
        return text;
    }
    void import_from_clipboard(const std::vector<std::string>& ids) {
        QApplication::clipboard()->setText(links(ids));
        click_import(QStringLiteral("按钮_剪辑板导入"));
    }
    // A text import is searched off the GUI thread: clicks and waits for its end.
    void click_import(const QString& name) {
        click(name);
        // wait_until returns false on timeout; ASSERT ends the test there instead of checking a
        // list that is still filling.
        ASSERT_TRUE(wait_until([&] { return !window_->gift_tab()->importing(); }));
    }
    bool shown(const QString& text) {
        // Searches every box shown since the last clear, not only the latest one.
        for (const auto& box : MessageBox::shown())
            if (box.text == text) return true;
        return false;
    }
    void click(const QString& name) {
        QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
    }
    QPushButton* start_button() { return find<QPushButton>(QStringLiteral("按钮_开始领取")); }
    // A run counts as over only when the finish message has shown, no task is busy and the button
    // reads start again.
    bool run_finished() {
        return shown(QStringLiteral("领取完毕，请刷新京豆数据")) && !context_->tasks.busy() &&
               start_button()->text() == QStringLiteral("开始领取");
    }
    void set_text(const QString& name, const QString& text) {
        find<QLineEdit>(name)->setText(text);
    }

    // sim_ is declared before the services that take it, so it is built before them and destroyed
    // after them.
    jdsim::JdSim sim_;
    jdsim::ShopGiftService shops_{sim_};
    jdsim::MakerServiceSim maker_{sim_};
    std::atomic<bool> session_valid_{true};
};

TEST_F(GiftTabTest, ClipboardImportAndListRunWithSkipsAndRecords) {
    open_window();
    shops_.add_shop("102", kBeans);
    // An existing record for shop 101 means that row is skipped as a repeat.
    context_->store.append_record(1, "101", "2018-05-14 16:17:12");

    QApplication::clipboard()->setText(QStringLiteral("没有店铺链接"));
    // Clipboard text without links gives the warning box, with its own title, and leaves the list
    // empty.
    click_import(QStringLiteral("按钮_剪辑板导入"));
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("剪辑板内未发现有效京东店铺地址"));
    EXPECT_EQ(MessageBox::last_shown().title, QStringLiteral("提示信息"));

    import_from_clipboard({"101", "102", "103"});
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("数据处理完毕，共插入3条有效数据"));
    // A successful import uses the default title, unlike the warnings.
    EXPECT_EQ(MessageBox::last_shown().title, MessageBox::default_title());
    ASSERT_EQ(list().row_count(), 3);
    // Newly imported rows start in the waiting state.
    EXPECT_EQ(cell(2, 3), QStringLiteral("等待获取"));

    click(QStringLiteral("按钮_开始领取"));
    ASSERT_TRUE(wait_until([&] { return run_finished(); }));
    EXPECT_EQ(cell(0, 2), QStringLiteral("该账号领过此店铺"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("重复跳过"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("京豆【5】"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("领取成功"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("店铺未开通礼包"));
    EXPECT_EQ(cell(2, 3), QStringLiteral("无礼包"));
    // One stored record plus the two rows that were worked, 102 and 103, gives three.
    EXPECT_EQ(context_->store.record_count(), 3);
    // Only shop 102 has a package, so exactly one upload is made, and its signature checks out.
    ASSERT_EQ(maker_.uploads().size(), 1u);
    EXPECT_TRUE(maker_.uploads()[0].sign_ok);
}

TEST_F(GiftTabTest, StoppedRunResumesAndAChosenStartRowOverrides) {
    open_window();
    import_from_clipboard({"1", "2", "3", "4"});
    click(QStringLiteral("选择框_启用关注领取间隔"));
    // A 30-to-30 second pause after each row gives the test time to stop the run between row 1 and
    // row 2.
    set_text(QStringLiteral("编辑框_关注领取间隔起始"), QStringLiteral("30"));
    set_text(QStringLiteral("编辑框_关注领取间隔结束"), QStringLiteral("30"));

    click(QStringLiteral("按钮_开始领取"));
    ASSERT_TRUE(wait_until([&] { return start_button()->text() == QStringLiteral("停止领取"); }));
    // Row 1 done, the run pauses: the stop cuts the pause short.
    ASSERT_TRUE(wait_until([&] { return cell(0, 3) == QStringLiteral("无礼包"); }));
    // A second click on the same button stops the run, and its text reverts at once.
    click(QStringLiteral("按钮_开始领取"));
    EXPECT_EQ(start_button()->text(), QStringLiteral("开始领取"));
    ASSERT_TRUE(wait_until([&] { return run_finished(); }));
    // Row 1 is done, so the run is to resume at row 2, which is still waiting.
    EXPECT_EQ(window_->gift_tab()->run_state().resume_row, 2);
    EXPECT_EQ(cell(1, 3), QStringLiteral("等待获取"));

    click(QStringLiteral("选择框_启用关注领取间隔"));
    MessageBox::clear_shown();
    click(QStringLiteral("按钮_开始领取"));
    ASSERT_TRUE(wait_until([&] { return run_finished(); }));
    // The queries from both runs together: the second run began at shop 2 and did not query shop 1
    // again.
    EXPECT_EQ(shops_.queried_shops(), (std::vector<std::string>{"1", "2", "3", "4"}));
    // A run that finishes its list resets the resume row to 1.
    EXPECT_EQ(window_->gift_tab()->run_state().resume_row, 1);

    // A chosen start row: only row 4 is left that the records do not hold.
    context_->store.clear_records();
    click(QStringLiteral("选择框_指定领取初始ID"));
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("编辑框_初始ID"))->isEnabled());
    set_text(QStringLiteral("编辑框_初始ID"), QStringLiteral("4"));
    MessageBox::clear_shown();
    click(QStringLiteral("按钮_开始领取"));
    ASSERT_TRUE(wait_until([&] { return run_finished(); }));
    EXPECT_EQ(shops_.queried_shops().back(), "4");
    // The five queries are the four from before plus shop 4 alone.
    EXPECT_EQ(shops_.queried_shops().size(), 5u);
}

TEST_F(GiftTabTest, ExhaustiveRunAfterAListRunStartsOnAnEmptyList) {
    open_window();
    import_from_clipboard({"7", "8"});
    click(QStringLiteral("按钮_开始领取"));
    ASSERT_TRUE(wait_until([&] { return run_finished(); }));

    click(QStringLiteral("单选框_穷举模式"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("按钮_剪辑板导入"))->isVisible());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("编辑框_穷举开始ID"))->isVisible());
    // Start ID 50 with a count of 3 means shops 50, 51 and 52 are tried, and only 51 has a
    // package.
    set_text(QStringLiteral("编辑框_穷举开始ID"), QStringLiteral("50"));
    set_text(QStringLiteral("编辑框_穷举数量"), QStringLiteral("3"));
    shops_.add_shop("51", kBeans);
    // The stale resume row must not carry into the exhaustive run, which builds its own list.
    window_->gift_tab()->run_state().resume_row = 2;  // as a stopped list run leaves it
    MessageBox::clear_shown();

    click(QStringLiteral("按钮_开始领取"));
    ASSERT_TRUE(wait_until([&] { return run_finished(); }));
    ASSERT_EQ(list().row_count(), 3);
    EXPECT_EQ(window_->gift_tab()->run_state().resume_row, 1);  // cleared with its list
    EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("50"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("领取成功"));
    // The start ID moves past the last ID tried: 50 + 3 = 53.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("编辑框_穷举开始ID"))->text(), QStringLiteral("53"));

    // The next start ID is saved at shut-down.
    window_->save_on_close();
    // save_on_close writes the start ID under the "exhsid" key.
    EXPECT_EQ(context_->settings.read("exhsid"), "53");

    click(QStringLiteral("单选框_列表模式"));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("按钮_剪辑板导入"))->isVisible());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("编辑框_穷举开始ID"))->isVisible());
}

// The stand-in killed during a scan: after five shops in a row without a
// reply the run ends with the network message and its count, the status line
// says the network failed, and the next scan starts at the first of them.
TEST_F(GiftTabTest, StandInKilledMidScanEndsWithTheNetworkMessage) {
    MainWindow& window = open_window();
    new LoginPanel(window);  // owned by the window; shows the status line
    window.session_hooks().check_session = [] { return app::SessionCheck::Valid; };

    // The gift host is a jdsim of its own; the maker's service stays up.
    auto host = std::make_unique<jdsim::JdSim>();
    auto host_shops = std::make_unique<jdsim::ShopGiftService>(*host);
    host_shops->add_shop("51", kBeans);
    // One file holding both simulators' CA certificates, so the tab trusts the maker's service and
    // the separate gift host alike.
    const std::string both_cas = (sandbox_path() + "/both-ca.pem").toStdString();
    {
        std::ofstream out(both_cas);
        out << std::ifstream(sim_.ca_file()).rdbuf() << std::ifstream(host->ca_file()).rdbuf();
    }
    context_->settings.set_ca_file(both_cas);
    // The transport gets the same extra CA file as the settings.
    web::set_transport_config({.extra_ca_file = both_cas});
    context_->settings.set_endpoint(settings::Role::JD_SHOP_GIFT, host->https_host());
    // The upload of shop 51's package is held until the host is gone.
    std::mutex mutex;
    std::condition_variable changed;
    bool uploading = false, released = false;
    // The upload handler blocks, for up to 60 seconds, until released is set, so the gift host is
    // killed while shop 51's upload is still pending.
    sim_.route("POST", jdsim::MakerServiceSim::kPath,
               [&](const httplib::Request&, httplib::Response& res) {
                   std::unique_lock lock(mutex);
                   uploading = true;
                   changed.notify_all();
                   changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
                   res.set_content("{\"status\":\"1\"}", "application/json");
               });

    click(QStringLiteral("单选框_穷举模式"));
    set_text(QStringLiteral("编辑框_穷举开始ID"), QStringLiteral("50"));
    set_text(QStringLiteral("编辑框_穷举数量"), QStringLiteral("20"));
    click(QStringLiteral("按钮_开始领取"));
    ASSERT_TRUE(wait_until(
        [&] {
            std::lock_guard lock(mutex);
            return uploading;
        },
        30000));
    // The services are reset before the host they refer to, and only after that is the upload
    // released.
    host_shops.reset();
    host.reset();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();

    ASSERT_TRUE(wait_until(
        [&] {
            // Shops 52 to 56 give no reply; that fifth failure in a row stops the run with the
            // network message and its count.
            return shown(QStringLiteral("网络连接失败，5家店铺无响应，已停止领取")) &&
                   !context_->tasks.busy() && start_button()->text() == QStringLiteral("开始领取");
        },
        60000));
    EXPECT_FALSE(shown(QStringLiteral("领取完毕，请刷新京豆数据")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("标签_登陆状态"))->text(),
              QStringLiteral("网络连接失败"));
    // The next scan starts at 52, the first shop that failed.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("编辑框_穷举开始ID"))->text(), QStringLiteral("52"));
    // Rows for 50 to 56 only: 7 rows, and the run ended before 57.
    ASSERT_EQ(list().row_count(), 7) << "shops 57 on are not tried";
    EXPECT_EQ(cell(1, 3), QStringLiteral("领取成功"));
    EXPECT_EQ(cell(6, 2), QStringLiteral("网络错误，未记录"));
}

TEST_F(GiftTabTest, BeanOnlyRuleFollowsItsCheckBoxAndItsLabel) {
    open_window();
    // This package is expected to be skipped while the bean-only box is ticked.
    shops_.add_shop("9", {{{"1", "100", "5"}}, "a", "t"});
    auto* bean_only = find<QCheckBox>(QStringLiteral("选择框_不领取无京豆礼包"));
    EXPECT_TRUE(bean_only->isChecked());
    import_from_clipboard({"9"});
    click(QStringLiteral("按钮_开始领取"));
    ASSERT_TRUE(wait_until([&] { return run_finished(); }));
    EXPECT_EQ(cell(0, 3), QStringLiteral("无京豆跳过"));
    // Skipped means no draw is made, though the package is still uploaded once.
    EXPECT_TRUE(shops_.draws().empty());
    EXPECT_EQ(maker_.uploads().size(), 1u);

    // A click on the label beside the box toggles it as well.
    QTest::mouseClick(find<QLabel>(QStringLiteral("标签12")), Qt::LeftButton);
    EXPECT_FALSE(bean_only->isChecked());
    // Records are cleared so that shop 9 is not skipped as a repeat on the second run.
    context_->store.clear_records();
    MessageBox::clear_shown();
    click(QStringLiteral("按钮_开始领取"));
    ASSERT_TRUE(wait_until([&] { return run_finished(); }));
    EXPECT_EQ(cell(0, 3), QStringLiteral("领取成功"));
}

TEST_F(GiftTabTest, ButtonRefusesWithoutLoginAndLogsOutAnExpiredSession) {
    open_window();
    // Without a login the button only shows the login prompt.
    context_->session.logged_in = false;
    click(QStringLiteral("按钮_开始领取"));
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("请先登陆京东账号"));

    context_->session.logged_in = true;
    session_valid_ = false;
    bool logged_out = false;
    // With an expired session the logout hook runs, the expiry message shows and the button stays
    // at start.
    window_->session_hooks().logout = [&] { logged_out = true; };
    click(QStringLiteral("按钮_开始领取"));
    ASSERT_TRUE(wait_until([&] { return logged_out; }));
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("登陆信息已过期，请重新登陆"));
    EXPECT_EQ(start_button()->text(), QStringLiteral("开始领取"));
}

TEST_F(GiftTabTest, ValidatorsCorrectTheirBoxesAfterASecond) {
    open_window();
    import_from_clipboard({"1", "2", "3"});
    MessageBox::clear_shown();
    click(QStringLiteral("选择框_指定领取初始ID"));
    // 9 is above the list's largest ID, 3, so after the typing pause the box is set to 3 and a
    // message explains why.
    set_text(QStringLiteral("编辑框_初始ID"), QStringLiteral("9"));
    ASSERT_TRUE(wait_until(
        [&] { return find<QLineEdit>(QStringLiteral("编辑框_初始ID"))->text() == "3"; }));
    EXPECT_EQ(MessageBox::last_shown().text,
              QStringLiteral("请填入一个不大于左侧列表中最大ID的整数"));
    EXPECT_EQ(MessageBox::last_shown().title, QStringLiteral("提示信息"));

    click(QStringLiteral("选择框_启用关注领取间隔"));
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("编辑框_关注领取间隔结束"))->isEnabled());
    set_text(QStringLiteral("编辑框_关注领取间隔起始"), QStringLiteral("4"));
    // An end of 2 below the start of 4 is corrected to 4.
    set_text(QStringLiteral("编辑框_关注领取间隔结束"), QStringLiteral("2"));
    ASSERT_TRUE(wait_until(
        [&] { return find<QLineEdit>(QStringLiteral("编辑框_关注领取间隔结束"))->text() == "4"; }));
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("请填入一个大于等于开始时间的数字"));
    // Unticking the interval box disables its edit boxes again.
    click(QStringLiteral("选择框_启用关注领取间隔"));
    EXPECT_FALSE(find<QLineEdit>(QStringLiteral("编辑框_关注领取间隔起始"))->isEnabled());
}

TEST_F(GiftTabTest, OneBurstOfTypingGivesOneMessage) {
    open_window();
    import_from_clipboard({"1", "2", "3"});
    MessageBox::clear_shown();
    click(QStringLiteral("选择框_指定领取初始ID"));
    auto* edit = find<QLineEdit>(QStringLiteral("编辑框_初始ID"));
    edit->setFocus();
    edit->selectAll();
    // Two keystrokes inside the typing pause lead to a single check of "20", not one per key.
    QTest::keyClicks(edit, QStringLiteral("20"));
    ASSERT_TRUE(wait_until([&] { return edit->text() == "3"; }));
    // Long enough for a second check to have come, had one been waiting.
    QTest::qWait(100);
    EXPECT_EQ(MessageBox::shown().size(), 1u);
}

TEST_F(GiftTabTest, LargeFileIsSearchedOffTheGuiThreadAndFilledInOneBatch) {
    open_window();
    const QString big = sandbox_path() + "/big.txt";
    {
        std::ofstream out(big.toStdString());
        // 5,000 lines of 1,000 filler bytes plus a link: a file of about 5 MB.
        const std::string filler(1000, 'x');
        const std::string host = context_->settings.endpoint(settings::Role::JD_MALL);
        for (int i = 0; i < 5000; ++i)
            out << filler << " https://" << host << "/index-" << (1000 + i) << ".html\n";
    }
    int batches = 0;
    // The list is emptied and filled in one step: one reset or one insertion for the view.
    QAbstractItemModel* model = window_->gift_tab()->gift_view()->model();
    // Each insertion or reset the view sees adds one to batches.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, window_.get(), [&] { ++batches; });
    QObject::connect(model, &QAbstractItemModel::modelReset, window_.get(), [&] { ++batches; });
    FileDialog::set_next_file_name(big);
    click(QStringLiteral("按钮_文件导入"));
    // The click has returned with the search still going: the window answers
    // meanwhile, but the buttons that change the list wait for the import, so
    // that the list ends as if each press had been done in turn.
    const QStringList list_buttons{
        QStringLiteral("按钮_文件导入"), QStringLiteral("按钮_剪辑板导入"),
        QStringLiteral("按钮_导入本地封装数据"), QStringLiteral("按钮_清空列表")};
    // The click has returned, yet the import is still running and the list is still empty.
    EXPECT_TRUE(window_->gift_tab()->importing());
    for (const QString& name : list_buttons)
        EXPECT_FALSE(find<QPushButton>(name)->isEnabled()) << name.toStdString();
    EXPECT_EQ(list().row_count(), 0);
    ASSERT_TRUE(wait_until([&] { return !window_->gift_tab()->importing(); }));
    EXPECT_EQ(list().row_count(), 5000);
    EXPECT_EQ(cell(4999, 1), QStringLiteral("5999"));
    for (const QString& name : list_buttons)
        EXPECT_TRUE(find<QPushButton>(name)->isEnabled()) << name.toStdString();
    // The view's model is given time to reach 5,000 rows before batches is checked.
    ASSERT_TRUE(
        wait_until([&] { return window_->gift_tab()->gift_view()->model()->rowCount() == 5000; }));
    // One signal for all 5,000 rows, not one per row.
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("数据处理完毕，共插入5000条有效数据"));
}

TEST_F(GiftTabTest, TheRowInHandIsCurrentAndInViewAlsoOnARunAgain) {
    open_window();
    context_->session.store_open = false;  // nothing is skipped: every run works every row
    std::vector<std::string> ids;
    for (int i = 1; i <= 40; ++i) ids.push_back(std::to_string(i));
    import_from_clipboard(ids);
    ListView* view = window_->gift_tab()->gift_view();

    // The query for one shop is held until the test has looked at the window.
    std::mutex mutex;
    std::condition_variable wake;
    std::string held;
    bool release = false;
    // Only the query for the held ID waits; every other shop is answered at once with a 404.
    sim_.route("GET", "/shopGift/getShopGiftInfo",
               [&](const httplib::Request& req, httplib::Response& res) {
                   std::unique_lock lock(mutex);
                   if (req.get_param_value("venderId") == held)
                       wake.wait(lock, [&] { return release; });
                   res.status = 404;
               });
    auto check_row_in_hand = [&](int row) {
        {
            std::lock_guard lock(mutex);
            // Rows count from 0 and shop IDs from 1: row 35 holds shop "36".
            held = std::to_string(row + 1);
            release = false;
        }
        click(QStringLiteral("按钮_开始领取"));
        EXPECT_TRUE(wait_until([&] {
            return cell(row, 3) == QStringLiteral("正在领取") && view->current_row() == row;
        }));
        // The held row must be current and lie fully inside the viewport.
        const QRect shown = view->visualRect(view->model()->index(row, 0));
        EXPECT_TRUE(view->viewport()->rect().contains(shown)) << "row " << row;
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        wake.notify_all();
        ASSERT_TRUE(wait_until([&] { return run_finished(); }));
        MessageBox::clear_shown();
    };
    check_row_in_hand(35);
    // When a run finishes, the last row, 39, is left as the current row.
    EXPECT_EQ(view->current_row(), 39);
    check_row_in_hand(2);  // the finished list again, from its first row
}

TEST_F(GiftTabTest, FileImportReadsUtf8AndSaysWhenThereIsNothing) {
    open_window();
    const QString good = sandbox_path() + "/shops.txt";
    const QString bad = sandbox_path() + "/notes.txt";
    std::ofstream(good.toStdString()) << links({"31", "32"}).toStdString();
    // A file with only words and no links, for the nothing-found message.
    std::ofstream(bad.toStdString()) << "只有文字";

    FileDialog::set_next_file_name(good);
    click_import(QStringLiteral("按钮_文件导入"));
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("数据处理完毕，共插入2条有效数据"));
    // The second row holds shop 32, so the file was read as UTF-8 in full.
    EXPECT_EQ(cell(1, 1), QStringLiteral("32"));

    FileDialog::set_next_file_name(bad);
    click_import(QStringLiteral("按钮_文件导入"));
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("文件内未发现有效京东店铺地址"));
    // A file without links leaves the existing two rows in place.
    EXPECT_EQ(list().row_count(), 2);

    MessageBox::clear_shown();
    click_import(QStringLiteral("按钮_文件导入"));  // cancelled: nothing happens
    EXPECT_TRUE(MessageBox::shown().empty());
    EXPECT_EQ(list().row_count(), 2);
}

TEST_F(GiftTabTest, PackagedListBesideTheSettingsIsCountedAndAppended) {
    // The packaged list is written beside the settings before the window opens, so its count is in
    // the label.
    std::ofstream(sandbox_path().toStdString() + "/shop_list.json")
        << gifts::testing::packaged_list_json(1842);
    open_window();
    EXPECT_EQ(find<QLabel>(QStringLiteral("标签_封装数据"))->text(),
              QStringLiteral("本版共封装1842条京豆店铺"));

    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back(std::to_string(i));
    import_from_clipboard(ten);
    click(QStringLiteral("按钮_导入本地封装数据"));
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("本地数据导入成功"));
    // The packaged rows are appended after the ten imported ones: 10 + 1842 = 1852.
    ASSERT_EQ(list().row_count(), 1852);
    // Row numbers continue from the existing rows.
    EXPECT_EQ(cell(10, 0), QStringLiteral("11"));
    EXPECT_EQ(cell(10, 3), QStringLiteral("等待领取"));
    EXPECT_EQ(cell(10, 4), QStringLiteral("2018-5-14 16:17:12"));

    click(QStringLiteral("按钮_清空列表"));
    EXPECT_EQ(list().row_count(), 0);
    // Clearing the list leaves the time column at a width of 158.
    EXPECT_EQ(list().column_width(gifts::GiftList::TimeColumn), 158);
}

TEST_F(GiftTabTest, ClearingTheRecordsNeedsAnOpenStore) {
    open_window();
    context_->store.append_record(1, "5", "2018-05-14 16:17:12");
    // With the store closed the clear button does nothing; once it is open, the records go, and no
    // message is shown either time.
    context_->session.store_open = false;
    click(QStringLiteral("按钮_清空本地记录"));
    EXPECT_EQ(context_->store.record_count(), 1);
    context_->session.store_open = true;
    click(QStringLiteral("按钮_清空本地记录"));
    EXPECT_EQ(context_->store.record_count(), 0);
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(GiftTabTest, ShippedListCountsNothingAndSaysThereIsNothingToImport) {
    open_window();
    EXPECT_EQ(find<QLabel>(QStringLiteral("标签_封装数据"))->text(),
              QStringLiteral("本版共封装0条京豆店铺"));
    click(QStringLiteral("按钮_导入本地封装数据"));
    // The empty shipped list gives exactly one message and adds no rows.
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("软件封装数据为空，没有可导入的店铺"));
    EXPECT_EQ(list().row_count(), 0);
}

TEST_F(GiftTabTest, ImportDuringARunReplacesTheRowsWithoutLosingRecords) {
    open_window();
    import_from_clipboard({"1", "2", "3"});
    click(QStringLiteral("选择框_启用关注领取间隔"));
    set_text(QStringLiteral("编辑框_关注领取间隔起始"), QStringLiteral("1"));
    set_text(QStringLiteral("编辑框_关注领取间隔结束"), QStringLiteral("1"));
    click(QStringLiteral("按钮_开始领取"));
    ASSERT_TRUE(wait_until([&] { return cell(0, 3) == QStringLiteral("无礼包"); }));
    // The import replaces the list while the run is paused after row 1.
    import_from_clipboard({"21"});  // during the pause after row 1
    ASSERT_TRUE(wait_until([&] { return run_finished(); }));
    EXPECT_EQ(list().row_count(), 1);
    // The record made for shop 1 before the import is kept.
    EXPECT_TRUE(context_->store.has_shop("1"));
    EXPECT_FALSE(context_->store.has_shop("0"));
}

}  // namespace
}  // namespace beanpod::gui
