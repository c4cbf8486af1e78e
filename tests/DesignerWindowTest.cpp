// The Menu Designer's window driven by the keyboard alone: adding, typing, moving,
// undoing and saving; the findings and where they lead; the questions before a save
// of a table with errors or of a table changed meanwhile; the preview and who sees
// what; and a new application that runs.
#include "TestSupport.h"

#include "DesignerWindow.h"
#include "Desktop.h"
#include "HostPrivate.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QTableWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace test;

namespace {

// Gives each test a work folder with a small menu table and an active window on it. Questions the
// window would ask are answered from a queue, so no dialog blocks a test. Edits are checked in two
// places: the window's design in memory and, through stored(), the table as saved.
class DesignerWindowTest : public ::testing::Test {
protected:
    // The order matters: the table is written before the window loads it, the asker is set before
    // any key can raise a question, and the focus goes to the tree last, once the window is
    // active.
    void SetUp() override
    {
        MENUDESK_SKIP_UNLESS_BACKEND_READY();
        work.copySampleFiles();
        // Two pop-ups with three items below them. The tags 1 to 3 are taken, so a new item is
        // expected to get 4, and &Undo alone carries the code A, which the preview test relies on.
        std::vector<MenuRow> rows {
            item("&File", "&Open", 1, 1, "1"),
            item("&File", "E&xit", 1, 2, "2"),
            item("&Edit", "&Undo", 1, 1, "3", "A"),
            row("Main", "&File", 2, 1),
            row("Main", "&Edit", 2, 2),
        };
        // The rows with a tag become method calls; the two pop-up rows have none and stay without
        // Exec, Lib and Param.
        for (MenuRow& r : rows)
            if (!r.tag.empty()) {
                r.exec = "Method";
                r.lib = "AUXLIB";
                r.param = "DoMethodA";
            }
        work.writeMenu(rows);
        window = std::make_unique<DesignerWindow>(work.qpath());
        ASSERT_TRUE(window->loadError().isEmpty()) << window->loadError().toStdString();
        // Notes the question, then takes the next queued answer. With the queue empty the answer
        // is No, so an unexpected question shows up in the asked list instead of halting the test.
        window->setAsker([this](const QString& caption, const QString& text, QMessageBox::StandardButtons) {
            asked.push_back((caption + ": " + text).toStdString());
            if (answers.empty())
                return QMessageBox::No;
            const QMessageBox::StandardButton answer = answers.front();
            answers.pop_front();
            return answer;
        });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        // Without an active window QApplication::focusWidget() may be null, and key() and keys()
        // would have no target.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->tree()->setFocus();
    }
    // The window goes here, not with the members: asked and answers are declared after it and
    // would be destroyed first, while its asker still refers to them. The null test covers a SetUp
    // that ended before the window was made.
    void TearDown() override
    {
        if (window) {
            window->design().undoStack()->setClean();
            window.reset();
        }
    }

    // Keys as a user types them, to whatever has the focus.
    static void keys(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    // The widget is looked up at each press, so a test moves the focus first when a key is meant
    // for another widget. Shortcuts such as Ctrl+S go the same way.
    static void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
    }

    // Reads the window's design in memory, unsaved edits included; compare stored().
    std::string itemOf(int row) const { return window->design().value(row, "Item").toStdString(); }

    // What another designer reads of the table now.
    std::string stored(const std::string& parent, const std::string& item, const QString& field)
    {
        // A new design loaded from the folder knows nothing of the window's unsaved edits, so this
        // shows what was really written.
        MenuDesign reader(work.qpath());
        EXPECT_TRUE(reader.load().isEmpty());
        for (int r = 0; r < int(reader.table().rows.size()); ++r)
            if (reader.value(r, "Parent").toStdString() == parent && reader.value(r, "Item").toStdString() == item)
                return reader.value(r, field).isNull() ? "(blank)" : reader.value(r, field).toStdString();
        // Distinct from "(blank)", which stands for a row that is there with a null field.
        return "(no row)";
    }

