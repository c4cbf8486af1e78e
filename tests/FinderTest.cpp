// The finder: its model (matching, what the bar lets a user choose, recent items,
// favourites, the file they are kept in) and the box on the desktop, driven by keys.
#include "TestSupport.h"

#include "Desktop.h"
#include "Finder.h"
#include "FinderModel.h"
#include "FormWindow.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

namespace test {
namespace {

// Reads the rows as they stand under the current query, so one comparison checks both what is
// listed and in which order.
QStringList paths(const host::FinderModel& model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list << model.itemAt(row).path;
    return list;
}

// Each item is id, path, key, hint. Three paths share "Form" and two hold "Form B", so a query
// needs a further word to tell them apart. Tests rely on the order here as the bar's order.
std::vector<host::FinderItem> sampleItems()
{
    return { { 8011, "Forms \u203a Form A", {}, "Opens Form A" },
             { 8012, "Forms \u203a Form B", {}, "Opens Form B" },
             { 8021, "Forms \u203a More \u203a Form B, another one", {}, "Opens Form B" },
             { 8031, "Tools \u203a Method A", "F5", "Runs Method A" },
             { 102, "Edit \u203a Cut", "Ctrl+X", "Cuts the selected text" } };
}

TEST(FinderModelTest, MatchesWordsInAnyOrderLettersInOrderAndIgnoresAmpersands)
{
    struct Case {
        const char* query;
        const char* text;
        bool matches;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "form b", "Forms \u203a Form B", true },
             { "another form", "Forms \u203a More \u203a Form B, another one", true },
             { "&more", "F&orms \u203a &More \u203a Form B", true },
             { "frmb", "Forms \u203a Form B", true },           // letters in order, gaps between
             { "FORM", "forms", true },                          // letter case ignored
             { "caf\u00e9", "Cafe", true },                      // accents ignored
             { "bmrf", "Forms \u203a Form B", false },           // letters out of order
             { "form z", "Forms \u203a Form B", false },         // every word must be found
             { "ctrl+x", "Edit \u203a Cut Ctrl+X", true },
         }) {
        // Only the sign of the score is checked: above zero is a match. Its size matters just for
        // ranking, which the comparisons below cover.
        EXPECT_EQ(host::FinderModel::score(c.query, c.text) > 0, c.matches) << c.query << " in " << c.text;
    }
    // A whole word at the start of one beats it inside a word, which beats letters with gaps.
    EXPECT_GT(host::FinderModel::score("more", "More items"), host::FinderModel::score("more", "Evermore"));
    // "Mo red" holds m, o, r, e in order with a space between, so it still matches, but as the
    // weakest kind.
    EXPECT_GT(host::FinderModel::score("more", "Evermore"), host::FinderModel::score("more", "Mo red"));

