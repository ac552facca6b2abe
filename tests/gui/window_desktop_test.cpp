// The window on a desktop, headless: one window per settings file, an
// address shown when no browser opens, the file dialog's folder, and the
// tab row in the palette's colours.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLockFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <future>

#include "file_dialog.h"
#include "gui_test_support.h"
#include "open_in_browser.h"
#include "single_instance.h"

namespace beanpod::gui {
namespace {

using testing::GuiTest;
using testing::wait_until;

class WindowDesktopTest : public GuiTest {};

// A second start on the same settings file asks the first window to come to
// the front and opens none of its own; another settings file is another window.
TEST_F(WindowDesktopTest, OneWindowPerSettingsFile) {
    const QString settings = sandbox_path() + QStringLiteral("/config.ini");
    SingleInstance first(settings);
    ASSERT_EQ(first.claim(), SingleInstance::Claim::First);
    QSignalSpy raised(&first, &SingleInstance::raise_requested);

    // The same file, spelt another way. The second start stands in another
    // thread, as it would in another process, while the first window's event
    // loop answers it.
    auto second = std::async(std::launch::async, [&] {
        SingleInstance instance(sandbox_path() + QStringLiteral("/./config.ini"));
        return instance.claim();
    });
    ASSERT_TRUE(wait_until(
        [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(second.get(), SingleInstance::Claim::RaisedOther);
    EXPECT_EQ(raised.count(), 1);

    SingleInstance other(sandbox_path() + QStringLiteral("/other.ini"));
    EXPECT_EQ(other.claim(), SingleInstance::Claim::First);
    EXPECT_EQ(raised.count(), 1);
}

// A first window that holds the file but does not answer: the second start
// says why it cannot open, naming the process.
TEST_F(WindowDesktopTest, ASecondStartSaysWhyItCannotOpen) {
    const QString settings = sandbox_path() + QStringLiteral("/config.ini");
    auto first = std::make_unique<SingleInstance>(settings);
    ASSERT_EQ(first->claim(), SingleInstance::Claim::First);
    // The first window hangs: its socket stops answering.
    const QString key = SingleInstance::key_for(settings);
    first.reset();
    QLockFile held(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                   QLatin1Char('/') + key + QStringLiteral(".lock"));
    ASSERT_TRUE(held.tryLock(0));

    SingleInstance second(settings);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::Refused);
    EXPECT_TRUE(second.reason().contains(QString::number(QCoreApplication::applicationPid())))
        << second.reason().toStdString();
    held.unlock();

    // Once it has gone, the next start opens its window.
    SingleInstance third(settings);
    EXPECT_EQ(third.claim(), SingleInstance::Claim::First);
}

// Every page link of the window goes through open_in_browser.
TEST_F(WindowDesktopTest, AnAddressNoBrowserOpenedIsShownToCopy) {
    make_window().show();
    record_browser_opens(true, false);
    const QString address = QStringLiteral("https://try.example/report/700005.html");
    open_in_browser(address);
    record_browser_opens(true, true);
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    const MessageBox::Shown box = MessageBox::last_shown();
    EXPECT_EQ(box.text,
              QStringLiteral("无法打开浏览器，请复制下面的地址到浏览器中打开：\n") + address);
    EXPECT_EQ(box.title, QStringLiteral("提示信息"));

    // With a browser nothing is said.
    MessageBox::clear_shown();
    open_in_browser(address);
    EXPECT_TRUE(MessageBox::shown().empty());
}

// The file dialog opens in the home folder, then in the folder of the last
// file chosen, also after a restart (the folder is kept in the settings).
TEST_F(WindowDesktopTest, TheFileDialogStartsAtHomeAndRemembersTheLastFolder) {
    const QByteArray home = qgetenv("HOME");
    const QString fake_home = sandbox_path() + QStringLiteral("/home");
    QDir().mkpath(fake_home);
    qputenv("HOME", fake_home.toUtf8());
    make_window().show();
    EXPECT_EQ(FileDialog::start_folder(), fake_home);

    const QString folder = sandbox_path() + QStringLiteral("/导入 文件");
    QDir().mkpath(folder);
    FileDialog::set_next_file_name(folder + QStringLiteral("/shops.txt"));
    FileDialog::open_file_name(window_.get(), QString());
    EXPECT_EQ(FileDialog::start_folder(), folder);

    window_->close();
    restart().show();
    EXPECT_EQ(FileDialog::start_folder(), folder);

    // The real dialog opens there.
    FileDialog::set_recording(false);
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            poll->deleteLater();
            shown = dialog->directory().absolutePath();
            dialog->reject();
        });
        poll->start(10);
    });
    FileDialog::open_file_name(window_.get(), QString());
    FileDialog::set_recording(true);
    EXPECT_EQ(shown, folder);

    // A folder that has gone: home again.
    QDir(folder).removeRecursively();
    EXPECT_EQ(FileDialog::start_folder(), fake_home);
    qputenv("HOME", home);
}

// The tab row follows the palette: on a dark palette the tabs are dark, and
// their captions drawn in the palette's light text.
TEST_F(WindowDesktopTest, TheTabRowFollowsTheDarkPalette) {
    const QPalette light = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Link, QColor(0x7a, 0xb7, 0xff));
    QApplication::setPalette(dark);
    make_window().show();
    QTabBar* bar = window_->findChild<QTabWidget*>(QStringLiteral("高级选择夹_功能"))->tabBar();
    const QImage row = bar->grab().toImage();
    QApplication::setPalette(light);
    // A point of an unchosen tab's face, away from its caption and border.
    const QRect tab = bar->tabRect(1);
    const QColor face = row.pixelColor(tab.left() + 3, tab.bottom() - 2);
    EXPECT_LT(face.lightness(), 90) << face.name().toStdString();
    // Some pixel of the caption is light.
    int light_pixels = 0;
    for (int x = tab.left(); x < tab.right(); ++x)
        for (int y = tab.top(); y < tab.bottom(); ++y)
            if (row.pixelColor(x, y).lightness() > 180) ++light_pixels;
    EXPECT_GT(light_pixels, 10);
}

}  // namespace
}  // namespace beanpod::gui