    WorkDir work;
    std::unique_ptr<DesignerWindow> window;
    // Each question as "caption: text", in the order asked.
    std::vector<std::string> asked;
    // Taken from the front; a test fills it before the key that raises the question.
    std::deque<QMessageBox::StandardButton> answers;
};

// Follows one new row from insertion to the saved table. The number in added names the row in the
// table and stays the same through move and undo, while its place in the tree, from indexOfRow(),
// goes from 1 to 0 and back to 1.
TEST_F(DesignerWindowTest, AddsTypesMovesUndoesAndSavesByKeyboardAlone)
{
    EXPECT_EQ(window->windowTitle(), "Menu Designer");
    EXPECT_EQ(itemOf(window->currentRow()), "&File");
    key(Qt::Key_Down); // into &File: &Open
    EXPECT_EQ(itemOf(window->currentRow()), "&Open");

    key(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier); // Add Item, after &Open
    const int added = window->currentRow();
    EXPECT_EQ(itemOf(added), "New &Item");
    // The cast gives null when the focus is on anything but a line edit, and the typing below
    // would then go astray.
    ASSERT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget())) << "the text is ready to type over";
    // The placeholder text is selected, so these keys replace "New &Item" and do not add to it.
    keys("&Print");
    EXPECT_EQ(itemOf(added), "&Print");
    EXPECT_EQ(window->design().value(added, "Menu tag"), "4");

    // The focus is still in the text field, and Alt+Up has to reach the tree.
    window->tree()->setFocus();
    key(Qt::Key_Up, Qt::AltModifier); // Move Up: before &Open
    const QModelIndex at = window->design().indexOfRow(added);
    EXPECT_EQ(at.row(), 0);
    // Orders count from 1 while tree rows count from 0, so the first place reads "1".
    EXPECT_EQ(window->design().value(added, "Item order"), "1");

    // One undo takes back the move alone: the typed text is still there when the row is saved
    // below.
    key(Qt::Key_Z, Qt::ControlModifier); // the move undone
    EXPECT_EQ(window->design().indexOfRow(added).row(), 1);

    // Queued in case a question comes, but none should; the last check of this test proves it went
    // unused.
    answers = { QMessageBox::Yes };
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(window->design().modified());
    // With the move undone &Open keeps order 1, and the new row follows it.
    EXPECT_EQ(stored("&File", "&Print", "Item order"), "2");
    EXPECT_EQ(stored("&File", "&Print", "Menu tag"), "4");
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(asked.empty()) << asked.front() << ": a table without errors saves without a question";
}

// Gives E&xit a tag the check reports as an error, follows the finding back to the row, then
// declines the save and sees that the stored table kept its old tag.
TEST_F(DesignerWindowTest, FindingsStandBesideTheirRowsAndATableWithErrorsAsksBeforeItSaves)
{
    key(Qt::Key_Down);
    key(Qt::Key_Down); // E&xit
    const int exit = window->currentRow();
    ASSERT_EQ(itemOf(exit), "E&xit");
    // To the tag field by name, as a screen reader user would reach it.
    QLineEdit* tag = nullptr;
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        if (edit->accessibleName() == "Menu tag")
            tag = edit;
    ASSERT_TRUE(tag);
    tag->setFocus();
    // With the old text selected, 5000 replaces the 2.
    tag->selectAll();
    keys("5000");
    // Runs the check here, as the list of findings is read on the next line.
    window->checkNow();
    ASSERT_GT(window->findings()->count(), 0);
    QListWidgetItem* finding = window->findings()->item(0);
    EXPECT_TRUE(finding->text().startsWith("Error, (\"&File\", \"E&xit\")")) << finding->text().toStdString();
    EXPECT_GT(window->design().data(window->design().indexOfRow(exit), MenuDesign::ErrorsRole).toInt(), 0);

    // Enter on the finding goes to its row.
    window->tree()->setFocus();
    // Moves off E&xit first; otherwise Enter on the finding could do nothing and the test would
    // still pass.
    key(Qt::Key_Up);
    ASSERT_NE(window->currentRow(), exit);
    window->findings()->setFocus();
    window->findings()->setCurrentRow(0);
    key(Qt::Key_Return);
    EXPECT_EQ(window->currentRow(), exit);

    // No leaves both sides as they were: the table still holds 2, and the window keeps its edit
    // and stays modified.
    answers = { QMessageBox::No };
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Save it anyway?"), std::string::npos) << asked[0];
    EXPECT_EQ(stored("&File", "E&xit", "Menu tag"), "2") << "not saved";
    EXPECT_TRUE(window->design().modified());
}

