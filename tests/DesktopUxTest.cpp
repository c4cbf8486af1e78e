// What a user of the desktop sees and types: item keys and their clash rule, status
// texts, empty popups, the window list, the code string on the status line.
#include "TestSupport.h"

#include "Desktop.h"
#include "FormWindow.h"
#include "HostPrivate.h"
#include "host/Form.h"
#include "host/TCursor.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>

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

    // F10 reaches the menu bar.
    QTest::keyClick(&desktop(), Qt::Key_F10);
    processEvents();
    EXPECT_NE(desktop().menuBar()->activeAction(), nullptr);
    if (QWidget* open = QApplication::activePopupWidget())
        open->close();
    processEvents();
}

TEST_F(DesktopUxTest, EnterPressesTheFocusedButton)
{
    startLauncher({ keyed("Method &A", 1, "21", {}), row("Main", "&Forms", 9, 1) });
    host::Form form(*host);
    ASSERT_TRUE(form.open("FORMA"));
    processEvents();
    auto* close = qobject_cast<QPushButton*>(host->d().topForm()->object("btnClose"));
    ASSERT_NE(close, nullptr);
    close->setFocus();
    QTest::keyClick(close, Qt::Key_Return);
    processEvents();
    EXPECT_EQ(host->d().windowTitles(), std::vector<std::string> { "Launcher" });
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
    // Read back before any hover, a host command's text is there too (it reaches the
    // action itself on the first hover).
    std::map<std::string, std::string> hints;
    for (const host::MenuEntry& popup : desktop().shownMenu())
        if (popup.text == "&Forms" && popup.entries)
            for (const host::MenuEntry& entry : *popup.entries)
                hints[entry.text] = entry.hint;
    EXPECT_EQ(hints["Cu&t"], "Host command MenuEditCut");
    EXPECT_EQ(hints["Form &A"], "Opens Form A");

    EXPECT_EQ(hover("&Forms", "Form &A").toStdString(), "Opens Form A");
    EXPECT_EQ(hover("&Forms", "Method &A").toStdString(), "Runs Method A");
    EXPECT_EQ(hover("&Forms", "Cu&t").toStdString(), "Host command MenuEditCut");
    EXPECT_EQ(hover("&Forms", "Off").toStdString(), "Not available: the menu table gives this item the initial state G");
    EXPECT_EQ(desktop().codeStringText().toStdString(), "Security code: ABC");
}

// An application item's status text is read from its row when it is asked for: a
// row changed since the build says what it does now, a row or table gone says
// nothing, and asking leaves the host's last failure as it was. The same in a bar
// small enough to be read back one row at a time and in one whose read-back reads
// its rows in one pass.
TEST_F(DesktopUxTest, StatusTextOfARowChangedOrGoneSinceTheBuild)
{
    struct Case {
        const char* name;
        std::string sql;
        std::string text;
        bool othersGone = false;
    };
    const Case cases[] = {
        { "changed", "UPDATE \"MENU\" SET \"Param\" = 'FORMB|Form B' WHERE \"Item\" = 'Form &A'", "Opens Form B" },
        { "deleted", "DELETE FROM \"MENU\" WHERE \"Item\" = 'Form &A'", "" },
        { "table dropped", "DROP TABLE \"MENU\"", "", true },
    };
    // The other items of the large bar, one of each kind of row in turn.
    const auto other = [](int i) {
        MenuRow r = item("&Many", "Item " + std::to_string(i), 2, i, std::to_string(100 + i));
        std::string text;
        switch (i % 5) {
        case 0: r.exec = "Form", r.param = "F" + std::to_string(i) + "|Title " + std::to_string(i),
                text = "Opens Title " + std::to_string(i); break;
        case 1: r.exec = "Method", r.lib = "L", r.param = "M" + std::to_string(i), text = "Runs Item " + std::to_string(i); break;
        case 2: r.exec = "Form", r.param = "none", text = "Cannot open a form: \"none\" names no form file and title"; break;
        case 3: r.exec = "Other", text = "Does nothing: its row names neither a form nor a method"; break;
        default: break; // runs nothing: no text
        }
        return std::pair { r, text };
    };
    for (const int others : { 0, 100 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(others) + " other items");
            host.reset();
            processEvents();
            MenuRow formA = item("&Forms", "Form &A", 1, 1, "11");
            formA.exec = "Form";
            formA.param = "FORMA|Form A";
            std::vector<MenuRow> rows { formA, keyed("Method &A", 2, "21", {}), row("Main", "&Forms", 9, 1) };
            std::map<std::string, std::string> expected { { "Method &A", c.othersGone ? "" : "Runs Method A" } };
            for (int i = 1; i <= others; ++i) {
                const auto [r, text] = other(i);
                rows.push_back(r);
                expected[r.item] = c.othersGone ? "" : text;
            }
            if (others > 0)
                rows.push_back(row("Main", "&Many", 9, 2));
            startLauncher(rows);
            // Read back before the change is noticed (no event runs in between).
            work.sql(c.sql);
            host::TCursor missing(*host);
            EXPECT_FALSE(missing.open("NoSuchTable"));
            const std::string failure = host->errorMessage();
            std::map<std::string, std::string> hints;
            for (const host::MenuEntry& popup : desktop().shownMenu())
                if ((popup.text == "&Forms" || popup.text == "&Many") && popup.entries)
                    for (const host::MenuEntry& entry : *popup.entries)
                        hints[entry.text] = entry.hint;
            EXPECT_EQ(hints["Form &A"], c.text);
            hints.erase("Form &A");
            EXPECT_EQ(hints, expected);
            EXPECT_EQ(host->errorMessage(), failure);
        }
    }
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

