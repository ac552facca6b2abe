// The main window: its frame, tabs and controls in their initial form, the
// tab-change rule, start-up and shut-down with the settings file, the links.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <optional>

#include "app/shop_store.h"
#include "gbk_text.h"
#include "gui_test_support.h"
#include "guide_tab.h"
#include "qt_translations.h"
#include "settings/settings.h"
#include "wechat_window.h"

namespace beanpod::gui {
namespace {

using testing::GuiTest;
using testing::wait_until;

// Fixture for the main-window tests, built on GuiTest; it adds a window run through start-up and
// shown, a way to read a widget's place in window coordinates, and a reader for the login section
// of the settings file.
class MainWindowTest : public GuiTest {
protected:
    // Runs prepare_main_window before show, so each test sees the window as it stands after
    // start-up. The check is EXPECT_TRUE, not ASSERT_TRUE, because gtest's ASSERT macros can only
    // be used in functions that return void, and this one returns a reference.
    MainWindow& shown_window() {
        MainWindow& window = make_window();
        window.prepare_main_window();
        window.show();
        EXPECT_TRUE(wait_until([&] { return window.isVisible(); }));
        return window;
    }

    // Maps the widget's top-left corner into window_ coordinates and pairs it with the widget's
    // size, so expected rectangles need not depend on how deeply a control is nested. For example,
    // a list at (0, 22) inside the tab control, which stands at x = -1, comes out at (-1, 22).
    QRect in_window(QWidget* widget) {
        return {widget->mapTo(window_.get(), QPoint(0, 0)), widget->size()};
    }

    // The "<absent>" default tells a key that is missing apart from one stored as an empty value.
    // The round-trip case "empty count stays empty" needs exactly that difference.
    std::string stored(std::string_view key) {
        return context_->settings.read_value(settings::Settings::kLoginSection, key, "<absent>");
    }
};

// Equal minimum and maximum sizes are how a fixed-size window shows itself to Qt. Both the title
// and the tab control are checked against fixed numbers.
TEST_F(MainWindowTest, FrameAndTabs) {
    MainWindow& window = shown_window();
    EXPECT_EQ(window.size(), QSize(711, 606));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed size";
    EXPECT_EQ(window.pos(), QPoint(50, 50));
    EXPECT_TRUE(window.windowTitle().contains("beanpod"));
    EXPECT_TRUE(window.windowTitle().contains("1.3"));

    auto* tabs = find<QTabWidget>("高级选择夹_功能");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->geometry(), QRect(-1, 0, 702, 552));
    // Each pair is a tab's text and its tool tip; an empty second member means the tab must have
    // no tool tip.
    const std::pair<QString, QString> expected[] = {{"京东关注领京豆", "领取每日京豆"},
                                                    {"京东签到领京豆", ""},
                                                    {"京东试用申请", "自动申请京东试用商品"},
                                                    {"试用报告", ""},
                                                    {"说明(必看)", ""}};
    // Asserted, not expected, because the loop below indexes both the tab widget and the array
    // from 0 to 4.
    ASSERT_EQ(tabs->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tabs->tabText(i), expected[i].first);
        EXPECT_EQ(tabs->tabToolTip(i), expected[i].second);
    }
    EXPECT_EQ(tabs->currentIndex(), 0);
}

// Tabs 1 to 4 are built when first shown, in place: their controls then
// stand where a window built whole puts them.
TEST_F(MainWindowTest, LaterTabsAreBuiltWhenFirstShown) {
    // Built directly, without prepare_main_window, so the check below sees only what the
    // constructor and show create.
    window_ = std::make_unique<MainWindow>(*context_, *notifier_);
    MainWindow& window = *window_;
    window.show();
    ASSERT_TRUE(wait_until([&] { return window.isVisible(); }));
    const QString names[] = {"超级列表框_签到", "按钮_开始获取试用商品", "按钮_获取试用报告",
                             "简单超文本框1"};
    // None of the four controls may exist yet; each belongs to one of tabs 1 to 4, in the order of
    // the array.
    for (const QString& name : names)
        EXPECT_EQ(window.findChild<QWidget*>(name), nullptr) << name.toStdString();

    // Tab n is paired with names[n - 1], so each switch must build its own tab's control and show
    // it at once.
    for (int tab = 1; tab <= 4; ++tab) {
        window.tabs()->setCurrentIndex(tab);
        auto* control = window.findChild<QWidget*>(names[tab - 1]);
        ASSERT_NE(control, nullptr) << names[tab - 1].toStdString();
        EXPECT_TRUE(control->isVisible());
    }
    // The rectangle is the same one the full-window case below expects for this list. A lazily
    // built tab therefore lays out exactly like one built with the window.
    EXPECT_EQ(in_window(window.findChild<QWidget*>(names[0])), QRect(-1, 22, 529, 522));
}