    host::FinderState state;
    host::FinderModel model(state);
    model.setItems(sampleItems());
    EXPECT_EQ(model.rowCount(), 5);
    // In the path "B" stands before "another", so this also shows that the words may come in
    // another order than typed. The other Form B has no "another" and drops out.
    model.setQuery("another b");
    EXPECT_EQ(paths(model), QStringList { "Forms \u203a More \u203a Form B, another one" });
    // The better match first.
    model.setQuery("form a");
    // The count is left open because looser matches may be listed too; only the first row is
    // fixed. The ASSERT keeps itemAt(0) from being asked of an empty list.
    ASSERT_GE(model.rowCount(), 1);
    EXPECT_EQ(model.itemAt(0).path, "Forms \u203a Form A");
    // No sample path holds "f5"; the row is found by its key, so the key is searched along with
    // the path.
    model.setQuery("f5");
    EXPECT_EQ(paths(model), QStringList { "Tools \u203a Method A" });
    EXPECT_EQ(model.data(model.index(0), host::FinderModel::KeyRole).toString(), "F5");
    EXPECT_EQ(model.data(model.index(0), host::FinderModel::HintRole).toString(), "Runs Method A");
    model.setQuery("nothing like it");
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(FinderModelTest, ListsTheBarsEnabledItemsByTheirPathsWithoutAmpersands)
{
    host::PopUpMenu more;
    more.addText("Form B, a&nother one", host::MenuEnabled, 8021, "Opens Form B");
    // Two notations at once: the doubled ampersand stands for a real one, and what follows the tab
    // is the key, with its leading spaces dropped. The expected result is path "Salt & Pepper" and
    // key "Ctrl+P".
    more.addText("Salt && Pepper\t    Ctrl+P", host::MenuEnabled, 8024);
    more.addText("Off", host::MenuDisabled, 8022, "Not available");
    more.addText("Gray", host::MenuGrayed, 8023);
    host::PopUpMenu forms;
    // The highlight flag comes on top of the enabled one and must not keep the item out of the
    // list.
    forms.addText("Form &A", host::MenuEnabled | host::MenuHiLited, 8011);
    forms.addSeparator();
    forms.addPopUp("&More", more);
    std::vector<host::MenuEntry> bar { host::MenuEntry { host::MenuEntry::Kind::PopUp, "F&orms", 0, 0,
                                                         std::make_shared<std::vector<host::MenuEntry>>(forms.entries()) } };
    const std::vector<host::FinderItem> items = host::finderItems(bar);
    // Three of the entries count: Form A and the two enabled ones under More. The separator, the
    // disabled and the grayed entry and the pop-ups themselves give no item. The ASSERT guards the
    // indexing below.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].path, "Forms \u203a Form A");
    EXPECT_EQ(items[1].path, "Forms \u203a More \u203a Form B, another one");
    EXPECT_EQ(items[1].hint, "Opens Form B");
    EXPECT_EQ(items[2].path, "Forms \u203a More \u203a Salt & Pepper");
    EXPECT_EQ(items[2].key, "Ctrl+P");
    EXPECT_EQ(items[2].id, 8024);
}

TEST(FinderModelTest, RecentItemsComeFirstTheLatestFirstAndEightAreKept)
{
    QTemporaryDir dir;
    // The folder "state" does not exist yet, so the empty writeError() below also shows that the
    // folder is made when the file is written.
    const QString file = dir.filePath("state/finder.json");
    {
        host::FinderState state(file);
        // After the loop the list is Item 10 down to Item 3, eight entries. Using Item 4 again
        // moves it to the front; were it added a second time instead, Item 3 would fall off the
        // end.
        for (int i = 1; i <= 10; ++i)
            state.used(QString("Item %1").arg(i));
        state.used("Item 4"); // used again: first, and once only
        EXPECT_EQ(state.recent(), (QStringList { "Item 4", "Item 10", "Item 9", "Item 8", "Item 7", "Item 6", "Item 5", "Item 3" }));
        EXPECT_TRUE(state.writeError().isEmpty()) << state.writeError().toStdString();
    }
    // A second state on the same file knows only what the first one wrote, so this checks the
    // round trip through the file.
    host::FinderState again(file);
    EXPECT_EQ(again.recent().size(), host::FinderState::RecentKept);
    EXPECT_EQ(again.recent().front(), "Item 4");

    // Built without a file name, this state serves the model checks alone. The model is given the
    // state, and the uses below are recorded in the state directly, not through the model.
    host::FinderState state;
    host::FinderModel model(state);
    model.setItems(sampleItems());
    EXPECT_EQ(model.lastUsedRow(), -1);
    state.used("Edit \u203a Cut");
    state.used("Tools \u203a Method A");
    // The uses went to the state behind the model's back, so the rows are rebuilt before they are
    // read.
    model.refresh();
    // The two used items come latest first; Form A follows as the first of the unused ones in the
    // bar's order.
    EXPECT_EQ(paths(model).mid(0, 3), (QStringList { "Tools \u203a Method A", "Edit \u203a Cut", "Forms \u203a Form A" }));
    EXPECT_EQ(model.lastUsedRow(), 0);
    // Among the matches too.
    model.setQuery("a");
    EXPECT_EQ(model.itemAt(0).path, "Tools \u203a Method A");
    // A recent item the bar no longer shows is not listed.
    state.used("Gone \u203a Away");
    model.setQuery({});
    // The latest use is now an item the bar lacks. The answer is -1, not the row of Method A,
    // which was used before it.
    EXPECT_EQ(model.lastUsedRow(), -1);
    EXPECT_FALSE(paths(model).contains("Gone \u203a Away"));
}

TEST(FinderModelTest, FavouritesComeBeforeRecentItemsAndAreKept)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("finder.json");
    {
        host::FinderState state(file);
        host::FinderModel model(state);
        model.setItems(sampleItems());
        state.used("Forms \u203a Form A");
        state.setFavourite("Edit \u203a Cut", true);
        state.setFavourite("Forms \u203a Form B", true);
        model.refresh();
        // Both starred items stand before the recent one. Cut is last in the sample list and still
        // comes first, so the bar's order does not decide among favourites.
        EXPECT_EQ(paths(model).mid(0, 3), (QStringList { "Edit \u203a Cut", "Forms \u203a Form B", "Forms \u203a Form A" }));
        EXPECT_TRUE(model.data(model.index(0), host::FinderModel::FavouriteRole).toBool());
        EXPECT_FALSE(model.data(model.index(2), host::FinderModel::FavouriteRole).toBool());
        // Filtering keeps only the matches, starred first.
        model.setQuery("form");
        // Form A matches as well and was used, but the star on Form B outranks that. Cut is
        // starred too, yet does not match and is left out.
        EXPECT_EQ(model.itemAt(0).path, "Forms \u203a Form B");
        // Taking a star away must reach the file as well: the state read back below has only Form
        // B left.
        state.setFavourite("Edit \u203a Cut", false);
    }
    host::FinderState again(file);
    EXPECT_EQ(again.favourites(), QStringList { "Forms \u203a Form B" });
    EXPECT_EQ(again.recent(), QStringList { "Forms \u203a Form A" });
}