// Plays two designers on one table. The other one saves after the window has loaded, so the
// window's copy is out of date when Ctrl+S comes, first with the answer to reload and then with
// the answer to overwrite.
TEST_F(DesignerWindowTest, ATableChangedMeanwhileIsReloadedOrOverwrittenAsTheUserSays)
{
    MenuDesign other(work.qpath());
    ASSERT_TRUE(other.load().isEmpty());
    // This number belongs to the other design's table; the window's rows are reached through
    // currentRow().
    int open = -1;
    for (int r = 0; r < int(other.table().rows.size()); ++r)
        if (other.value(r, "Item") == "&Open")
            open = r;
    ASSERT_TRUE(other.setValue(open, "Accelerator keys", "Ctrl+O"));
    ASSERT_EQ(other.save(), MenuDesign::SaveOutcome::Saved);

    key(Qt::Key_Down);
    window->design().setValue(window->currentRow(), "Security", "B");
    // Reloading drops the window's own edit: Security stays blank in the table, and the window now
    // shows the other writer's Ctrl+O with nothing left to save.
    answers = { QMessageBox::Reset }; // Reload
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("changed by someone else"), std::string::npos) << asked[0];
    EXPECT_EQ(stored("&File", "&Open", "Security"), "(blank)");
    EXPECT_FALSE(window->design().modified());
    EXPECT_EQ(stored("&File", "&Open", "Accelerator keys"), "Ctrl+O");
    // Looks the row up by its text, as the reload has replaced the table that earlier row numbers
    // belonged to.
    bool reloaded = false;
    for (int r = 0; r < int(window->design().table().rows.size()); ++r)
        reloaded = reloaded || (itemOf(r) == "&Open" && window->design().value(r, "Accelerator keys") == "Ctrl+O");
    EXPECT_TRUE(reloaded) << "the other writer's table";

    // The other design can save again without a conflict, because the window reloaded but wrote
    // nothing in between.
    ASSERT_TRUE(other.setValue(open, "Accelerator keys", "Ctrl+P"));
    ASSERT_EQ(other.save(), MenuDesign::SaveOutcome::Saved);
    key(Qt::Key_Down);
    window->design().setValue(window->currentRow(), "Security", "B");
    // Overwriting writes the window's whole table, not just the edited field. It has held Ctrl+O
    // since the reload, so the Ctrl+P saved a moment ago is gone.
    answers = { QMessageBox::Save }; // Overwrite
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(stored("&File", "&Open", "Accelerator keys"), "Ctrl+O");
    EXPECT_FALSE(window->design().modified());
}

TEST_F(DesignerWindowTest, ThePreviewIsTheDesktopsOwnBarForTheCodeStringAndAccessListsEveryCodeString)
{
    // The empty code string stands for a user without codes. The only item of &Edit needs A, so
    // the whole pop-up is missing from the bar.
    window->showPreview("");
    auto* desktop = qobject_cast<host::Desktop*>(window->previewDesktop());
    ASSERT_TRUE(desktop);
    QStringList bar;
    for (QAction* action : desktop->menuBar()->actions())
        bar << action->text();
    EXPECT_EQ(bar.join(","), "&File") << "&Edit is for the code A";
    window->showPreview("A");
    // The desktop is asked for again, as a new preview need not keep the earlier one.
    desktop = qobject_cast<host::Desktop*>(window->previewDesktop());
    ASSERT_TRUE(desktop);
    // Each item is written as text, id and attributes; the id is 8000 plus the tag, so tag 3 gives
    // 8003.
    EXPECT_EQ(describe(desktop->shownMenu(host::Desktop::StatusTexts::Omitted)), "&File[&Open#8001/128,E&xit#8002/128],&Edit[&Undo#8003/128]");

    // One column for each code string in play, one row for each of the three items. The heading of
    // the empty string is a pair of quotation marks, so that the column has a visible name.
    QTableWidget* access = window->accessTable();
    ASSERT_EQ(access->columnCount(), 2);
    EXPECT_EQ(access->horizontalHeaderItem(0)->text(), "\"\"");
    EXPECT_EQ(access->horizontalHeaderItem(1)->text(), "A");
    ASSERT_EQ(access->rowCount(), 3);
    // Row 2 is &Undo: blank for the empty code string, shown for A.
    EXPECT_EQ(access->item(2, 0)->text(), "");
    EXPECT_EQ(access->item(2, 1)->text(), "shown");
}

