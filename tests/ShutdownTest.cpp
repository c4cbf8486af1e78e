// Closing down from the menu: the menu library's CloseAll, AUXLIB's commands, and
// ending the host, each from inside a menu choice of a window being closed.
#include "TestSupport.h"

#include "Desktop.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QMenuBar>
#include <QProcess>

namespace test {
namespace {

// A row that runs a method: Exec is "Method", Lib names the library and Param the method. The
// parent order is fixed at 1, so order alone places the row within &File.
MenuRow method(std::string text, double order, std::string tag, std::string lib, std::string name)
{
    MenuRow r = item("&File", std::move(text), 1, order, std::move(tag));
    r.exec = "Method";
    r.lib = std::move(lib);
    r.param = std::move(name);
    return r;
}

// A row that opens a form. Param holds the form's name and the title its window gets, split by a
// bar: "FORMB|Form B" opens FORMB under the title Form B.
MenuRow form(std::string text, double order, std::string tag, std::string formSpec, std::string multi = "Y")
{
    MenuRow r = item("&File", std::move(text), 1, order, std::move(tag));
    r.exec = "Form";
    r.param = std::move(formSpec);
    r.multi = std::move(multi);
    return r;
}

// The tests choose these rows by id, which is 8000 plus the tag: tag "1" is chosen as 8001 and tag
// "13" as 8013. A changed tag therefore needs the matching choose calls changed too.
std::vector<MenuRow> shutdownRows()
{
    return {
        form("Form &A", 1, "11", "FORMA|Form A"),
        form("Form &B", 2, "12", "FORMB|Form B"),
        form("Launcher look-alike", 3, "13", "FORMA|LAUNCHER"),
        method("Close all (MENU)", 4, "1", "MENU", "CloseAll"),
        method("Close all (AUXLIB)", 5, "2", "AUXLIB", "CloseAll"),
        method("Quit", 6, "3", "AUXLIB", "QuitSystem"),
        method("Exit", 7, "4", "AUXLIB", "ExitSystem"),
        method("Close form", 8, "5", "AUXLIB", "CloseForm"),
        method("Method B", 9, "6", "AUXLIB", "DoMethodB"),
        row("Main", "&File", 9, 1),
    };
}

class ShutdownTest : public HostTest {
protected:
    void SetUp() override
    {
        work.copySampleFiles();
        work.writeMenu(shutdownRows());
        startHost();
    }
    // The Form is only a local handle: the window stays open after it goes out of scope, which the
    // later window lists depend on. A failed ASSERT leaves this helper, not the test that called
    // it.
    void open(const char* formName)
    {
        host::Form form(*host);
        ASSERT_TRUE(form.open(formName)) << host->errorMessage();
        processEvents();
    }
    // Hands the id straight to the host, past Qt's menu code. The events are run afterwards so
    // that closing work left in the queue is finished before a test looks at the windows.
    void choose(int id)
    {
        host->d().deliverMenuChoice(std::int16_t(id));
        processEvents();
    }
    // Launcher, two forms and a report; the launcher at the bottom.
    void openEverything()
    {
        // The order counts: each window opens in front of the earlier ones, and the list checked
        // at the end reads from front to back.
        open("LAUNCHER");
        choose(8011);
        choose(8012);
        host::Report report(*host);
        ASSERT_TRUE(report.open("MENUITEMS")) << host->errorMessage();
        processEvents();
        // Without a password here and the hidden speed bar below, expectClosedDown would find zero
        // passwords and a showing bar even if closing down reset neither.
        host->addPassword("secret");
        choose(301); // hide the speed bar
        ASSERT_FALSE(host->isSpeedBarShowing());
        ASSERT_EQ(windows(), (std::vector<std::string> { "Menu Items", "Form B", "Form A", "Launcher" }));
    }
    std::vector<std::string> windows() const { return host->d().windowTitles(); }
    std::vector<std::string> boxes() const { return describe(responder.boxes); }
    // Says something about the password and the speed bar only after openEverything, which moves
    // both away from the values expected here.
    void expectClosedDown()
    {
        EXPECT_TRUE(windows().empty());
        EXPECT_EQ(shownMenu(), "(none)"); // the desktop's own menu is back
        EXPECT_TRUE(host->isSpeedBarShowing());
        EXPECT_EQ(host->passwordCount(), 0);
    }
};

TEST_F(ShutdownTest, MenuCloseAllFromTheLauncherClosesEverythingTheLauncherLast)
{
    openEverything();
    host::Form launcher(*host);
    ASSERT_TRUE(launcher.attach("Launcher"));
    launcher.bringToTop();
    choose(8001);
    expectClosedDown();
    EXPECT_TRUE(boxes().empty());
}

// openEverything leaves the report in front, so Form B is raised first to make the choice come
// from it.
TEST_F(ShutdownTest, MenuCloseAllFromASampleFormInFront)
{
    openEverything();
    host::Form formB(*host);
    ASSERT_TRUE(formB.attach("Form B"));
    formB.bringToTop();
    choose(8001);
    expectClosedDown();
}

TEST_F(ShutdownTest, AfterCloseAllTheLauncherStartsAgainAndEverythingWorks)
{
    open("LAUNCHER");
    choose(8001);
    ASSERT_TRUE(windows().empty());
    choose(8006); // no form is open: an application item does nothing
    EXPECT_TRUE(boxes().empty());
    open("LAUNCHER");
    // describe writes a pop-up as its text and a bracket, so these six characters show that the
    // menu is up again without fixing the items in it.
    EXPECT_EQ(shownMenu().substr(0, 6), "&File[");
    choose(8006);
    EXPECT_EQ(boxes(), std::vector<std::string> { "iB: You've executed Method B in the Auxilary Library." });
}

TEST_F(ShutdownTest, ClickedInTheOpenMenuEverythingCloses)
{
    // Through Qt's own menu code, as a user does it: the popup is open, its item is
    // clicked, and the handler closes the windows and replaces the very menu that
    // was clicked.
    openEverything();
    host::Desktop& desktop = host->d().desktop();
    desktop.show();
    QMenu* file = desktop.menuBar()->actions().front()->menu();
    ASSERT_NE(file, nullptr);
    file->popup(QPoint(10, 30));
    // The click needs a popup that is laid out and on screen, or the geometry of its item could
    // not be relied on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    QAction* closeAll = nullptr;
    // The item is found by its id rather than its text, since two rows of this menu begin with
    // "Close all".
    for (QAction* action : file->actions())
        if (host::menuItemId(action) == 8001)
            closeAll = action;
    ASSERT_NE(closeAll, nullptr);
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(closeAll).center());
    processEvents();
    expectClosedDown();
}

// The missing launcher is reported in an information box, yet Form A, from which the choice came,
// is closed all the same.
TEST_F(ShutdownTest, MenuCloseAllWithoutTheLauncherSaysSo)
{
    open("LAUNCHER");
    choose(8011);
    host::Form launcher(*host);
    ASSERT_TRUE(launcher.attach("Launcher"));
    launcher.close();
    processEvents();
    choose(8001); // from Form A
    EXPECT_EQ(boxes(), std::vector<std::string> { "iSystem Error: Cannot find Launcher window." });
    EXPECT_TRUE(windows().empty());
}

// Titles are matched with their letter case: "LAUNCHER" is not taken for "Launcher", so it stays
// open, and no box appears because the real launcher is found.
TEST_F(ShutdownTest, MenuCloseAllPassesOverATitleLauncherInOtherCase)
{
    open("LAUNCHER");
    choose(8013); // a sample form titled LAUNCHER
    choose(8011);
    choose(8001);
    EXPECT_EQ(windows(), std::vector<std::string> { "LAUNCHER" });
    EXPECT_TRUE(boxes().empty());
}

TEST_F(ShutdownTest, AuxCloseAllClosesTheLauncherToo)
{
    openEverything();
    choose(8002);
    expectClosedDown();
}

TEST_F(ShutdownTest, QuitAndExitAskFirst)
{
    openEverything();
    // One answer for each question, taken in order; both refusals must leave the four windows
    // open.
    responder.answers = { "No", "No" };
    choose(8003);
    choose(8004);
    EXPECT_EQ(boxes(), (std::vector<std::string> { "?Return to the desktop?: Do you want to quit the system and return to the desktop?",
                                                   "?Exit To Windows?: Do you want to exit the system?" }));
    EXPECT_EQ(windows().size(), 4u);
    EXPECT_FALSE(host->d().exitRequested());

    responder.answers = { "Yes" };
    choose(8003);
    // Quitting closes everything but leaves the host running, which is what sets it apart from the
    // exit tested next.
    expectClosedDown();
    EXPECT_FALSE(host->d().exitRequested());
}

TEST_F(ShutdownTest, ExitConfirmedClosesTheWindowsAndEndsTheHost)
{
    openEverything();
    responder.answers = { "Yes" };
    choose(8004);
    EXPECT_TRUE(windows().empty());
    EXPECT_TRUE(host->d().exitRequested());
    choose(8011); // nothing reaches a host that has ended
    EXPECT_TRUE(windows().empty());
}

// Each choice closes the window in front: first Form B, then Form A, then the launcher.
TEST_F(ShutdownTest, CloseFormClosesTheCurrentForm)
{
    open("LAUNCHER");
    choose(8011);
    choose(8012);
    choose(8005);
    EXPECT_EQ(windows(), (std::vector<std::string> { "Form A", "Launcher" }));
    choose(8005);
    choose(8005); // the launcher itself, from its own menu choice
    EXPECT_TRUE(windows().empty());
}

TEST_F(ShutdownTest, ScriptedExitEndsTheRunWithStatusZero)
{
    const QString shot = work.qpath() + "/exit.png";
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(env);
    // The choices run in order: 8011 opens Form A, 8004 asks and gets "Yes", and 8006 comes after
    // the exit. Its message box must be absent from the output, which holds just the question and
    // the final, empty state.
    run.start(MENUDESK_BINARY, { "--work", work.qpath(), "--choose", "8011", "--choose", "8004", "--answer", "Yes",
                                 "--choose", "8006", "--screenshot", shot });
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, (QStringList { R"({"answer":"Yes","box":"question","caption":"Exit To Windows?","text":"Do you want to exit the system?"})",
                                    R"({"active":null,"bar":[],"windows":[]})" }));
    // The screenshot is written even though the host ended before the run did.
    EXPECT_FALSE(QImage(shot).isNull());
}

TEST_F(ShutdownTest, DebugDoesNotStopANormalRun)
{
    open("LAUNCHER");
    host->debug();
    choose(8002); // AUXLIB's CloseAll calls debug() first
    EXPECT_TRUE(windows().empty());
}

} // namespace
} // namespace test