TEST(FinderModelTest, AFileThatIsNoStateStartsEmptyAndIsWrittenAnew)
{
    QTemporaryDir dir;
    // Three ways to be wrong: no JSON at all, JSON whose top is an array, and an object with the
    // right names but unusable values (a number, an empty string, an object, and a string where a
    // list belongs).
    for (const QByteArray& content : { QByteArray("not json {"), QByteArray("[1,2]"),
                                       QByteArray(R"({"recent": [3, "", {"a":1}], "favourites": "x"})") }) {
        // Each turn uses the same file, which by then holds the state written in the turn before;
        // Truncate clears that out.
        const QString file = dir.filePath("bad.json");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        // Closing flushes the bytes, so the state opened next reads the whole content.
        out.close();
        host::FinderState state(file);
        EXPECT_TRUE(state.recent().isEmpty()) << content.toStdString();
        EXPECT_TRUE(state.favourites().isEmpty()) << content.toStdString();
        state.used("Item");
        // The first state is still alive here, so used() must have written the file at once and
        // not left it to the destructor.
        EXPECT_EQ(host::FinderState(file).recent(), QStringList { "Item" });
    }
    // A folder where the file should be: the lists stay for the run, the failure is told.
    QDir(dir.path()).mkpath("folder.json");
    host::FinderState state(dir.filePath("folder.json"));
    state.setFavourite("Item", true);
    EXPECT_TRUE(state.isFavourite("Item"));
    EXPECT_FALSE(state.writeError().isEmpty());
}

TEST(FinderModelTest, EachApplicationAndUserHasAFileOfItsOwnInTheStateFolder)
{
    QTemporaryDir state, one, two;
    // The environment belongs to the whole process, so the value is put back at the end. The
    // checks between are EXPECTs, which do not leave the test early and so cannot skip that step.
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    const QString a = host::FinderState::fileFor(one.path());
    EXPECT_TRUE(a.startsWith(state.path() + "/menudesk/")) << a.toStdString();
    EXPECT_NE(a, host::FinderState::fileFor(two.path()));
    EXPECT_NE(a, host::FinderState::fileFor(one.path(), "anna"));
    // "/." names the same folder, so another spelling of the application's path must not lead to
    // another file.
    EXPECT_EQ(a, host::FinderState::fileFor(one.path() + "/."));
    // Never beside the application's tables.
    EXPECT_FALSE(a.startsWith(one.path()));
    // A user name makes no path of its own.
    EXPECT_FALSE(host::FinderState::fileFor(one.path(), "../../x").contains(".."));
    qputenv("XDG_STATE_HOME", before);
}