TEST_F(MainWindowTest, ControlsStandAtTheirPlacesWithTheirCaptions) {
    MainWindow& window = shown_window();
    // A null caption skips the text check, while an empty string requires the control's text to be
    // empty. A missing place skips the geometry check.
    struct Case {
        const char* name;
        const char* caption;         // nullptr: not checked
        std::optional<QRect> place;  // window coordinates
    };
    const Case cases[] = {
        // Login panel.
        {"单选框_账号登陆", "账号登陆", QRect(533, 28, 80, 25)},
        {"单选框_扫码登陆", "扫码登陆", QRect(615, 28, 80, 25)},
        {"标签_用户名", "用户名", QRect(535, 59, 39, 16)},
        {"编辑框_帐号", "", QRect(577, 57, 117, 20)},
        {"标签_密码", "密   码", QRect(535, 84, 39, 16)},
        {"编辑框_密码", "", QRect(577, 82, 117, 20)},
        {"图片框_验证码", nullptr, QRect(577, 106, 117, 40)},
        {"标签_验证码", "验证码", QRect(535, 151, 39, 16)},
        {"编辑框_验证码", "", QRect(577, 150, 45, 20)},
        {"按钮_登陆", "登陆", QRect(626, 149, 69, 23)},
        {"图片框_二维码", nullptr, QRect(533, 57, 161, 111)},
        {"图片框_用户头像", nullptr, QRect(533, 28, 161, 84)},
        {"标签_登陆用户名", "", QRect(533, 116, 161, 26)},
        {"按钮_退出", "退出", QRect(581, 148, 69, 23)},
        {"标签_状态", "状   态", QRect(536, 178, 38, 16)},
        {"标签_登陆状态", "请使用京东账号登陆", QRect(579, 178, 112, 16)},
        // Rules: the line where a row of "_" in the form's place would be drawn.
        {"标签1", nullptr, QRect(534, 174, 161, 1)},
        {"标签7", nullptr, QRect(534, 198, 161, 1)},
        {"标签21", nullptr, QRect(534, 220, 161, 1)},
        // Balance row and the labels under the tabs.
        {"标签13", "当前京豆数量：", std::nullopt},
        {"标签_京豆刷新", "刷新", std::nullopt},
        {"标签38", "微信关注我们", std::nullopt},
        {"标签39", nullptr, std::nullopt},
        {"简单超文本框2", nullptr, std::nullopt},
        // Lists, in tab-control coordinates (0, 22): the tab control stands at x = -1.
        {"超级列表框_京豆", nullptr, QRect(-1, 22, 529, 522)},
        {"超级列表框_签到", nullptr, QRect(-1, 22, 529, 522)},
        {"超级列表框_试用", nullptr, QRect(-1, 22, 529, 522)},
        {"超级列表框_试用报告", nullptr, QRect(-1, 22, 529, 522)},
        {"编辑框1", nullptr, QRect(3, 62, 517, 394)},
        // Tab 0.
        {"按钮_开始领取", "开始领取", std::nullopt},
        {"按钮_剪辑板导入", "剪辑板导入", std::nullopt},
        {"按钮_文件导入", "从文件导入", std::nullopt},
        {"按钮_导入本地封装数据", "导入软件封装数据", std::nullopt},
        {"按钮_清空列表", "清空列表", std::nullopt},
        {"按钮_清空本地记录", "清空本地领取记录", std::nullopt},
        {"标签5", "软件内封装数据", std::nullopt},
        {"标签8", "其它方式", std::nullopt},
        {"标签2", "其它设置", std::nullopt},
        {"标签_封装数据1", "数据不定期更新 请注意论坛", std::nullopt},
        {"标签12", "只领取包含京豆的礼包", std::nullopt},
        {"选择框_指定领取初始ID", "指定初始领取ID", std::nullopt},
        {"选择框_不领取无京豆礼包", "", std::nullopt},
        {"选择框_启用关注领取间隔", "领取间隔", std::nullopt},
        {"单选框_列表模式", "列表模式", std::nullopt},
        {"单选框_穷举模式", "穷举模式", std::nullopt},
        {"标签_穷举次数", "穷 举 次 数：", std::nullopt},
        {"标签_穷举开始ID", "起始店铺ID：", std::nullopt},
        // Tab 1.
        {"按钮_签到开始领取", "开始领取", std::nullopt},
        {"按钮_签到清空列表", "清空列表", std::nullopt},
        {"按钮_签到剪辑板导入", "剪辑板导入", std::nullopt},
        {"按钮_签到文件导入", "从文件导入", std::nullopt},
        {"标签14", "导入签到店铺列表", std::nullopt},
        {"标签4", "导入说明", std::nullopt},
        // Tab 2.
        {"按钮_开始获取试用商品", "开始获取", std::nullopt},
        {"按钮_试用全选", "全选", std::nullopt},
        {"按钮_开始申请试用", "开始申请", std::nullopt},
        {"选择框_试用_试用全部", "全部分类", std::nullopt},
        {"选择框_试用_更多惊喜", "更多惊喜", std::nullopt},
        {"选择框_是否显示试用商品价格", "是否显示商品价格", std::nullopt},
        {"选择框_随机试用间隔", "随机间隔", std::nullopt},
        {"标签30", "京东试用中心", std::nullopt},
        {"标签29", "我申请的试用", std::nullopt},
        {"图片框_试用缩略图", nullptr, std::nullopt},
        // Tab 3.
        {"按钮_获取试用报告", "开始采集", std::nullopt},
        {"标签_服务器试用报告数量", "总报告数：78203条", std::nullopt},
        {"标签_试用报告下载进度", "获取进度：0/0页", std::nullopt},
        {"标签_试用相关条数", "相关条数：0条", std::nullopt},
        // Tab 4.
        {"标签35", "使用说明：", std::nullopt},
        {"标签37", "详情使用说明请前往汇利坊论坛查看", std::nullopt},
        {"标签34", nullptr, std::nullopt},
        {"标签36", nullptr, std::nullopt},
        {"图片框1", nullptr, std::nullopt},
        {"简单超文本框1", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        // Tags every failure in this iteration with the control's name, since the loop runs the
        // same checks for each case.
        SCOPED_TRACE(c.name);
        auto* widget = window.findChild<QWidget*>(QString::fromUtf8(c.name));
        // A missing widget ends the whole test here, because the dereferences below would
        // otherwise fail.
        ASSERT_NE(widget, nullptr);
        if (c.place) {
            EXPECT_EQ(in_window(widget), *c.place);
        }
        if (!c.caption) continue;
        const QString caption = QString::fromUtf8(c.caption);
        QString text;
        // QAbstractButton covers push buttons, check boxes and radio buttons alike; labels and
        // line edits are tried next.
        if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
            text = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(widget)) {
            text = l->text();
        } else if (auto* e = qobject_cast<QLineEdit*>(widget)) {
            text = e->text();
        } else {
            // Any other widget type given a caption is reported, and the comparison below then
            // also fails on the empty text.
            ADD_FAILURE() << "no caption to check";
        }
        EXPECT_EQ(text, caption);
    }
    // This picture box has no place in the table, so only its size is checked.
    EXPECT_EQ(find<QLabel>("图片框1")->size(), QSize(164, 51));
    EXPECT_EQ(find<QLineEdit>("编辑框_密码")->echoMode(), QLineEdit::Password);
}

