// The desktop's own bar, made only when it is due: a desktop that never gets an
// application's bar shows its own, whichever way it is first seen (the screen, a
// picture, a reader of the bar); a start whose form brings its bar shows that one
// alone, and the own bar is never made for it.
#include "TestSupport.h"

#include "Desktop.h"
#include "FormWindow.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace test {
namespace {

// The titles of the bar the window holds, read past the desktop's own reader (which
// would make an owed bar itself); a title without a popup reads "(no popup)".
std::vector<std::string> heldTitles(host::Desktop& desktop)
{
    std::vector<std::string> titles;
    for (const QAction* action : static_cast<QMainWindow&>(desktop).menuBar()->actions())
        titles.push_back(action->text().toStdString() + (action->menu() ? "" : " (no popup)"));
    return titles;
}

bool holdsMenuTitled(const host::Desktop& desktop, const QString& title)
{
    for (const QMenu* menu : desktop.findChildren<QMenu*>())
        if (menu->title() == title)
            return true;
    return false;
}

const std::vector<std::string> kOwnTitles { "&File", "&Edit", "&View", "&Window", "&Help" };
const std::vector<std::string> kOwnTitlesWithTools { "&File", "&Edit", "&View", "&Window", "&Tools", "&Help" };

class OwnMenuTest : public HostTest {
protected:
    void SetUp() override { work.copySampleFiles(); }
    host::Desktop& desktop() const { return host->d().desktop(); }
    void setDesigner() { desktop().setDesignMenu([] {}); }
};

// How the desktop is first seen, with no application bar ever shown.
enum class SeenBy { Screen, Picture, Reader };
struct NeverAnApplicationBar {
    const char* name;
    SeenBy seen;
    bool designer;
};

TEST_F(OwnMenuTest, ADesktopWithoutAnApplicationBarShowsItsOwn)
{
    const NeverAnApplicationBar cases[] = {
        { "on the screen", SeenBy::Screen, false },
        { "on the screen, with a designer", SeenBy::Screen, true },
        { "in a picture taken before it drew", SeenBy::Picture, false },
        { "in a picture, with a designer", SeenBy::Picture, true },
        { "through the desktop's reader, never shown", SeenBy::Reader, true },
    };
    for (const NeverAnApplicationBar& c : cases) {
        SCOPED_TRACE(c.name);
        host.reset();
        processEvents();
        startHost();
        if (c.designer)
            setDesigner();
        host::Desktop& shown = desktop();
        const std::vector<std::string>& titles = c.designer ? kOwnTitlesWithTools : kOwnTitles;
        switch (c.seen) {
        case SeenBy::Screen:
            shown.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
            processEvents();
            EXPECT_EQ(heldTitles(shown), titles);
            break;
        case SeenBy::Picture: {
            // As the scripted run takes it: shown, the event loop not yet run.
            shown.show();
            const QImage picture = shown.grab().toImage();
            EXPECT_EQ(heldTitles(shown), titles);
            // The bar in it, where and as it is once the window has drawn.
            QMenuBar* bar = static_cast<QMainWindow&>(shown).menuBar();
            const QRect place = bar->geometry();
            processEvents();
            EXPECT_EQ(bar->geometry(), place);
            EXPECT_EQ(picture.copy(place), shown.grab().toImage().copy(place));
            break;
        }
        case SeenBy::Reader:
            EXPECT_EQ(shown.menuBar()->actions().size(), qsizetype(titles.size()));
            EXPECT_EQ(heldTitles(shown), titles);
            EXPECT_FALSE(shown.isVisible());
            break;
        }
        // The popups are the real ones: File opens forms and reports.
        EXPECT_TRUE(holdsMenuTitled(shown, "Open &Report"));
        EXPECT_FALSE(shown.applicationMenuShown());
    }
}

// A start as the executable makes it: the desktop shown, then the startup form opened
// from the event loop before anything is drawn.
TEST_F(OwnMenuTest, AStartShowsTheLaunchersBarAlone)
{
    work.writeMenu({ item("&Forms", "Form &A", 1, 1, "11"), row("Main", "&Forms", 9, 1) });
    startHost();
    setDesigner();
    desktop().show();
    bool opened = false;
    QTimer::singleShot(0, &desktop(), [&] {
        host::Form launcher(*host);
        opened = launcher.open("LAUNCHER");
    });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop()));
    processEvents();
    ASSERT_TRUE(opened) << host->errorMessage();
    ASSERT_TRUE(desktop().applicationMenuShown());
    EXPECT_EQ(heldTitles(desktop()), (std::vector<std::string> { "&Forms", "&Tools" }));
    EXPECT_FALSE(holdsMenuTitled(desktop(), "Open &Report"));
    EXPECT_FALSE(holdsMenuTitled(desktop(), "&View"));
    // Once the launcher is gone, the drawn window has its own bar at once.
    host->d().closeWindow(host->d().topForm()->id());
    EXPECT_EQ(heldTitles(desktop()), kOwnTitlesWithTools);
    EXPECT_FALSE(desktop().applicationMenuShown());
}

} // namespace
} // namespace test