// The choices must follow what is typed: a new library changes the methods on offer, and a new
// Exec changes which fields are visible.
TEST_F(DesignerWindowTest, ThePickersOfferTheFoldersFormsTheLibrariesTheirMethodsAndTheHostsCommands)
{
    // Finds a box by its accessible name and gives null when there is none. The cast on the last
    // return gives both returns the same type, which the lambda needs.
    const auto box = [this](const QString& name) {
        for (QComboBox* combo : window->findChildren<QComboBox*>())
            if (combo->accessibleName() == name)
                return combo;
        return static_cast<QComboBox*>(nullptr);
    };
    // Copies the list as it is at the call, so calling it again after typing shows the new
    // choices.
    const auto choices = [](QComboBox* combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    };
    key(Qt::Key_Down); // &Open: Exec "Method", Lib "AUXLIB"
    QComboBox* library = box("Library");
    QComboBox* method = box("Method");
    ASSERT_TRUE(library && method);
    EXPECT_TRUE(library->isVisible());
    EXPECT_TRUE(choices(library).contains("AUXLIB"));
    EXPECT_TRUE(choices(library).contains("MENU"));
    EXPECT_TRUE(choices(library).contains("MYLIB")) << "the folder's script library";
    EXPECT_FALSE(choices(library).contains("MYFORM")) << "a form's code is no library";
    EXPECT_TRUE(choices(method).contains("DoMethodA"));
    library->setFocus();
    // The text must be selected, or MYLIB would be added to the AUXLIB already there.
    library->lineEdit()->selectAll();
    keys("MYLIB");
    EXPECT_EQ(window->design().value(window->currentRow(), "Lib"), "MYLIB");
    // The methods of MYLIB are there as soon as the name is typed, without Enter or a change of
    // focus.
    EXPECT_TRUE(choices(method).contains("ShowSummary")) << choices(method).join(",").toStdString();
    EXPECT_TRUE(choices(method).contains("countMenuRows"));
    EXPECT_TRUE(choices(box("Host constant")).contains("MenuFileExit"));

    // Exec "Form": the folder's form files and the window's title make the Param.
    QComboBox* exec = nullptr;
    for (QComboBox* combo : window->findChildren<QComboBox*>())
        if (combo->accessibleName() == "Exec")
            exec = combo;
    ASSERT_TRUE(exec);
    // Form swaps the fields: the form file box appears and the library box, visible until now, is
    // hidden.
    exec->setCurrentText("Form");
    QComboBox* form = box("Form file");
    ASSERT_TRUE(form && form->isVisible());
    EXPECT_FALSE(library->isVisible());
    EXPECT_TRUE(choices(form).contains("FORMA"));
    EXPECT_TRUE(choices(form).contains("LAUNCHER"));
    form->setFocus();
    form->lineEdit()->selectAll();
    keys("FORMA");
    QLineEdit* title = nullptr;
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        if (edit->accessibleName() == "Window title")
            title = edit;
    ASSERT_TRUE(title);
    title->setFocus();
    keys("Form A");
    // The two fields are joined by a bar into one value: FORMA and Form A give "FORMA|Form A".
    EXPECT_EQ(window->design().value(window->currentRow(), "Param"), "FORMA|Form A");
}

TEST_F(DesignerWindowTest, EveryRowFieldAndFindingHasAnAccessibleName)
{
    // Every row is selected in turn, because the fields on view depend on the row.
    for (int row = 0; row < int(window->design().table().rows.size()); ++row) {
        window->selectRow(row);
        EXPECT_FALSE(window->design().data(window->design().indexOfRow(row), Qt::AccessibleTextRole).toString().isEmpty());
        // Only visible line edits and combo boxes that can take the focus count. The line edit
        // inside an editable combo box is passed over, since the box itself is tested, and so is
        // the one inside a key sequence field.
        for (QWidget* field : window->findChildren<QWidget*>())
            if (field->isVisible() && field->focusPolicy() != Qt::NoFocus
                && (qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field)) && !field->parent()->inherits("QComboBox")
                && !field->parent()->inherits("QKeySequenceEdit")) {
                EXPECT_FALSE(field->accessibleName().isEmpty())
                    << field->metaObject()->className() << " " << field->objectName().toStdString() << " in "
                    << field->parent()->metaObject()->className() << " of row " << row;
            }
    }
    // Set in the design directly, not through a field, so the check is run by hand before the
    // findings are read.
    window->design().setValue(0, "Menu tag", "abc");
    window->checkNow();
    for (int i = 0; i < window->findings()->count(); ++i)
        EXPECT_FALSE(window->findings()->item(i)->data(Qt::AccessibleTextRole).toString().isEmpty());
}