// Takes the row item() makes and fills exec, lib and param, so that choosing it runs code in
// AUXLIB. The security and state arguments are empty unless a test wants the item withheld or
// disabled.
MenuRow method(std::string parent, std::string text, double order, std::string tag, std::string param,
               std::string security = {}, std::string state = {})
{
    MenuRow r = item(std::move(parent), std::move(text), 1, order, std::move(tag), std::move(security), std::move(state));
    r.exec = "Method";
    r.lib = "AUXLIB";
    r.param = std::move(param);
    return r;
}

// Unlike the method rows this one has no tag; its constant says what it does.
MenuRow tile()
{
    MenuRow r = item("&Window", "&Tile", 8, 1, {});
    r.constant = "MenuWindowTile";
    return r;
}

// Drives a running host: a test writes its menu, starts the host through startLauncher() and then
// sends keys. The finder's file is kept inside the test's work folder, so runs neither read nor
// change the state of the person running them.
class FinderDesktopTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // A skip in the base class only returns from the base's SetUp(), so it has to be asked for
        // here before going on.
        if (IsSkipped())
            return;
        m_stateBefore = qgetenv("XDG_STATE_HOME");
        // Set before the host is started, so the desktop's finder state is placed in the work
        // folder from the outset.
        qputenv("XDG_STATE_HOME", (work.qpath() + "/state").toUtf8());
        work.copySampleFiles();
    }
    void TearDown() override
    {
        // The base is torn down first, so whatever it still does sees the test's state folder and
        // not the restored one.
        HostTest::TearDown();
        qputenv("XDG_STATE_HOME", m_stateBefore);
    }
    QByteArray m_stateBefore;
    void startLauncher(const std::vector<MenuRow>& rows)
    {
        work.writeMenu(rows);
        startHost();
        host::Form launcher(*host);
        ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
        processEvents();
        desktop().show();
        // Keyboard focus and shortcuts need an active window; without it focusWidget() gives null
        // and Ctrl+K may not arrive.
        QApplication::setActiveWindow(&desktop());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&desktop()));
    }
    host::Desktop& desktop() const { return host->d().desktop(); }
    // Can be null while the box has not been opened, so tests assert it before use.
    host::Finder* finder() const { return desktop().finder(); }
    void type(const QString& text)
    {
        ASSERT_NE(finder(), nullptr);
        // Goes straight to the input line, wherever the focus is; key() below follows the focus
        // instead, as a real keystroke would.
        QTest::keyClicks(finder()->line(), text);
        processEvents();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // With nothing focused the key goes to the desktop itself, so shortcuts can be tried in
        // that state too.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget*>(&desktop()), k, modifiers);
        processEvents();
    }
    // Tests change rows by index: r[1] is Method B. Secret asks for a code the user lacks and Off
    // is disabled, so both must stay out of the finder.
    std::vector<MenuRow> rows()
    {
        return { method("&Tools", "Method &A", 1, "31", "DoMethodA"), method("&Tools", "Method &B", 2, "32", "DoMethodB"),
                 method("&Tools", "Secret", 3, "33", "DoMethodB", "Z"), method("&Tools", "Off", 4, "34", "DoMethodB", {}, "D"),
                 row("Main", "&Tools", 9, 1), tile(), row("Main", "&Window", 9, 2) };
    }
};

