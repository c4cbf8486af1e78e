// The designer's model without a window: the table as the bar's tree, edits and their
// undo, reordering, the check as the table changes, and saving with another writer
// about. On SQLite and on the server alike.
#include "TestSupport.h"

#include "MenuDesign.h"

#include "Desktop.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QElapsedTimer>
#include <QTest>
#include <QUrl>

#include <set>

using namespace test;

namespace {

std::vector<MenuRow> applicationRows()
{
    return {
        item("&More", "Method &A", 1, 1, "21"),
        item("&More", "Method &B", 1, 2, "22"),
        item("&File", "&Open", 2, 1, "1"),
        row("&File", "Separator", 2, 2),
        item("&File", "E&xit", 2, 3, "2"),
        row("&File", "&More", 2, 4),
        item("&Edit", "&Undo", 2, 1, "3"),
        row("Main", "&File", 3, 1),
        row("Main", "&Edit", 3, 2),
    };
}

class MenuDesignTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MENUDESK_SKIP_UNLESS_BACKEND_READY();
        work.copySampleFiles();
        // Items that run a method of the sample's compiled library.
        std::vector<MenuRow> rows = applicationRows();
        for (MenuRow& r : rows)
            if (!r.tag.empty()) {
                r.exec = "Method";
                r.lib = "AUXLIB";
                r.param = "DoMethodA";
            }
        work.writeMenu(rows);
    }

    std::unique_ptr<MenuDesign> open()
    {
        auto design = std::make_unique<MenuDesign>(work.qpath());
        const QString error = design->load();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return design;
    }

    // The tree as text: each row's Item, a popup's rows in brackets.
    static std::string tree(const MenuDesign& design, const QModelIndex& parent = {})
    {
        std::string text;
        for (int i = 0; i < design.rowCount(parent); ++i) {
            const QModelIndex at = design.index(i, 0, parent);
            text += (i ? "," : "") + design.value(design.rowOf(at), "Item").toStdString();
            if (design.rowCount(at) > 0)
                text += "[" + tree(design, at) + "]";
        }
        return text;
    }

    static int rowNamed(const MenuDesign& design, const std::string& parent, const std::string& item)
    {
        for (int r = 0; r < int(design.table().rows.size()); ++r)
            if (design.value(r, "Parent").toStdString() == parent && design.value(r, "Item").toStdString() == item)
                return r;
        return -1;
    }

    static std::string orders(const MenuDesign& design, const std::string& parent)
    {
        std::set<std::string> entries; // by Item, whatever order the store keeps
        for (int r = 0; r < int(design.table().rows.size()); ++r)
            if (design.value(r, "Parent").toStdString() == parent)
                entries.insert(design.value(r, "Item").toStdString() + "=" + design.value(r, "Parent order").toStdString() + "/"
                               + design.value(r, "Item order").toStdString());
        std::string text;
        for (const std::string& entry : entries)
            text += entry + " ";
        return text;
    }

    WorkDir work;
};

TEST_F(MenuDesignTest, ShowsTheTableAsTheBarsTreeWithEachRowsKind)
{
    auto design = open();
    EXPECT_EQ(tree(*design), "&File[&Open,Separator,E&xit,&More[Method &A,Method &B]],&Edit[&Undo]");
    EXPECT_EQ(design->kind(rowNamed(*design, "Main", "&File")), MenuDesign::Kind::PopUp);
    EXPECT_EQ(design->kind(rowNamed(*design, "&File", "Separator")), MenuDesign::Kind::Separator);
    EXPECT_EQ(design->kind(rowNamed(*design, "&File", "E&xit")), MenuDesign::Kind::Item);
    // A screen reader reads the bar's texts, without the & marks.
    const QModelIndex file = design->indexOfRow(rowNamed(*design, "Main", "&File"));
    EXPECT_EQ(design->data(file, Qt::AccessibleTextRole).toString(), "File, menu");
    EXPECT_EQ(design->data(design->index(2, 0, file), Qt::AccessibleTextRole).toString(), "Exit");
    EXPECT_EQ(design->errorCount(), 0) << design->checkError().toStdString();
    EXPECT_FALSE(design->modified());
}