// Walks all five tabs so that the lazily built ones exist. isVisibleTo then limits each pass to
// the controls on the tab that is current.
TEST_F(MainWindowTest, EveryCaptionFitsItsControl) {
    MainWindow& window = shown_window();
    for (int tab = 0; tab < 5; ++tab) {
        window.tabs()->setCurrentIndex(tab);
        for (auto* button : window.findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
            // A push button's size hint has a minimum width of its own; its text is what must fit.
            const int needed = qobject_cast<QPushButton*>(button)
                                   ? button->fontMetrics().horizontalAdvance(button->text()) + 6
                                   : button->sizeHint().width();
            // For check boxes and radio buttons the size hint includes the indicator, so the whole
            // hint must fit within the control's width.
            EXPECT_LE(needed, button->width()) << button->objectName().toStdString();
        }
        for (auto* label : window.findChildren<QLabel*>()) {
            // Skips labels whose width is not a single line of text: word-wrapped, multi-line,
            // rich-text and empty labels, and rows of "_".
            if (!label->isVisibleTo(&window) || label->wordWrap() || label->text().contains('\n') ||
                label->text().startsWith('_') || label->textFormat() == Qt::RichText ||
                label->text().isEmpty())
                continue;
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                << label->objectName().toStdString();
        }
    }
}

