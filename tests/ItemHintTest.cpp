// What the status line says of an item: the menu table's own "Hint" when the row has
// one, otherwise what the item does in its users' words; a disabled item's reason
// also when the keyboard highlights it. The hint travels through check, export and
// import as the table's other fields do.
#include "TestSupport.h"

#include "Desktop.h"
#include "Finder.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QLineEdit>
#include <QMenuBar>
#include <QTest>

namespace test {
namespace {

// Writes a small Tools menu to the menu table, brings up a desktop on it and compares the hint
// texts that come back. The row helpers shape the rows, start() writes them and opens the
// launcher, and hints() reads the built menu by item text. Two tests go on to the finder and to
// the keyboard highlight, which need the shown, active window that start() leaves behind. The last
// test starts no desktop and passes the table through menudesk commands instead.
MenuRow method(std::string text, double order, std::string tag, std::string state = {})
{
    // The empty sixth argument is there so that state lands in the seventh.
    MenuRow r = item("&Tools", std::move(text), 1, order, std::move(tag), {}, std::move(state));
    r.exec = "Method";
    r.lib = "AUXLIB";
    r.param = "DoMethodA";
    return r;
}

MenuRow form(std::string text, double order, std::string tag, std::string param)
{
    MenuRow r = item("&Tools", std::move(text), 1, order, std::move(tag));
    r.exec = "Form";
    r.param = std::move(param);
    return r;
}

class ItemHintTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked about
        // here before files are copied.
        if (!IsSkipped())
            work.copySampleFiles();
    }
    void start(const std::vector<MenuRow>& rows, const std::string& moreSql = {})
    {
        work.writeMenu(rows);
        // The extra SQL alters the table just written, and runs before the host starts so that the
        // first menu build already sees the new column.
        if (!moreSql.empty())
            work.sql(moreSql);
        startHost();
        host::Form launcher(*host);
        ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
        processEvents();
        desktop().show();
        QApplication::setActiveWindow(&desktop());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&desktop()));
    }
    host::Desktop& desktop() const { return host->d().desktop(); }
    std::map<std::string, std::string> hints()
    {
        std::map<std::string, std::string> texts;
        // Goes one level down, and a popup without entries adds nothing. Keys keep their
        // ampersand, as in "&Customers"; of two items with the same text the later one's hint
        // stays.
        for (const host::MenuEntry& popup : desktop().shownMenu())
            if (popup.entries)
                for (const host::MenuEntry& entry : *popup.entries)
                    texts[entry.text] = entry.hint;
        return texts;
    }
    std::vector<MenuRow> rows()
    {
        // The state "D" makes the third item the disabled one. The keyboard test finds it by
        // position, at index 2, so the order of these rows matters.
        return { method("Method &A", 1, "31"), form("&Customers", 2, "32", "FORMA|Customer List"),
                 method("&Off", 3, "33", "D"), row("Main", "&Tools", 9, 1) };
    }
};

TEST_F(ItemHintTest, WithoutAHintFieldTheTextSaysWhatTheItemDoesInItsUsersWords)
{
    start(rows());
    const std::map<std::string, std::string> texts = hints();
    // The ampersand is dropped from the sentence: "Method &A" reads "Runs Method A". For a form,
    // the words after the bar in "FORMA|Customer List" are used.
    EXPECT_EQ(texts.at("Method &A"), "Runs Method A");
    EXPECT_EQ(texts.at("&Customers"), "Opens Customer List");
    EXPECT_EQ(texts.at("&Off"), "Not available: the menu table gives this item the initial state D");
    for (const auto& [item, text] : texts) {
        EXPECT_EQ(text.find("AUXLIB"), std::string::npos) << item;
        EXPECT_EQ(text.find("DoMethodA"), std::string::npos) << item;
    }
}