TEST_F(FinderDesktopTest, CtrlKFindsAnItemAndReturnRunsItThroughTheHandler)
{
    startLauncher(rows());
    key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_NE(finder(), nullptr);
    ASSERT_TRUE(finder()->isVisible());
    EXPECT_TRUE(finder()->line()->hasFocus());
    // Only what this user's bar shows enabled: not the item for code Z, not the disabled one.
    EXPECT_EQ(paths(finder()->model()), (QStringList { "Tools \u203a Method A", "Tools \u203a Method B", "Window \u203a Tile" }));
    EXPECT_EQ(finder()->model().data(finder()->model().index(1), host::FinderModel::HintRole).toString().toStdString(),
              "Runs Method B");

    type("meth b");
    EXPECT_EQ(paths(finder()->model()), QStringList { "Tools \u203a Method B" });
    key(Qt::Key_Return);
    EXPECT_FALSE(finder()->isVisible());
    EXPECT_EQ(describe(responder.boxes), std::vector<std::string> { "iB: You've executed Method B in the Auxilary Library." });
    // The path is recorded without the ampersand of "Method &B", in the form the model lists it.
    EXPECT_EQ(desktop().finderState().recent(), QStringList { "Tools \u203a Method B" });

    // Return on an empty box runs the item used last.
    key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(finder()->isVisible());
    EXPECT_EQ(finder()->model().itemAt(0).path, "Tools \u203a Method B");
    key(Qt::Key_Return);
    // The boxes are not cleared in between, so two means the first run and this one.
    EXPECT_EQ(responder.boxes.size(), 2u);
    EXPECT_EQ(describe(responder.boxes).back(), "iB: You've executed Method B in the Auxilary Library.");

    // Arrows move the highlight; Escape closes the box and runs nothing.
    key(Qt::Key_K, Qt::ControlModifier);
    key(Qt::Key_Down);
    // The highlight starts on row 0 each time the box opens, so one Down leads to row 1.
    EXPECT_EQ(finder()->list()->currentIndex().row(), 1);
    key(Qt::Key_Escape);
    EXPECT_FALSE(finder()->isVisible());
    EXPECT_EQ(responder.boxes.size(), 2u);

    // The recent items are kept for the next run, in the user's state folder.
    EXPECT_TRUE(desktop().finderState().file().startsWith(work.qpath() + "/state/menudesk/"));
    EXPECT_TRUE(QFile::exists(desktop().finderState().file()));
}

TEST_F(FinderDesktopTest, AnItemChosenFromTheMenuOrByItsKeyCountsAsUsed)
{
    std::vector<MenuRow> r = rows();
    r[1].keys = "F5";
    startLauncher(r);
    QMenu* tools = nullptr;
    for (QAction* a : desktop().menuBar()->actions())
        if (a->text() == "&Tools")
            tools = a->menu();
    ASSERT_NE(tools, nullptr);
    // popup() returns at once, whereas exec() would hold the test until the menu closed.
    tools->popup(QPoint(0, 0));
    processEvents();
    for (QAction* a : tools->actions())
        if (a->text() == "Method &A")
            a->trigger();
    processEvents();
    EXPECT_EQ(describe(responder.boxes), std::vector<std::string> { "iA: You've executed Method A in the Auxilary Library." });
    EXPECT_EQ(desktop().finderState().recent(), QStringList { "Tools \u203a Method A" });
    // So does its key.
    tools->hide();
    processEvents();
    key(Qt::Key_F5);
    EXPECT_EQ(responder.boxes.size(), 2u);
    EXPECT_EQ(desktop().finderState().recent(), (QStringList { "Tools \u203a Method B", "Tools \u203a Method A" }));
}

TEST_F(FinderDesktopTest, AnItemThatHasCtrlKKeepsItAndTheWindowMenuOpensTheFinder)
{
    std::vector<MenuRow> r = rows();
    r[1].keys = "Ctrl+K";
    startLauncher(r);
    key(Qt::Key_K, Qt::ControlModifier);
    // The box may not even have been created, since nothing has opened it so far.
    EXPECT_TRUE(finder() == nullptr || !finder()->isVisible());
    EXPECT_EQ(describe(responder.boxes), std::vector<std::string> { "iB: You've executed Method B in the Auxilary Library." });

    QMenu* window = nullptr;
    for (QAction* a : desktop().menuBar()->actions())
        if (a->text() == "&Window")
            window = a->menu();
    ASSERT_NE(window, nullptr);
    desktop().menuBar()->setActiveAction(window->menuAction());
    processEvents();
    ASSERT_TRUE(window->actions().contains(desktop().findAction()));
    // The find action gives up its shortcut when an item claims Ctrl+K. Qt treats a key shared by
    // two active actions as ambiguous and triggers neither.
    EXPECT_TRUE(desktop().findAction()->shortcut().isEmpty());
    window->hide();
    desktop().findAction()->trigger();
    processEvents();
    ASSERT_NE(finder(), nullptr);
    EXPECT_TRUE(finder()->isVisible());
    // The item keeps its key in the list.
    type("method b");
    EXPECT_EQ(finder()->model().data(finder()->model().index(0), host::FinderModel::KeyRole).toString(), "Ctrl+K");
}