TEST_F(MainWindowTest, InitialStatesOfTheTabs) {
    shown_window();
    // The field holds "1" even though it starts disabled.
    EXPECT_EQ(find<QLineEdit>("编辑框_初始ID")->text(), "1");
    EXPECT_FALSE(find<QLineEdit>("编辑框_初始ID")->isEnabled());
    EXPECT_TRUE(find<QCheckBox>("选择框_不领取无京豆礼包")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("选择框_启用关注领取间隔")->isChecked());
    EXPECT_EQ(find<QLineEdit>("编辑框_关注领取间隔起始")->text(), "1");
    EXPECT_EQ(find<QLineEdit>("编辑框_关注领取间隔结束")->text(), "5");
    EXPECT_FALSE(find<QLineEdit>("编辑框_关注领取间隔起始")->isEnabled());
    EXPECT_FALSE(find<QLineEdit>("编辑框_关注领取间隔结束")->isEnabled());
    EXPECT_TRUE(find<QRadioButton>("单选框_列表模式")->isChecked());
    // With 单选框_列表模式 checked, these five controls are hidden, while the five in the next loop are
    // shown.
    for (const char* name : {"标签_穷举次数", "标签_穷举开始ID", "标签_穷举功能说明",
                             "编辑框_穷举数量", "编辑框_穷举开始ID"})
        EXPECT_TRUE(find<QWidget>(QString::fromUtf8(name))->isHidden()) << name;
    for (const char* name : {"标签5", "按钮_导入本地封装数据", "按钮_剪辑板导入",
                             "选择框_指定领取初始ID", "按钮_清空本地记录"})
        EXPECT_FALSE(find<QWidget>(QString::fromUtf8(name))->isHidden()) << name;

    // Three items; the data of items 1 and 2 is checked as 3 and 5, and item 0's data is not
    // checked.
    auto* type = find<QComboBox>("组合框_试用类型");
    ASSERT_EQ(type->count(), 3);
    EXPECT_EQ(type->currentText(), "免费试用");
    EXPECT_EQ(type->itemText(1), "闪电试");
    EXPECT_EQ(type->itemData(1).toInt(), 3);
    EXPECT_EQ(type->itemText(2), "30天试用");
    EXPECT_EQ(type->itemData(2).toInt(), 5);
    // Counts every check box whose object name has the prefix, 选择框_试用_试用全部 and 选择框_试用_更多惊喜
    // included. All 13 must start unchecked.
    int categories = 0;
    for (auto* box : window_->findChildren<QCheckBox*>())
        if (box->objectName().startsWith("选择框_试用_")) {
            ++categories;
            EXPECT_FALSE(box->isChecked());
        }
    EXPECT_EQ(categories, 13);
    EXPECT_FALSE(find<QCheckBox>("选择框_是否显示试用商品价格")->isChecked());
    for (const char* name : {"编辑框_试用价格最低", "编辑框_试用价格最高"}) {
        EXPECT_TRUE(find<QLineEdit>(QString::fromUtf8(name))->text().isEmpty());
        EXPECT_FALSE(find<QLineEdit>(QString::fromUtf8(name))->isEnabled());
    }
    EXPECT_EQ(find<QLineEdit>("编辑框_试用申请延迟")->text(), "5");
    EXPECT_TRUE(find<QLineEdit>("编辑框_试用申请延迟")->isEnabled());
    // The keyword box starts with this text as its actual text, not as a Qt placeholder; the
    // report tab test covers how focus changes it.
    EXPECT_EQ(find<QLineEdit>("编辑框_报告采集关键词")->text(), "输入搜索关键词");

    // Login panel: account-login form, QR timer stopped.
    for (const char* name : {"图片框_二维码", "图片框_用户头像", "标签_登陆用户名", "按钮_退出"})
        EXPECT_TRUE(find<QWidget>(QString::fromUtf8(name))->isHidden()) << name;
    EXPECT_TRUE(find<QRadioButton>("单选框_账号登陆")->isChecked());
    // The timer is found by its object name, which proves it is a child of the window.
    auto* timer = find<QTimer>("时钟1");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());

    // Collects the menu's action texts in order, so the comparisons below also check their
    // sequence.
    auto menu_items = [&](const char* name) {
        QStringList items;
        for (auto* action : find<QMenu>(QString::fromUtf8(name))->actions())
            items << action->text();
        return items;
    };
    EXPECT_EQ(menu_items("试用商品列表菜单"), QStringList({"申请该商品", "删除该商品", "清空列表",
                                                           "打开试用详情页", "打开商品详情页"}));
    EXPECT_EQ(menu_items("试用报告菜单"),
              QStringList({"查看试用报告", "查看相关商品", "清空报告列表"}));
}