TEST_F(ItemHintTest, TheRowsHintIsTheStatusTextAndTheFindersHint)
{
    // The doubled quote is SQL's escape for one apostrophe, so the stored hint reads "day's". Rows
    // the UPDATE does not match keep NULL.
    start(rows(), "ALTER TABLE \"MENU\" ADD COLUMN \"Hint\" TEXT;"
                  "UPDATE \"MENU\" SET \"Hint\" = 'Prints the day''s takings' WHERE \"Item\" = 'Method &A';");
    const std::map<std::string, std::string> texts = hints();
    EXPECT_EQ(texts.at("Method &A"), "Prints the day's takings");
    // A row whose hint is blank gets the made one.
    EXPECT_EQ(texts.at("&Customers"), "Opens Customer List");

    desktop().openFinder();
    processEvents();
    ASSERT_NE(desktop().finder(), nullptr);
    // Typed in lower case and without the ampersand, this must still find "Method &A" and nothing
    // else.
    QTest::keyClicks(desktop().finder()->line(), "method a");
    processEvents();
    ASSERT_EQ(desktop().finder()->model().rowCount(), 1);
    EXPECT_EQ(desktop().finder()->model().itemAt(0).hint, "Prints the day's takings");
}

TEST_F(ItemHintTest, ADisabledItemsReasonShowsWhenTheKeyboardHighlightsIt)
{
    start(rows());
    QMenu* tools = nullptr;
    for (QAction* a : desktop().menuBar()->actions())
        if (a->text() == "&Tools")
            tools = a->menu();
    ASSERT_NE(tools, nullptr);
    // Opens the popup from the menu bar, so that it is the active popup and takes the keys that
    // follow.
    desktop().menuBar()->setActiveAction(tools->menuAction());
    processEvents();
    ASSERT_EQ(QApplication::activePopupWidget(), tools);
    // Down from the first item to the disabled one.
    QAction* off = tools->actions().at(2);
    // The limit ends the loop if the highlight never reaches the disabled item; the expectation
    // after it then fails.
    for (int i = 0; i < 4 && tools->activeAction() != off; ++i) {
        QTest::keyClick(tools, Qt::Key_Down);
        processEvents();
    }
    // The desktop's menus let the highlight stop there.
    EXPECT_EQ(tools->activeAction(), off);
    EXPECT_EQ(desktop().statusText().toStdString(), "Not available: the menu table gives this item the initial state D");
    tools->hide();
    processEvents();
}

TEST_F(ItemHintTest, CheckExportAndImportCarryTheHint)
{
    work.writeMenu(rows());
    work.sql("ALTER TABLE \"MENU\" ADD COLUMN \"Hint\" TEXT;"
             "UPDATE \"MENU\" SET \"Hint\" = 'Prints the takings' WHERE \"Item\" = 'Method &A';");
    // Appends the work directory to a command's arguments, so one helper serves both directories.
    const auto in = [](const WorkDir& dir, QStringList more) { return more + QStringList { "--work", dir.qpath() }; };
    const Finished check = runMenudesk(in(work, { "check" }), Display::None);
    EXPECT_EQ(check.status, 0) << check.out.toStdString() << check.err.toStdString();
    // The additional column must not be mentioned by check.
    EXPECT_FALSE(check.out.contains("Hint")) << check.out.toStdString();

    const Finished exported = runMenudesk(in(work, { "export" }), Display::None);
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    EXPECT_TRUE(exported.out.contains("Hint")) << exported.out.toStdString();
    EXPECT_TRUE(exported.out.contains("Prints the takings")) << exported.out.toStdString();

    WorkDir other;
    other.copySampleFiles();
    other.serverDatabase();
    other.writeFile("menu.txt", exported.out.toStdString());
    const Finished imported = runMenudesk(in(other, { "import", other.qpath() + "/menu.txt" }), Display::None);
    ASSERT_EQ(imported.status, 0) << imported.out.toStdString() << imported.err.toStdString();
    const Finished again = runMenudesk(in(other, { "export" }), Display::None);
    // Comparing the whole text covers every exported field and the row order, not the hint alone.
    EXPECT_EQ(again.out, exported.out);
}

} // namespace
} // namespace test
