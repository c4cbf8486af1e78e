// The desktop's own keys: F10 and Alt reach the bar without opening a popup, Escape
// leaves the bar, Ctrl+F4 closes the active form.
#include "TestSupport.h"

#include "Desktop.h"
#include "FormWindow.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QMenuBar>
#include <QTest>

namespace test {
namespace {

// Presses keys on a running desktop and reads back which title of the bar is highlighted, whether
// a popup is open and which windows remain. Each test calls start() with its menu rows before it
// sends a key, since that opens the launcher and makes the desktop the active window. key() then
// picks the widget to receive the press and lets the events run, so the state can be read at once.
// The rows built here run DoMethodA of AUXLIB, whose message box proves that an item was carried
// out.
MenuRow method(std::string parent, std::string text, double order, std::string tag)
{
    MenuRow r = item(std::move(parent), std::move(text), 1, order, std::move(tag));
    r.exec = "Method";
    r.lib = "AUXLIB";
    r.param = "DoMethodA";
    return r;
}

class DesktopKeysTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!IsSkipped())
            work.copySampleFiles();
    }
    // The menu table is written before the host starts and the launcher reads it. A failed ASSERT
    // here leaves this helper but not the test that called it.
    void start(std::vector<MenuRow> rows)
    {
        work.writeMenu(rows);
        startHost();
        host::Form launcher(*host);
        ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
        processEvents();
        desktop().show();
        QApplication::setActiveWindow(&desktop());
        // Without an active window there is no focus widget, and key() would fall back to the
        // desktop itself.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&desktop()));
        processEvents();
    }
    host::Desktop& desktop() const { return host->d().desktop(); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // An open popup gets the key before the focus widget, as Qt does with real key presses;
        // keyClick itself sends to whatever widget it is given.
        QWidget* to = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
        QTest::keyClick(to ? to : static_cast<QWidget*>(&desktop()), k, modifiers);
        processEvents();
    }
    std::string active() const
    {
        const QAction* action = desktop().menuBar()->activeAction();
        return action ? action->text().toStdString() : "-";
    }
    static bool popupOpen() { return QApplication::activePopupWidget() != nullptr; }
};

TEST_F(DesktopKeysTest, AltOrF10HighlightsTheFirstTitleAndEscapeLeavesTheBar)
{
    start({ method("&Tools", "Method &A", 1, "31"), row("Main", "&Tools", 9, 1), method("&Other", "Other", 1, "32"),
            row("Main", "&Other", 9, 2) });
    key(Qt::Key_Alt);
    EXPECT_EQ(active(), "&Tools");
    EXPECT_FALSE(popupOpen());
    // The highlighted title shows: drawn otherwise than the one beside it.
    {
        QMenuBar* bar = desktop().menuBar();
        const QImage shot = bar->grab().toImage();
        const QList<QAction*> titles = bar->actions();
        const auto background = [&](QAction* title) {
            const QRect r = bar->actionGeometry(title);
            // The grabbed image is measured in device pixels and the action's rectangle in logical
            // ones, hence the factor. Two pixels from the left edge at mid-height lies beside the
            // text, so the colour is the title's background.
            return shot.pixelColor(int((r.left() + 2) * shot.devicePixelRatio()), int(r.center().y() * shot.devicePixelRatio()));
        };
        EXPECT_NE(background(titles[0]), background(titles[1]));
    }
    // Return opens the highlighted title's popup; Escape closes it and leaves the bar.
    key(Qt::Key_Return);
    EXPECT_TRUE(popupOpen());
    key(Qt::Key_Escape);
    EXPECT_FALSE(popupOpen());
    EXPECT_EQ(active(), "-");
    // The next Return goes to the form, not to the bar.
    key(Qt::Key_Return);
    EXPECT_FALSE(popupOpen());
    EXPECT_EQ(active(), "-");

    // F10 does the same.
    key(Qt::Key_F10);
    EXPECT_EQ(active(), "&Tools");
    EXPECT_FALSE(popupOpen());
    key(Qt::Key_Return);
    EXPECT_TRUE(popupOpen());
    key(Qt::Key_Escape);
    EXPECT_FALSE(popupOpen());
    EXPECT_EQ(active(), "-");
    key(Qt::Key_Return);
    EXPECT_FALSE(popupOpen());
    // EXPECT does not stop a test, so a popup may still be open here after a failure.
    if (QWidget* open = QApplication::activePopupWidget())
        open->close();
    processEvents();
}

TEST_F(DesktopKeysTest, CtrlF4ClosesTheActiveFormUnlessAnItemHasTheKey)
{
    start({ method("&Tools", "Method &A", 1, "31"), row("Main", "&Tools", 9, 1) });
    host::Form form(*host);
    ASSERT_TRUE(form.open("FORMA"));
    processEvents();
    ASSERT_EQ(host->d().windowTitles().size(), 2u);
    key(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(host->d().windowTitles(), std::vector<std::string> { "Launcher" });
    // The form closes without asking the user anything.
    EXPECT_TRUE(responder.boxes.empty());

    // An item that names Ctrl+F4 runs instead.
    MenuRow keyed = method("&Tools", "Method &A", 1, "31");
    keyed.keys = "Ctrl+F4";
    work.writeMenu({ keyed, row("Main", "&Tools", 9, 1) });
    host.reset();
    processEvents();
    start({ keyed, row("Main", "&Tools", 9, 1) });
    key(Qt::Key_F4, Qt::ControlModifier);
    // The launcher is the one window open now, so the list would be empty had the key closed the
    // active form.
    EXPECT_EQ(host->d().windowTitles(), std::vector<std::string> { "Launcher" });
    EXPECT_EQ(describe(responder.boxes), std::vector<std::string> { "iA: You've executed Method A in the Auxilary Library." });
}

} // namespace
} // namespace test