TEST_F(MainWindowTest, ListColumnsHaveTheirTitlesAndWidths) {
    shown_window();
    struct Column {
        const char* title;
        int width;
    };
    // A width of 0 marks a column that must be hidden, and hidden columns have no size compared.
    const std::pair<const char*, std::vector<Column>> lists[] = {
        {"超级列表框_京豆",
         {{"ID", 40}, {"店铺ID", 80}, {"礼包内容", 150}, {"状态", 100}, {"时间", 158}}},
        {"超级列表框_签到", {{"ID", 40}, {"店铺ID", 100}, {"签到结果", 388}}},
        {"超级列表框_试用",
         {{"ID", 50},
          {"商品名称", 228},
          {"京东价格", 60},
          {"份数", 60},
          {"试用类型", 60},
          {"申请状态", 70},
          {"试用ID", 0},
          {"商品ID", 0},
          {"商品图片", 0},
          {"店铺ID", 0}}},
        {"超级列表框_试用报告",
         {{"ID", 40}, {"商品名称", 348}, {"发布时间", 118}, {"报告链接", 0}, {"商品链接", 0}}},
    };
    for (const auto& [name, columns] : lists) {
        SCOPED_TRACE(name);
        auto* view = find<QTreeView>(QString::fromUtf8(name));
        ASSERT_NE(view, nullptr);
        // Asserted because the loop reads header data and section sizes for every listed column.
        ASSERT_EQ(view->model()->columnCount(), static_cast<int>(columns.size()));
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            EXPECT_EQ(view->model()->headerData(c, Qt::Horizontal).toString(),
                      QString::fromUtf8(columns[c].title));
            EXPECT_EQ(view->isColumnHidden(c), columns[c].width == 0) << c;
            if (columns[c].width > 0) {
                EXPECT_EQ(view->header()->sectionSize(c), columns[c].width) << c;
            }
        }
        // The visible widths add up to 528 for the first three lists (for example 40 + 80 + 150 +
        // 100 + 158) and to 506 for the last. All fit within the 529-pixel list, so no scroll bar
        // may appear.
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible()) << "the columns fit the list";
    }
}

TEST_F(MainWindowTest, UsageTextIsShownAsWritten) {
    const QString expected = QStringLiteral(
        "关注领京豆：选择->列表模式<-或->穷举模式<-\r\n\r\n一、列表模式\r\n    "
        "先导入京东店铺数据->采集云端数据<-"
        "或通过网址、剪辑版或文件导入（无格式要求，只要文本中包含店铺链接即可导入）\r\n    "
        "导入完成后点击->开始领取<-即可\r\n    "
        "采集完后可选->指定初始ID<-并输入起始数，即可从列表中指定位置开始领取\r\n    "
        "已领取过的店铺会存储在本地，再次领取会自动跳过已领过的店铺\r\n\r\n二、穷举模式\r\n    "
        "输入起始ID和穷举次数后点击->开始领取<-即可\r\n    "
        "推荐大家多使用此功能，穷举到有礼包的店铺会自动上传到服务器，供大家领取\r\n\r\n签到领京豆："
        "\r\n\r\n    导入店铺链接后点击->开始领取<-即可\r\n    "
        "导入方式同上，推荐使用剪辑版导入，打开有签到链接的网页CTRL+A全选后CTRL+C复制，点击->"
        "剪辑版导入<-即可\r\n\r\n京东试用申请：\r\n\r\n    "
        "选择要采集的->试用分类<-并选择过滤条件，点击->开始获取<-，点击->全选<-"
        "或手动选择要申请的商品，点击->开始申请<-即可");
    // The static text is checked before any window exists, with its "\r\n" line breaks as written.
    EXPECT_EQ(GuideTab::usage_text(), expected);
    shown_window();
    auto* usage = find<QPlainTextEdit>("编辑框1");
    ASSERT_NE(usage, nullptr);
    // The editor's plain text has "\n" where the source has "\r\n", so the expectation is
    // converted to match.
    EXPECT_EQ(usage->toPlainText(), QString(expected).replace("\r\n", "\n"));
    // Each "\r\n" starts a new block, so the block count is the number of breaks plus one.
    EXPECT_EQ(usage->document()->blockCount(), expected.count("\r\n") + 1);
    EXPECT_TRUE(usage->isReadOnly());
}