TEST_F(MenuDesignTest, EditsUndoAndRedoAndAPopupsNewNameKeepsItsRows)
{
    auto design = open();
    const int exit = rowNamed(*design, "&File", "E&xit");
    ASSERT_TRUE(design->setValue(exit, "Accelerator keys", "Ctrl+Q"));
    EXPECT_EQ(design->value(exit, "Accelerator keys"), "Ctrl+Q");
    EXPECT_TRUE(design->modified());
    // Typing on in the same field is one step.
    ASSERT_TRUE(design->setValue(exit, "Accelerator keys", "Ctrl+W"));
    EXPECT_EQ(design->undoStack()->count(), 1);
    design->undoStack()->undo();
    EXPECT_TRUE(design->value(exit, "Accelerator keys").isNull());
    EXPECT_FALSE(design->modified());
    design->undoStack()->redo();
    EXPECT_EQ(design->value(exit, "Accelerator keys"), "Ctrl+W");

    ASSERT_TRUE(design->setValue(rowNamed(*design, "&File", "&More"), "Item", "M&ore Methods"));
    EXPECT_EQ(tree(*design), "&File[&Open,Separator,E&xit,M&ore Methods[Method &A,Method &B]],&Edit[&Undo]");
    EXPECT_EQ(design->errorCount(), 0) << design->checkError().toStdString();
    design->undoStack()->undo();
    EXPECT_EQ(tree(*design), "&File[&Open,Separator,E&xit,&More[Method &A,Method &B]],&Edit[&Undo]");
    // A blank is a blank, not an empty text.
    ASSERT_TRUE(design->setValue(exit, "Accelerator keys", ""));
    EXPECT_TRUE(design->value(exit, "Accelerator keys").isNull());
}

TEST_F(MenuDesignTest, ReorderingRenumbersTheOrdersSoThatPopupsComeBeforeWhatHoldsThem)
{
    auto design = open();
    ASSERT_TRUE(design->moveBy(rowNamed(*design, "&File", "E&xit"), -2));
    EXPECT_EQ(tree(*design), "&File[E&xit,&Open,Separator,&More[Method &A,Method &B]],&Edit[&Undo]");
    EXPECT_EQ(orders(*design, "&File"), "&More=2/4 &Open=2/2 E&xit=2/1 Separator=2/3 ");
    EXPECT_FALSE(design->moveBy(rowNamed(*design, "&File", "E&xit"), -1)) << "already first";

    // The popup &More onto the bar, last: its rows still come before the bar's.
    ASSERT_TRUE(design->move(rowNamed(*design, "&File", "&More"), -1, -1));
    EXPECT_EQ(tree(*design), "&File[E&xit,&Open,Separator],&Edit[&Undo],&More[Method &A,Method &B]");
    EXPECT_EQ(orders(*design, "Main"), "&Edit=4/2 &File=4/1 &More=4/3 ");
    EXPECT_LT(design->value(rowNamed(*design, "&More", "Method &A"), "Parent order").toDouble(), 4);
    EXPECT_EQ(design->errorCount(), 0) << design->checkError().toStdString();

    // Nothing goes into itself.
    const int file = rowNamed(*design, "Main", "&File");
    EXPECT_FALSE(design->move(file, file, 0));
    design->undoStack()->undo();
    design->undoStack()->undo();
    EXPECT_EQ(tree(*design), "&File[&Open,Separator,E&xit,&More[Method &A,Method &B]],&Edit[&Undo]");
}

