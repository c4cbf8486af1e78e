// What a user of the desktop sees and types: item keys and their clash rule, status
// texts, empty popups, the window list, the code string on the status line.
#include "TestSupport.h"

#include "Desktop.h"
#include "FormWindow.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>

namespace test {
namespace {

MenuRow keyed(std::string text, double order, std::string tag, std::string keys, std::string state = {})
{
    MenuRow r = item("&Forms", std::move(text), 1, order, std::move(tag), {}, std::move(state));
    r.keys = std::move(keys);
    r.exec = "Method";
    r.lib = "AUXLIB";
    r.param = "DoMethodA";
    return r;
}

class DesktopUxTest : public HostTest {
protected:
    void SetUp() override { work.copySampleFiles(); }
    void startLauncher(const std::vector<MenuRow>& rows)
    {
        work.writeMenu(rows);
        startHost();
        host::Form launcher(*host);
        ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
        processEvents();
    }
    host::Desktop& desktop() const { return host->d().desktop(); }
    // The launcher's "Rebuild Menu" for a code string.
    void libraryRebuild(const std::string& codes)
    {
        host::FormWindow* launcher = host->d().topForm();
        launcher->setObjectValue("fldSecurity", codes);
        QTest::mouseClick(qobject_cast<QPushButton*>(launcher->object("btnRebuild")), Qt::LeftButton);
        processEvents();
    }
    QMenu* popup(const QString& title) const
    {
        for (QAction* action : desktop().menuBar()->actions())
            if (action->text() == title)
                return action->menu();
        return nullptr;
    }
    QAction* action(QMenu* menu, const QString& text) const
    {
        for (QAction* a : menu->actions())
            if (a->text().section('\t', 0, 0) == text)
                return a;
        return nullptr;
    }
    // Opens the popup and moves the mouse onto the item, as a user hovering it.
    QString hover(const QString& popupTitle, const QString& text)
    {
        QMenu* menu = popup(popupTitle);
        EXPECT_NE(menu, nullptr) << popupTitle.toStdString();
        if (!menu)
            return {};
        // Opened from the bar, as a user opens it: its status texts reach the desktop.
        desktop().menuBar()->setActiveAction(menu->menuAction());
        processEvents();
        QAction* a = action(menu, text);
        EXPECT_NE(a, nullptr) << text.toStdString();
        if (!a)
            return {};
        // A menu takes the mouse as moved only once it left the place where the menu opened.
        for (const QPoint at : { QPoint(1, 1), menu->actionGeometry(a).center() }) {
            QMouseEvent move(QEvent::MouseMove, at, menu->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(menu, &move);
            processEvents();
        }
        const QString text2 = desktop().statusText();
        menu->hide();
        processEvents();
        return text2;
    }
};

TEST_F(DesktopUxTest, AcceleratorTextBindsItsKeyUnlessTwoItemsClaimIt)
{
    MenuRow cut = item("&Edit", "Cu&t", 2, 1, {});
    cut.constant = "MenuEditCut";
    cut.keys = "Ctrl+X";
    startLauncher({ keyed("Method &A", 1, "21", "F5"), keyed("One", 2, "22", "Ctrl+K"), keyed("Other", 3, "23", "Ctrl+K"),
                    keyed("Disabled", 4, "24", "F6", "D"), keyed("Not a key", 5, "25", "Press any key"),
                    row("Main", "&Forms", 9, 1), cut, row("Main", "&Edit", 9, 2) });
    EXPECT_EQ(desktop().boundKeys(), (std::map<QString, std::int16_t> { { "Ctrl+X", 102 }, { "F5", 8021 } }));
    // Every item still shows its text.
    EXPECT_NE(shownMenu().find("One\t    Ctrl+K#8022"), std::string::npos) << shownMenu();
    EXPECT_NE(shownMenu().find("Other\t    Ctrl+K#8023"), std::string::npos) << shownMenu();

    // The key is the item: F5 runs DoMethodA through the handler.
    desktop().show();
    QApplication::setActiveWindow(&desktop());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&desktop()));
    QTest::keyClick(&desktop(), Qt::Key_F5);
    processEvents();
    EXPECT_EQ(describe(responder.boxes), std::vector<std::string> { "iA: You've executed Method A in the Auxilary Library." });
    // A disabled item's key does nothing; a clashing key reaches no item.
    QTest::keyClick(&desktop(), Qt::Key_F6);
    QTest::keyClick(&desktop(), Qt::Key_K, Qt::ControlModifier);
    processEvents();
    EXPECT_EQ(responder.boxes.size(), 1u);
}

TEST_F(DesktopUxTest, StatusLineSaysWhatAnItemDoesOrWhyItIsDisabled)
{
    MenuRow formA = item("&Forms", "Form &A", 1, 1, "11");
    formA.exec = "Form";
    formA.param = "FORMA|Form A";
    MenuRow cut = item("&Forms", "Cu&t", 1, 3, {});
    cut.constant = "MenuEditCut";
    startLauncher({ formA, keyed("Method &A", 2, "21", {}), cut, keyed("Off", 4, "24", {}, "G"), row("Main", "&Forms", 9, 1) });
    desktop().show();

    EXPECT_EQ(hover("&Forms", "Form &A").toStdString(), "Opens Form A's Title (FORMA)");
    EXPECT_EQ(hover("&Forms", "Method &A").toStdString(), "Runs DoMethodA in AUXLIB");
    EXPECT_EQ(hover("&Forms", "Cu&t").toStdString(), "Host command MenuEditCut");
    EXPECT_EQ(hover("&Forms", "Off").toStdString(), "Not available: the menu table gives this item the initial state G");
    EXPECT_EQ(desktop().codeStringText().toStdString(), "Security code: ABC");
}

TEST_F(DesktopUxTest, LaunchersHintClearsWhenTheNextKeyIsAccepted)
{
    startLauncher({ keyed("Method &A", 1, "21", {}), row("Main", "&Forms", 9, 1) });
    host::FormWindow* launcher = host->d().topForm();
    auto* field = launcher->object("fldSecurity")->findChild<host::FieldEdit*>();
    field->clear();
    QTest::keyClicks(field, "x");
    EXPECT_EQ(desktop().statusText().toStdString(), "Please enter either A, B, or C");
    QTest::keyClicks(field, "b");
    EXPECT_EQ(field->text().toStdString(), "B");
    EXPECT_EQ(desktop().statusText().toStdString(), "");

    // Enter in the field presses "Rebuild Menu": the bar is built for B.
    QTest::keyClick(field, Qt::Key_Return);
    processEvents();
    EXPECT_EQ(desktop().codeStringText().toStdString(), "Security code: B");
}

TEST_F(DesktopUxTest, PopupWithNothingToChooseShowsDisabled)
{
    startLauncher({ item("&Empty", "For C only", 1, 1, "1", "C"), row("&Empty", "Separator", 1, 2), row("&Empty", "Bar", 1, 3),
                    row("&Outer", "&Empty", 2, 1), item("&Full", "Item", 3, 1, "2"), row("Main", "&Outer", 9, 1),
                    row("Main", "&Full", 9, 2), row("Main", "&Empty", 9, 3) });
    // Rebuilt for A: the one item is hidden.
    libraryRebuild("A");
    const auto enabled = [&](const QString& title) { return popup(title)->menuAction()->isEnabled(); };
    EXPECT_FALSE(enabled("&Empty"));
    EXPECT_FALSE(enabled("&Outer")); // holds only the empty popup
    EXPECT_TRUE(enabled("&Full"));
    libraryRebuild("C");
    EXPECT_TRUE(enabled("&Empty"));
    EXPECT_TRUE(enabled("&Outer"));
}

} // namespace
} // namespace test