TEST_F(MainWindowTest, BalanceRowShowsOnlyOnTheFirstTwoTabs) {
    MainWindow& window = shown_window();
    const char* const row[] = {"标签13", "标签21", "标签_京豆数量", "标签_京豆刷新"};
    // The order moves forward and back, and repeats tabs 1 and 3. This shows that the row follows
    // the tab each time rather than only on the first switch.
    for (int tab : {2, 3, 4, 0, 1, 3, 1}) {
        window.tabs()->setCurrentIndex(tab);
        for (const char* name : row)
            EXPECT_EQ(find<QWidget>(QString::fromUtf8(name))->isVisible(), tab <= 1)
                << name << " on tab " << tab;
    }
}

TEST_F(MainWindowTest, StartUpReadsTheScanFieldsAndRestoresTheSession) {
    MainWindow& window = make_window();
    int restored = 0;
    // The counter proves that prepare_main_window calls the restore exactly once. The check inside
    // proves that the balance label is already set when it runs.
    window.set_restore_session([&] {
        ++restored;
        // The restore comes last: the fields are already in place.
        EXPECT_EQ(find<QLabel>("标签_京豆数量")->text(), "未登陆");
    });
    // Set before start-up and expected false afterwards, so start-up must clear the flag.
    context_->session.logged_in = true;
    window.prepare_main_window();
    EXPECT_EQ(restored, 1);
    EXPECT_FALSE(context_->session.logged_in);
    // This test stores no exhsid or exhnum beforehand, so the start box is empty and the count box
    // holds 1000.
    EXPECT_EQ(find<QLineEdit>("编辑框_穷举开始ID")->text(), "");
    EXPECT_EQ(find<QLineEdit>("编辑框_穷举数量")->text(), "1000");
    // Made private, parents included: the record files are named after accounts.
    const QString records = QString::fromStdString(app::ShopStore::default_directory());
    // Checks the records directory and its parent; neither may be readable by group or others.
    for (const QString& dir : {records, QFileInfo(records).path()}) {
        EXPECT_TRUE(QDir(dir).exists()) << dir.toStdString();
        EXPECT_EQ(QFile::permissions(dir) & (QFile::ReadGroup | QFile::ReadOther), 0)
            << dir.toStdString();
    }
}

