// What a screen reader is told of the desktop's menus, read offscreen through Qt's
// accessibility interfaces as AT-SPI reads them: each item's name without the key
// column, the key as the item's shortcut, the mnemonic in upper case.
#include "TestSupport.h"

#include "Desktop.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace test {
namespace {

MenuRow method(std::string parent, std::string text, double order, std::string tag, std::string keys = {})
{
    MenuRow r = item(std::move(parent), std::move(text), 2, order, std::move(tag));
    r.exec = "Method";
    r.lib = "AUXLIB";
    r.param = "DoMethodA";
    r.keys = std::move(keys);
    return r;
}

// One line an item: its name, what it gives as its accelerator, the key bindings of
// its action, and "checkable"/"checked" where it is.
std::string spoken(QAccessibleInterface* item)
{
    std::string line = item->text(QAccessible::Name).toStdString() + " | "
        + item->text(QAccessible::Accelerator).toStdString() + " |";
    if (QAccessibleActionInterface* actions = item->actionInterface())
        for (const QString& action : actions->actionNames())
            line += " " + actions->keyBindingsForAction(action).join(',').toStdString();
    const QAccessible::State state = item->state();
    if (state.checkable)
        line += state.checked ? " | checked" : " | checkable";
    return line;
}

// Every item of a menu or bar as a screen reader finds it, separators left out.
std::vector<std::string> spokenItems(QWidget* menu)
{
    std::vector<std::string> lines;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
    if (!accessible) {
        ADD_FAILURE() << "no accessible menu";
        return lines;
    }
    for (int i = 0; i < accessible->childCount(); ++i) {
        QAccessibleInterface* child = accessible->child(i);
        if (!child) {
            ADD_FAILURE() << "no child " << i;
            continue;
        }
        EXPECT_EQ(child->parent() ? child->parent()->object() : nullptr, menu) << i;
        if (child->role() != QAccessible::Separator)
            lines.push_back(spoken(child));
    }
    return lines;
}

class MenuAccessibilityTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!IsSkipped())
            work.copySampleFiles();
    }
    host::Desktop& desktop() const { return host->d().desktop(); }
    QMenu* popup(const QString& title) const
    {
        for (QAction* action : desktop().menuBar()->actions())
            if (action->text() == title)
                return action->menu();
        ADD_FAILURE() << "no popup " << title.toStdString();
        return nullptr;
    }
    // Opens a popup of the bar as a click does: an application's popups fill when shown.
    QMenu* open(const QString& title)
    {
        QMenu* menu = popup(title);
        if (!menu)
            return nullptr;
        QMenuBar* bar = desktop().menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu)) << title.toStdString();
        return menu;
    }
};

TEST_F(MenuAccessibilityTest, TheDesktopsOwnItemsAreReadWithoutTheirKeysWhichAreTheirShortcuts)
{
    startHost();
    desktop().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop()));
    processEvents();
    const std::vector<std::string> edit {
        "Undo | Ctrl+Z | Ctrl+Z", "Redo | Ctrl+Y | Ctrl+Y", "Cut | Ctrl+X | Ctrl+X", "Copy | Ctrl+C | Ctrl+C",
        "Paste | Ctrl+V | Ctrl+V", "Select All | Alt+A | ",
    };
    QMenu* editMenu = popup("&Edit");
    ASSERT_NE(editMenu, nullptr);
    EXPECT_EQ(spokenItems(editMenu), edit);
    // The speed bar's item is a named check item, checked while the bar shows.
    QMenu* view = popup("&View");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(spokenItems(view), std::vector<std::string> { "Speed Bar | Alt+S |  | checked" });
    desktop().setSpeedBarShowing(false);
    processEvents();
    EXPECT_EQ(spokenItems(view), std::vector<std::string> { "Speed Bar | Alt+S |  | checkable" });
    // The bar's titles open their popups and give their mnemonics.
    const std::vector<std::string> titles = spokenItems(desktop().menuBar());
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), "File | Alt+F | ");
}

TEST_F(MenuAccessibilityTest, AnApplicationsItemsGiveTheKeyOfTheirKeyColumnAndUpperCaseMnemonics)
{
    work.writeMenu({
        method("&Edit", "Cu&t", 1, "11", "Ctrl+X"),
        method("&Edit", "&copy", 2, "12", "Ctrl+Shift+C"),
        method("&Edit", "&more && less", 3, "13"),
        method("&Edit", "No key", 4, "14", "Ctrl+"),
        method("&cols", "&left", 5, "21", "F5"),
        row("&cols", "Break", 2, 6),
        method("&cols", "&Right", 7, "22"),
        row("Main", "&Edit", 9, 1),
        row("Main", "&cols", 9, 2),
    });
    startHost();
    host::Form launcher(*host);
    ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
    desktop().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop()));
    processEvents();

    QMenu* edit = open("&Edit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(spokenItems(edit), (std::vector<std::string> {
                                     "Cut | Ctrl+X | Ctrl+X",
                                     "copy | Ctrl+Shift+C | Ctrl+Shift+C",
                                     "more & less | Alt+M | ",
                                     "No key Ctrl+ |  | ",
                                 }));
    // The key column is shown, not bound: the item's own shortcut stays empty.
    for (QAction* action : edit->actions())
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    edit->hide();
    processEvents();

    QMenu* cols = open("&cols");
    ASSERT_NE(cols, nullptr);
    EXPECT_EQ(spokenItems(cols), (std::vector<std::string> { "left | F5 | F5", "Right | Alt+R | " }));
    // Each item stands where the popup, laid out in columns, shows it.
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(cols);
    ASSERT_NE(menu, nullptr);
    std::vector<QRect> places;
    for (int i = 0; i < menu->childCount(); ++i)
        if (menu->child(i)->role() != QAccessible::Separator)
            places.push_back(menu->child(i)->rect());
    ASSERT_EQ(places.size(), 2u);
    EXPECT_TRUE(cols->geometry().contains(places[0])) << places[0].x() << "," << places[0].y();
    EXPECT_LT(places[0].right(), places[1].left());
    cols->hide();
    processEvents();

    // Titles are told the same way, a lower-case mnemonic in upper case.
    EXPECT_EQ(spokenItems(desktop().menuBar()), (std::vector<std::string> { "Edit | Alt+E | ", "cols | Alt+C | " }));
}

} // namespace
} // namespace test
