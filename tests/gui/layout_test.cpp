// The window's layout as the user meets it: in every login state and both
// gift modes, on every tab, no visible control lies over another (a label
// drawn over a link or a button swallows its clicks), and every caption
// fits its control.

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include "gift_tab.h"
#include "login_test_support.h"

namespace beanpod::gui {
namespace {

using testing::wait_until;

// The widgets a user sees as one control. Their own parts (a list's header
// and scroll bars, a combo box's edit) belong to them and are not compared.
bool is_control(const QWidget* w) {
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

bool inside_a_control(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (is_control(p)) return true;
    return false;
}

QString name_of(const QWidget* w) {
    if (!w->objectName().isEmpty()) return w->objectName();
    if (auto* label = qobject_cast<const QLabel*>(w))
        return QStringLiteral("label \"%1\"").arg(label->text());
    return QString::fromLatin1(w->metaObject()->className());
}

// "a / b" for every pair of visible controls whose rectangles share a pixel;
// `compared` gets the number of controls looked at.
std::vector<std::string> overlaps(QWidget& window, int& compared) {
    std::vector<std::pair<QWidget*, QRect>> controls;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible() || !is_control(w) || inside_a_control(w, &window)) continue;
        controls.emplace_back(w, QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
    }
    compared = static_cast<int>(controls.size());
    std::vector<std::string> found;
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i].second.intersects(controls[j].second))
                found.push_back((name_of(controls[i].first) + QStringLiteral(" / ") +
                                 name_of(controls[j].first))
                                    .toStdString());
    return found;
}

// Captions that do not fit: one line per line of text, each within the
// control's width, and all lines within its height.
std::vector<std::string> clipped_captions(QWidget& window) {
    std::vector<std::string> found;
    for (auto* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap() ||
            label->textFormat() == Qt::RichText || inside_a_control(label, &window))
            continue;
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        const QFontMetrics metrics = label->fontMetrics();
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const int height =
            lines.size() == 1 ? metrics.height() - 2 : lines.size() * metrics.lineSpacing();
        if (widest > label->contentsRect().width() || height > label->contentsRect().height())
            found.push_back(name_of(label).toStdString() + " (" + std::to_string(widest) + "x" +
                            std::to_string(height) + " in " +
                            std::to_string(label->contentsRect().width()) + "x" +
                            std::to_string(label->contentsRect().height()) + ")");
    }
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty() || inside_a_control(button, &window))
            continue;
        // A push button's size hint has a minimum width of its own; its text is what must fit.
        const int needed = qobject_cast<QPushButton*>(button)
                               ? button->fontMetrics().horizontalAdvance(button->text()) + 6
                               : button->sizeHint().width();
        if (needed > button->width()) found.push_back(name_of(button).toStdString());
    }
    return found;
}

class LayoutTest : public testing::LoginPanelTest {
protected:
    // Every tab, and on tab 0 both gift modes.
    void expect_clean_layout(MainWindow& window, const char* login_state) {
        for (int tab = 0; tab < window.tabs()->count(); ++tab) {
            window.tabs()->setCurrentIndex(tab);
            const std::vector<const char*> modes =
                tab == 0 ? std::vector<const char*>{"单选框_列表模式", "单选框_穷举模式"}
                         : std::vector<const char*>{"单选框_列表模式"};
            for (const char* mode : modes) {
                find<QRadioButton>(QString::fromUtf8(mode))->click();
                QApplication::processEvents();
                SCOPED_TRACE(std::string(login_state) + ", tab " + std::to_string(tab) + ", " +
                             mode);
                int compared = 0;
                for (const std::string& pair : overlaps(window, compared))
                    ADD_FAILURE() << "overlap: " << pair;
                // The tab's own controls, the login panel and the labels around the tabs.
                EXPECT_GE(compared, 15);
                for (const std::string& name : clipped_captions(window))
                    ADD_FAILURE() << "caption does not fit: " << name;
            }
        }
        find<QRadioButton>(QStringLiteral("单选框_列表模式"))->click();
        window.tabs()->setCurrentIndex(0);
    }
};

TEST_F(LayoutTest, NoControlCoversAnotherInAnyLoginStateOrGiftMode) {
    MainWindow& window = start();
    ASSERT_TRUE(find<QWidget>("按钮_登陆")->isVisible());
    expect_clean_layout(window, "account login");

    find<QRadioButton>("单选框_扫码登陆")->click();
    ASSERT_TRUE(wait_until([&] { return has_picture("图片框_二维码"); }));
    expect_clean_layout(window, "QR login");
    find<QRadioButton>("单选框_账号登陆")->click();
    ASSERT_TRUE(settle());

    context_->settings.write("cookies", open_session_cookies());
    MainWindow& again = restart();
    panel_ = new LoginPanel(again);
    again.prepare_main_window();
    again.show();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(wait_until([&] { return find<QWidget>("按钮_退出")->isVisible(); }));
    expect_clean_layout(again, "logged in");
}

TEST_F(LayoutTest, RefreshAnswersOverItsWholeCaption) {
    MainWindow& window = start();
    QWidget* refresh = find<QWidget>("标签_京豆刷新");
    // What lies under each pixel of the caption is the link itself.
    for (int y = 0; y < refresh->height(); ++y)
        for (int x = 0; x < refresh->width(); x += 4) {
            const QPoint at = refresh->mapTo(&window, QPoint(x, y));
            ASSERT_EQ(window.childAt(at), refresh) << "covered at " << x << "," << y;
        }
}

}  // namespace
}  // namespace beanpod::gui