TEST_F(MenuDesignTest, AddsDuplicatesAndDeletesRowsWithKeysAndTagsOfTheirOwn)
{
    auto design = open();
    const int file = rowNamed(*design, "Main", "&File");
    const int added = design->addRow(file, 1, MenuDesign::Kind::Item);
    ASSERT_GE(added, 0);
    EXPECT_EQ(tree(*design), "&File[&Open,New &Item,Separator,E&xit,&More[Method &A,Method &B]],&Edit[&Undo]");
    EXPECT_EQ(design->value(added, "Menu tag"), "4") << "the first free tag";
    // A second separator in one popup needs a key of its own: only letter case is left.
    const int separator = design->addRow(file, -1, MenuDesign::Kind::Separator);
    ASSERT_GE(separator, 0);
    EXPECT_EQ(design->kind(separator), MenuDesign::Kind::Separator);
    EXPECT_NE(design->value(separator, "Item"), "Separator");

    const int copy = design->duplicate(rowNamed(*design, "&File", "&More"));
    ASSERT_GE(copy, 0);
    EXPECT_EQ(design->value(copy, "Item"), "&More 2");
    EXPECT_EQ(tree(*design, design->indexOfRow(copy)), "Method &A,Method &B");
    EXPECT_NE(design->value(rowNamed(*design, "&More 2", "Method &A"), "Menu tag"), "21");

    design->remove(rowNamed(*design, "Main", "&File"));
    EXPECT_EQ(tree(*design), "&Edit[&Undo]");
    EXPECT_EQ(rowNamed(*design, "&More", "Method &A"), -1) << "a popup goes with what it holds";
    for (int i = 0; i < 4; ++i)
        design->undoStack()->undo();
    EXPECT_EQ(tree(*design), "&File[&Open,Separator,E&xit,&More[Method &A,Method &B]],&Edit[&Undo]");
    EXPECT_FALSE(design->modified());
}

TEST_F(MenuDesignTest, ChecksAsTheTableChangesAndTellsTheRowOfEachFinding)
{
    auto design = open();
    const int exit = rowNamed(*design, "&File", "E&xit");
    ASSERT_TRUE(design->setValue(exit, "Menu tag", "5000"));
    EXPECT_GT(design->errorCount(), 0);
    bool found = false;
    for (const Finding& finding : design->report().findings)
        if (finding.severity == Finding::Severity::Error)
            found = found || design->rowOfFinding(finding) == exit;
    EXPECT_TRUE(found);
    EXPECT_GT(design->data(design->indexOfRow(exit), MenuDesign::ErrorsRole).toInt(), 0);
    EXPECT_FALSE(design->data(design->indexOfRow(exit), Qt::ToolTipRole).toString().isEmpty());
    design->undoStack()->undo();
    EXPECT_EQ(design->errorCount(), 0);
    EXPECT_EQ(design->data(design->indexOfRow(exit), MenuDesign::ErrorsRole).toInt(), 0);
}

TEST_F(MenuDesignTest, SavesTheWholeTableAndAnotherDesignerReadsIt)
{
    auto design = open();
    ASSERT_TRUE(design->moveBy(rowNamed(*design, "Main", "&Edit"), -1));
    ASSERT_TRUE(design->setValue(rowNamed(*design, "&File", "E&xit"), "Accelerator keys", "Ctrl+Q"));
    ASSERT_GE(design->addRow(rowNamed(*design, "Main", "&Edit"), -1, MenuDesign::Kind::Item), 0);
    ASSERT_EQ(design->save(), MenuDesign::SaveOutcome::Saved) << design->saveError().toStdString();
    EXPECT_FALSE(design->modified());

    auto again = open();
    EXPECT_EQ(tree(*again), "&Edit[&Undo,New &Item],&File[&Open,Separator,E&xit,&More[Method &A,Method &B]]");
    EXPECT_EQ(again->value(rowNamed(*again, "&File", "E&xit"), "Accelerator keys"), "Ctrl+Q");
    // A second save of the first designer's compares with what it wrote.
    ASSERT_TRUE(design->setValue(rowNamed(*design, "&File", "E&xit"), "Accelerator keys", "Ctrl+X"));
    EXPECT_EQ(design->save(), MenuDesign::SaveOutcome::Saved) << design->saveError().toStdString();
}