TEST_F(FinderDesktopTest, AStarredItemComesFirstAndStandsOnTheSpeedBar)
{
    startLauncher(rows());
    key(Qt::Key_K, Qt::ControlModifier);
    type("method b");
    // Ctrl+D stars the highlighted row, here the only match for "method b".
    key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(desktop().finderState().isFavourite("Tools \u203a Method B"));
    key(Qt::Key_Escape);
    key(Qt::Key_K, Qt::ControlModifier);
    // The box was closed and opened again, so this is the unfiltered list; by the bar's order
    // Method A would come first.
    EXPECT_EQ(finder()->model().itemAt(0).path, "Tools \u203a Method B");
    key(Qt::Key_Escape);

    auto* bar = desktop().findChild<QToolBar*>("speedBar");
    ASSERT_NE(bar, nullptr);
    QAction* button = nullptr;
    for (QAction* a : bar->actions())
        if (a->objectName() == "favourite")
            button = a;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Method B");
    button->trigger();
    processEvents();
    EXPECT_EQ(describe(responder.boxes), std::vector<std::string> { "iB: You've executed Method B in the Auxilary Library." });

    // Unstarred from the item's own context menu: gone from the bar.
    QMenu* tools = nullptr;
    for (QAction* a : desktop().menuBar()->actions())
        if (a->text() == "&Tools")
            tools = a->menu();
    ASSERT_NE(tools, nullptr);
    // The menu has to be really open: the right click below is aimed with actionGeometry().
    desktop().menuBar()->setActiveAction(tools->menuAction());
    processEvents();
    QAction* methodB = nullptr;
    for (QAction* a : tools->actions())
        if (a->text() == "Method &B")
            methodB = a;
    ASSERT_NE(methodB, nullptr);
    QTest::mouseClick(tools, Qt::RightButton, Qt::NoModifier, tools->actionGeometry(methodB).center());
    processEvents();
    auto* star = desktop().findChild<QMenu*>("starMenu");
    ASSERT_NE(star, nullptr);
    ASSERT_TRUE(star->isVisible());
    ASSERT_EQ(star->actions().size(), 1);
    // The wording follows the item's present state; it is starred, so the one entry offers
    // removal.
    EXPECT_EQ(star->actions().front()->text(), "Remove from Favourites");
    star->actions().front()->trigger();
    // trigger() runs the action without closing any menu, so both are hidden by hand.
    star->hide();
    tools->hide();
    processEvents();
    EXPECT_FALSE(desktop().finderState().isFavourite("Tools \u203a Method B"));
    // A favourite's action may remain on the bar as long as it is hidden; only a visible one
    // counts as a failure.
    for (QAction* a : bar->actions())
        EXPECT_FALSE(a->objectName() == "favourite" && a->isVisible()) << a->text().toStdString();
}

TEST_F(FinderDesktopTest, TheDesktopsOwnBarIsFoundToo)
{
    // No application rows and no launcher form: what the finder lists here comes from the
    // desktop's own menus.
    work.writeMenu({});
    startHost();
    desktop().show();
    QApplication::setActiveWindow(&desktop());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&desktop()));
    desktop().openFinder();
    processEvents();
    ASSERT_NE(finder(), nullptr);
    type("tile");
    ASSERT_EQ(finder()->model().rowCount(), 1);
    EXPECT_EQ(finder()->model().itemAt(0).path, "Window \u203a Tile");
    // No field has the focus: the Edit items are disabled and not listed.
    finder()->line()->clear();
    EXPECT_FALSE(paths(finder()->model()).contains("Edit \u203a Cut"));
}

} // namespace
} // namespace test