TEST_F(MainWindowTest, ScanFieldsRoundTripThroughTheSettingsFile) {
    struct Case {
        const char* label;
        QString typed_start;
        QString typed_count;
        std::string stored_start;  // exhsid after close
        std::string stored_count;  // exhnum after close
        QString start_next;        // boxes at the next start
        QString count_next;
    };
    // Worked cases: " 12 3 " is stored as "123", and two U+3000 spaces around "4" and "5" leave
    // "45". An empty start stores the 99 written below, and an empty count is stored as "" rather
    // than reverting to 1000.
    const Case cases[] = {
        {"spaces removed", " 12 3 ", "50", "123", "50", "123", "50"},
        {"full-width spaces removed", QStringLiteral("\u30004\u30005"), "7", "45", "7", "45", "7"},
        {"empty start keeps the old one", "", "1000", "99", "1000", "99", "1000"},
        {"empty count stays empty", "8", "", "8", "", "8", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Written again before each case, so the empty-start case always finds 99 to keep.
        context_->settings.write_value(settings::Settings::kLoginSection, "exhsid", "99");
        MainWindow& window = make_window();
        window.prepare_main_window();
        find<QLineEdit>("编辑框_穷举开始ID")->setText(c.typed_start);
        find<QLineEdit>("编辑框_穷举数量")->setText(c.typed_count);
        // Closing is what writes the two boxes; the values are read back from the file before any
        // new window exists.
        window.close();
        EXPECT_EQ(stored("exhsid"), c.stored_start);
        EXPECT_EQ(stored("exhnum"), c.stored_count);
        // A fresh window over the same settings shows what the next start-up loads from the file.
        MainWindow& next = restart();
        next.prepare_main_window();
        EXPECT_EQ(find<QLineEdit>("编辑框_穷举开始ID")->text(), c.start_next);
        EXPECT_EQ(find<QLineEdit>("编辑框_穷举数量")->text(), c.count_next);
    }
}

TEST_F(MainWindowTest, CloseShutsTheStoreAndOpensTheMakerSiteOnlyWhenSet) {
    // The store is opened and the session flag is set, so the close can be seen to reset both.
    ASSERT_TRUE(context_->store.open_store("account"));
    context_->session.store_open = true;
    MainWindow& window = shown_window();
    window.close();
    EXPECT_FALSE(context_->store.is_open());
    EXPECT_FALSE(context_->session.store_open);
    EXPECT_TRUE(opened_urls().isEmpty()) << "no maker site set: nothing is opened";

    context_->settings.set_endpoint(settings::Role::MAKER_SITE, "maker.example");
    MainWindow& second = restart();
    second.prepare_main_window();
    second.show();
    second.close();
    EXPECT_EQ(opened_urls(), QStringList({"https://maker.example?ref=beanpod"}));
}

TEST_F(MainWindowTest, LinkLabels) {
    context_->settings.set_endpoint(settings::Role::MAKER_SITE, "maker.example");
    MainWindow& window = shown_window();
    EXPECT_TRUE(window.windowTitle().contains("maker.example"));
    // Tab 4 is made current first, so that its link label exists and can be clicked.
    window.tabs()->setCurrentIndex(4);
    QTest::mouseClick(find<QLabel>("标签37"), Qt::RightButton);
    EXPECT_TRUE(opened_urls().isEmpty()) << "only the left button opens";
    QTest::mouseClick(find<QLabel>("标签37"), Qt::LeftButton);
    EXPECT_EQ(opened_urls(), QStringList({"https://maker.example?ref=beanpod"}));

    QTest::mouseClick(find<QLabel>("标签38"), Qt::LeftButton);
    WeChatWindow* wechat = window.wechat_window();
    ASSERT_NE(wechat, nullptr);
    EXPECT_TRUE(wechat->isVisible());
    // Any modality other than NonModal passes; the window must also be a child of the main window.
    EXPECT_NE(wechat->windowModality(), Qt::NonModal);
    EXPECT_EQ(wechat->parentWidget(), &window);
    EXPECT_EQ(wechat->size(), QSize(528, 321));
    QStringList captions;
    for (auto* label : wechat->findChildren<QLabel*>())
        if (!label->text().isEmpty()) captions << label->text();
    EXPECT_TRUE(captions.contains("微信订阅号"));
    EXPECT_TRUE(captions.contains("微信小程序"));
    // A second click while the first window is open must not create another.
    QTest::mouseClick(find<QLabel>("标签38"), Qt::LeftButton);
    EXPECT_EQ(window.findChildren<WeChatWindow*>().size(), 1) << "one window at a time";
    wechat->close();
    // Polled rather than checked at once, so the pointer only has to turn null within the wait.
    EXPECT_TRUE(wait_until([&] { return window.wechat_window() == nullptr; }));
}

TEST_F(MainWindowTest, QtsOwnDialogsSpeakChinese) {
    // Fails with a hint when Qt's own Chinese translations cannot be installed on the machine.
    ASSERT_TRUE(install_qt_translations()) << "qt6-translations-l10n is not installed";
    QMessageBox box(QMessageBox::Information, QStringLiteral("信息："), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    // Any translation of this QFileDialog string counts, as long as it differs from the English
    // source.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("&Open"));
}

}  // namespace
}  // namespace beanpod::gui