TEST_F(MenuDesignTest, ATableChangedSinceItWasReadIsNeverOverwrittenUnlessAsked)
{
    auto first = open();
    auto second = open();
    ASSERT_TRUE(first->setValue(rowNamed(*first, "&File", "E&xit"), "Accelerator keys", "Ctrl+Q"));
    ASSERT_EQ(first->save(), MenuDesign::SaveOutcome::Saved) << first->saveError().toStdString();

    ASSERT_TRUE(second->setValue(rowNamed(*second, "&File", "&Open"), "Accelerator keys", "Ctrl+O"));
    EXPECT_EQ(second->save(), MenuDesign::SaveOutcome::Changed);
    EXPECT_TRUE(second->modified());
    auto reader = open();
    EXPECT_EQ(reader->value(rowNamed(*reader, "&File", "E&xit"), "Accelerator keys"), "Ctrl+Q") << "nothing written";
    EXPECT_TRUE(reader->value(rowNamed(*reader, "&File", "&Open"), "Accelerator keys").isNull());

    // Overwrite: the second designer's table, whole.
    ASSERT_EQ(second->save(true), MenuDesign::SaveOutcome::Saved) << second->saveError().toStdString();
    reader = open();
    EXPECT_TRUE(reader->value(rowNamed(*reader, "&File", "E&xit"), "Accelerator keys").isNull());
    EXPECT_EQ(reader->value(rowNamed(*reader, "&File", "&Open"), "Accelerator keys"), "Ctrl+O");

    // Or reload: the other writer's table, and the undo stack starts anew.
    ASSERT_TRUE(first->setValue(rowNamed(*first, "&File", "&Open"), "Initial state", "D"));
    EXPECT_EQ(first->save(), MenuDesign::SaveOutcome::Changed);
    ASSERT_TRUE(first->load().isEmpty());
    EXPECT_EQ(first->value(rowNamed(*first, "&File", "&Open"), "Accelerator keys"), "Ctrl+O");
    EXPECT_FALSE(first->modified());
}

TEST_F(MenuDesignTest, OnAServerOnlyTheTablesOwnerSaves)
{
    if (backend() != Backend::PostgreSQL)
        GTEST_SKIP() << "concerns a table on the server";
    const std::string database = work.serverDatabase();
    serverSql("", "DO $$ BEGIN CREATE ROLE menudesk_designer_guest LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$;");
    serverSql(database, "GRANT USAGE ON SCHEMA public TO menudesk_designer_guest;"
                        " GRANT SELECT, INSERT, UPDATE, DELETE ON \"MENU\" TO menudesk_designer_guest;");
    QUrl url(QString::fromStdString(serverUrl()));
    url.setUserName("menudesk_designer_guest");
    url.setPath("/" + QString::fromStdString(database));
    MenuDesign guest(work.qpath(), url.toString());
    const QString loaded = guest.load();
    ASSERT_TRUE(loaded.isEmpty()) << loaded.toStdString() << " " << url.toString().toStdString();
    ASSERT_TRUE(guest.setValue(rowNamed(guest, "&File", "E&xit"), "Accelerator keys", "Ctrl+Q"));
    EXPECT_EQ(guest.save(), MenuDesign::SaveOutcome::Failed);
    EXPECT_NE(guest.saveError().indexOf("must be owner of table MENU"), -1) << guest.saveError().toStdString();
    auto reader = open();
    EXPECT_TRUE(reader->value(rowNamed(*reader, "&File", "E&xit"), "Accelerator keys").isNull());
    serverSql(database, "REVOKE ALL ON \"MENU\" FROM menudesk_designer_guest;"
                        " REVOKE ALL ON SCHEMA public FROM menudesk_designer_guest;");
}

// A desktop that runs while the designer saves takes the new table up, as from any
// writer: on SQLite by the change of the file, on the server by the save's notice.
class DesignerReloadTest : public HostTest { };

TEST_F(DesignerReloadTest, ARunningDesktopRebuildsItsBarFromTheSavedTable)
{
    work.copySampleFiles();
    work.writeMenu({ item("&File", "Open", 1, 1, "1"), row("Main", "&File", 2, 1) });
    startHost();
    host::Form launcher(*host);
    ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
    processEvents();
    ASSERT_EQ(shownMenu(), "&File[Open#8001/128]");

    MenuDesign design(work.qpath());
    ASSERT_TRUE(design.load().isEmpty());
    int open = -1;
    for (int r = 0; r < int(design.table().rows.size()); ++r)
        if (design.value(r, "Item") == "Open")
            open = r;
    ASSERT_TRUE(design.setValue(open, "Item", "Opened"));
    ASSERT_EQ(design.save(), MenuDesign::SaveOutcome::Saved) << design.saveError().toStdString();
    QElapsedTimer clock;
    clock.start();
    while (shownMenu() != "&File[Opened#8001/128]" && clock.elapsed() < 5000)
        QTest::qWait(10);
    EXPECT_EQ(shownMenu(), "&File[Opened#8001/128]");
    EXPECT_EQ(host->d().desktop().statusText().toStdString(), "The menu table changed: the menu was rebuilt.");
}

} // namespace