TEST_F(DesktopUxTest, ReportWindowShowsEveryColumnAndNumbersAsTheCursorReadsThem)
{
    startLauncher({ keyed("Method &A", 1, "21", {}), row("Main", "&Forms", 9, 1) });
    work.writeFile("ITEMS.report", R"({"title": "Items", "table": "MENU",
                                       "fields": ["Parent", "Item", "Item order", "Lib", "Param", "Menu tag"]})");
    desktop().show();
    host::Report report(*host);
    ASSERT_TRUE(report.open("ITEMS"));
    processEvents();
    auto* table = qobject_cast<QTableWidget*>(desktop().mdiArea()->activeSubWindow()->widget());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columnCount(), 6);
    const int last = table->columnCount() - 1;
    EXPECT_LE(table->columnViewportPosition(last) + table->columnWidth(last), table->viewport()->width());
    // "Menu tag" 21 and "Item order" 1 are REAL fields.
    EXPECT_EQ(table->item(0, last)->text().toStdString(), "21");
    EXPECT_EQ(table->item(0, 2)->text().toStdString(), "1");
}

TEST_F(DesktopUxTest, WindowMenuListsTheWindowsNumberingRepeatedTitles)
{
    work.writeMenu({});
    startHost();
    for (const char* name : { "FORMA", "FORMB", "FORMA" }) {
        host::Form form(*host);
        ASSERT_TRUE(form.open(name));
    }
    processEvents();
    QMenu* window = popup("&Window");
    ASSERT_NE(window, nullptr);
    emit window->aboutToShow();
    QStringList listed;
    for (QAction* a : window->actions())
        if (a->property("menudeskWindowList").toBool() && !a->isSeparator())
            listed << a->text() + (a->isChecked() ? " *" : "");
    EXPECT_EQ(listed, (QStringList { "&1 Form A's Title:1", "&2 Test Form B", "&3 Form A's Title:2 *" }));
    // The windows keep their titles.
    EXPECT_EQ(host->d().windowTitles(), (std::vector<std::string> { "Form A's Title", "Test Form B", "Form A's Title" }));
    // Choosing one brings it to the top.
    window->actions().at(window->actions().indexOf(window->actions().last()) - 1)->trigger();
    processEvents();
    EXPECT_EQ(host->d().windowTitles().front(), "Test Form B");
}

TEST_F(DesktopUxTest, DesktopsOwnBarKeepsItsItemsHonest)
{
    work.writeMenu({});
    startHost();
    processEvents();
    // No window: the empty area says how to go on.
    auto* hint = desktop().findChild<QLabel*>("emptyHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isHidden());
    EXPECT_NE(hint->text().indexOf("Open Form, such as LAUNCHER"), -1);

    QMenu* edit = popup("&Edit");
    ASSERT_NE(edit, nullptr);
    for (QAction* a : edit->actions()) {
        if (!a->isSeparator()) {
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        }
    }

    QAction* speedBar = action(popup("&View"), "&Speed Bar");
    ASSERT_NE(speedBar, nullptr);
    EXPECT_TRUE(speedBar->isCheckable());
    desktop().show();
    processEvents();
    EXPECT_TRUE(speedBar->isChecked());
    speedBar->trigger();
    processEvents();
    EXPECT_FALSE(host->isSpeedBarShowing());
    EXPECT_FALSE(speedBar->isChecked());
    // The speed bar has no button that hides it.
    auto* bar = desktop().findChild<QToolBar*>("speedBar");
    ASSERT_NE(bar, nullptr);
    for (QAction* a : bar->actions())
        EXPECT_NE(host::menuItemId(a), std::int16_t(host::HostCommand::MenuViewSpeedBar)) << a->text().toStdString();

    host::Form form(*host);
    ASSERT_TRUE(form.open("LAUNCHER"));
    processEvents();
    EXPECT_TRUE(hint->isHidden());
}

TEST_F(DesktopUxTest, AboutBoxNamesVersionsFolderAndCodeString)
{
    startLauncher({ keyed("Method &A", 1, "21", {}), row("Main", "&Forms", 9, 1) });
    host->d().carryOutHostCommand(std::int16_t(host::HostCommand::MenuHelpAbout));
    ASSERT_EQ(responder.boxes.size(), 1u);
    const std::string& text = responder.boxes[0].text;
    for (const std::string& part : { std::string("menudesk " MENUDESK_VERSION), std::string("table-driven menu"),
                                     "Qt " + std::string(qVersion()), std::string("SQLite 3."),
                                     "Application folder: " + work.path(),
                                     std::string("Security code string of the current menu bar: \"ABC\"") })
        EXPECT_NE(text.find(part), std::string::npos) << part << " not in " << text;
}

} // namespace
} // namespace test