// Without users everyone may design. With users the code string must hold the designer letter in
// either case, and a null letter admits nobody.
TEST(DesignAccessTest, EveryoneDesignsWithoutUsersAndWithUsersOnlyHoldersOfTheDesignerLetter)
{
    struct Case {
        DesignAccess access;
        bool may;
    };
    // In order: whether there are users, the code string, the letter. "abd" with D passes, as case
    // does not count; "AB" with D fails only once there are users.
    const Case cases[] {
        { { false, "", QChar() }, true },
        { { false, "AB", QChar('D') }, true },
        { { true, "ABD", QChar('D') }, true },
        { { true, "abd", QChar('D') }, true },
        { { true, "AB", QChar('D') }, false },
        { { true, "ABD", QChar() }, false }, // no letter set: nobody
        { { true, "", QChar('D') }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(mayDesign(c.access), c.may) << c.access.hasUsers << " " << c.access.codeString.toStdString();
}

TEST(DesignAccessTest, TheDesignerLetterIsOneLetterOfTheFoldersDesignJson)
{
    // A single letter is accepted and made a capital, so "x" gives X. Two letters, a digit, a
    // number, broken JSON and a missing file all give the null QChar, which mayDesign() treats as
    // nobody when there are users.
    const std::pair<const char*, QChar> cases[] {
        { R"({"designerLetter": "D"})", QChar('D') },
        { R"({"designerLetter": "x"})", QChar('X') },
        { R"({"designerLetter": "DE"})", QChar() },
        { R"({"designerLetter": "1"})", QChar() },
        { R"({"designerLetter": 4})", QChar() },
        { "not json", QChar() },
        { nullptr, QChar() }, // no file
    };
    for (const auto& [text, letter] : cases) {
        // A new folder for each case, so no file is left over from the one before.
        QTemporaryDir folder;
        if (text) {
            // The file object ends with this block, which closes it and writes out its text before
            // designerLetter() reads it.
            QFile file(folder.filePath("design.json"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        EXPECT_EQ(designerLetter(folder.path()), letter) << (text ? text : "no file");
    }
}

// Adds nothing to HostTest but a suite name of its own.
class DesignMenuTest : public HostTest { };

// Covers three bars in turn: the desktop's own, an application's without a Tools pop-up and an
// application's with one. The hook is set once and must serve them all.
TEST_F(DesignMenuTest, ToolsDesignMenuEndsTheDesktopsOwnBarAndTheApplicationsOnceTheHookIsSet)
{
    work.writeMenu({ item("&File", "&Open", 1, 1, "1"), row("Main", "&File", 2, 1) });
    startHost();
    host::Desktop& desktop = host->d().desktop();
    // Reads the bar anew at each call, so the same lambda serves before and after each change.
    const auto texts = [&desktop] {
        QStringList bar;
        for (QAction* action : desktop.menuBar()->actions())
            bar << action->text();
        return bar.join(",");
    };
    EXPECT_EQ(texts().indexOf("&Tools"), -1) << "no hook, no item";
    int opened = 0;
    desktop.setDesignMenu([&opened] { ++opened; });
    // In the desktop's own bar Tools goes in before &Help, which puts it at index 4.
    EXPECT_EQ(texts(), "&File,&Edit,&View,&Window,&Tools,&Help");
    QAction* tools = desktop.menuBar()->actions().at(4);
    ASSERT_TRUE(tools->menu());
    ASSERT_EQ(tools->menu()->actions().size(), 1);
    EXPECT_EQ(tools->menu()->actions().front()->text(), "&Design Menu");
    tools->menu()->actions().front()->trigger();
    EXPECT_EQ(opened, 1);

    auto entries = std::make_shared<std::vector<host::MenuEntry>>();
    host::MenuEntry books;
    books.kind = host::MenuEntry::Kind::PopUp;
    books.text = "&Books";
    books.entries = std::make_shared<std::vector<host::MenuEntry>>();
    entries->push_back(books);
    desktop.showApplicationMenu(entries);
    // An application's menu replaces the desktop's titles, &Help included, so here Tools comes
    // last.
    EXPECT_EQ(texts(), "&Books,&Tools");

    // A bar with a Tools popup of its own gets the item at that popup's end, not a
    // second Tools title sharing its letter.
    host::MenuEntry method;
    method.kind = host::MenuEntry::Kind::Item;
    method.text = "Method &A";
    method.id = 8021;
    method.attributes = 128;
    host::MenuEntry ownTools;
    ownTools.kind = host::MenuEntry::Kind::PopUp;
    ownTools.text = "&Tools";
    ownTools.entries = std::make_shared<std::vector<host::MenuEntry>>(std::vector<host::MenuEntry> { method });
    entries = std::make_shared<std::vector<host::MenuEntry>>(std::vector<host::MenuEntry> { books, ownTools });
    desktop.showApplicationMenu(entries);
    EXPECT_EQ(texts(), "&Books,&Tools");
    QMenu* own = desktop.menuBar()->actions().at(1)->menu();
    ASSERT_TRUE(own);
    // The signal stands for opening the pop-up. It is sent twice because a menu can be opened
    // again, and the item must still be there just once.
    emit own->aboutToShow();
    emit own->aboutToShow();
    QStringList items;
    for (QAction* action : own->actions())
        items << (action->isSeparator() ? QString("-") : action->text());
    // The separator, written as a dash, sets the added item apart from the application's own.
    EXPECT_EQ(items.join(",").toStdString(), "Method &A,-,&Design Menu");
    own->actions().back()->trigger();
    // The count goes from 1 to 2: this item calls the same hook as the one in the desktop's own
    // bar.
    EXPECT_EQ(opened, 2);
}

// Help answers with status 0 even without a display. The two failures share status 2, so the
// message is what tells them apart.
TEST(DesignCommandTest, ReadsItsOptionsWithoutADisplayAndSaysWhenThereIsNone)
{
    if (backend() != Backend::SQLite)
        GTEST_SKIP() << "the command line only";
    WorkDir work;
    const Finished help = runMenudesk({ "design", "--help" }, test::Display::None);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.indexOf("menudesk design"), -1) << help.out.toStdString();
    const Finished none = runMenudesk({ "design", "--work", work.qpath() }, test::Display::None);
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.indexOf("no display"), -1) << none.err.toStdString();
    // There is no display here either, yet the missing folder is what must be reported.
    const Finished missing = runMenudesk({ "design", "--work", work.qpath() + "/nowhere" }, test::Display::None);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.indexOf("no such folder"), -1) << missing.err.toStdString();
    const Finished listed = runMenudesk({ "--help" }, test::Display::None);
    EXPECT_NE(listed.out.indexOf("design"), -1);
    // The space after the word keeps a longer word that begins with "new" from matching.
    EXPECT_NE(listed.out.indexOf("new "), -1);
}

// Takes a new application through its whole course: made, checked, run with one item chosen, and
// then refused when the same folder is to be filled again.
TEST(NewApplicationTest, MakesAFolderThatChecksCleanAndRunsItsLauncher)
{
    if (backend() != Backend::SQLite)
        GTEST_SKIP() << "makes a folder of its own";
    QTemporaryDir parent;
    // A path that does not exist yet, so the command has to make the folder itself. The temporary
    // parent removes it all at the end.
    const QString folder = parent.filePath("fresh");
    const Finished made = runMenudesk({ "new", folder }, test::Display::None);
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    const Finished check = runMenudesk({ "check", "--work", folder }, test::Display::None);
    EXPECT_EQ(check.status, 0) << check.out.toStdString() << check.err.toStdString();
    EXPECT_TRUE(check.out.startsWith("0 errors, 0 warnings")) << check.out.toStdString();
    // The picture goes beside the application's folder, not into it. The option is also needed for
    // --choose, which picks the item by its id, 8001.
    const Finished run = runMenudesk({ "--work", folder, "--screenshot", parent.filePath("shot.png"), "--choose", "8001",
                                       "--answer", "Yes" },
                                     test::Display::None);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_NE(run.out.indexOf("This item runs the function Hello"), -1) << run.out.toStdString();
    EXPECT_NE(run.out.indexOf("\"bar\":[\"&File\"]"), -1) << run.out.toStdString();
    // Nothing is written into a folder that holds files.
    const Finished again = runMenudesk({ "new", folder }, test::Display::None);
    // The folder now holds the files of the first call, which is reason enough to refuse.
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.indexOf("is not empty"), -1) << again.err.toStdString();
}

} // namespace
