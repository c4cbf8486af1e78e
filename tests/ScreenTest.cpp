// The desktop on a small screen: ctest runs this binary at QT_SCALE_FACTOR=2 on an
// offscreen 1280x800 screen, so 640x400 device-independent pixels.
#include "TestSupport.h"

#include "Desktop.h"
#include "FormWindow.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

namespace test {
namespace {

// Before main() makes the QApplication: scale 2 on an offscreen 1280x800 screen.
const bool g_smallScreen = [] {
    qputenv("QT_SCALE_FACTOR", "2");
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" MENUDESK_SCREEN_JSON);
    return true;
}();

class ScreenTest : public HostTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_smallScreen);
        // The user's own settings stay untouched.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        work.copySampleFiles();
        QFile::copy(MENUDESK_SAMPLE_DB, QString::fromStdString(work.file("tables.db")));
    }
    void openLauncher()
    {
        startHost();
        host->d().desktop().showRemembered();
        host::Form launcher(*host);
        ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
        processEvents();
    }
    QTemporaryDir m_settings;
};

TEST_F(ScreenTest, DesktopAndLauncherFitTheAvailableArea)
{
    openLauncher();
    host::Desktop& desktop = host->d().desktop();
    const QRect area = desktop.screen()->availableGeometry();
    EXPECT_EQ(area.size(), QSize(640, 400));
    EXPECT_TRUE(area.contains(desktop.frameGeometry())) << desktop.frameGeometry().width() << "x"
                                                         << desktop.frameGeometry().height();
    // The status line is inside the window, not below the screen.
    EXPECT_TRUE(desktop.statusBar()->isVisible());
    EXPECT_TRUE(desktop.rect().contains(desktop.statusBar()->geometry()));
    // The launcher's window is inside the area; its page scrolls to the buttons.
    QMdiSubWindow* sub = desktop.mdiArea()->activeSubWindow();
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(desktop.mdiArea()->viewport()->rect().contains(sub->geometry()));
    auto* scroll = qobject_cast<QScrollArea*>(sub->widget());
    ASSERT_NE(scroll, nullptr);
    // At this size the page is drawn smaller and shows whole, without scrolling.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    QWidget* rebuild = host->d().topForm()->object("btnRebuild");
    scroll->ensureWidgetVisible(rebuild);
    processEvents();
    const QRect shown(rebuild->mapTo(scroll->viewport(), QPoint(0, 0)), rebuild->size());
    EXPECT_TRUE(scroll->viewport()->rect().intersects(shown));

    // Tile keeps every window inside the area.
    host::Form other(*host);
    ASSERT_TRUE(other.open("FORMA"));
    processEvents();
    host->d().carryOutHostCommand(std::int16_t(host::HostCommand::MenuWindowTile));
    processEvents();
    for (QMdiSubWindow* window : desktop.mdiArea()->subWindowList())
        EXPECT_TRUE(desktop.mdiArea()->viewport()->rect().contains(window->geometry()));

    // Cascade from an area scrolled to a window moved far out of it.
    QMdiArea* mdi = desktop.mdiArea();
    mdi->subWindowList().first()->move(900, 700);
    processEvents();
    mdi->horizontalScrollBar()->setValue(mdi->horizontalScrollBar()->maximum());
    mdi->verticalScrollBar()->setValue(mdi->verticalScrollBar()->maximum());
    processEvents();
    ASSERT_GT(mdi->verticalScrollBar()->maximum(), 0);
    host->d().carryOutHostCommand(std::int16_t(host::HostCommand::MenuWindowCascade));
    processEvents();
    for (QMdiSubWindow* window : mdi->subWindowList())
        EXPECT_TRUE(mdi->viewport()->rect().intersects(window->geometry()));
    EXPECT_EQ(mdi->subWindowList().size(), 2);
}

TEST_F(ScreenTest, GeometryIsRememberedBetweenRuns)
{
    openLauncher();
    const QRect placed(QPoint(20, 10), QSize(500, 300));
    host->d().desktop().setGeometry(placed);
    processEvents();
    const QRect before = host->d().desktop().geometry();
    host->d().desktop().close();
    host.reset();
    processEvents();
    openLauncher();
    // Give or take the frame that the platform adds back on restoring.
    const QRect after = host->d().desktop().geometry();
    EXPECT_NEAR(after.x(), before.x(), 12);
    EXPECT_NEAR(after.y(), before.y(), 12);
    EXPECT_NEAR(after.width(), before.width(), 12);
    EXPECT_NEAR(after.height(), before.height(), 12);
    EXPECT_NE(after.size(), QSize(624, 360)); // not the size that merely fits the screen
}

} // namespace
} // namespace test
