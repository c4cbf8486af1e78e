// Live reload: a running desktop takes up a changed menu table by itself, on both
// stores (tables.db through the file watcher, the server through its notices).
#include "TestSupport.h"

#include "Desktop.h"
#include "HostPrivate.h"
#include "host/Form.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <functional>

#include <sqlite3.h>

namespace test {
namespace {

constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };

class LiveReloadTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (IsSkipped())
            return;
        work.copySampleFiles();
        work.writeMenu({ item("&File", "Open", 1, 1, "1"), item("&File", "Only B", 1, 2, "2", "B"),
                         row("Main", "&File", 2, 1) });
        if (backend() == Backend::PostgreSQL) {
            // The server's change notices, as an administrator installs them.
            QProcess setup;
            setup.start(MENUDESK_BINARY, { "import", "--server-setup", "--work", work.qpath() });
            ASSERT_TRUE(setup.waitForFinished(30000));
            ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
        }
        startDesktop();
    }

    void startDesktop()
    {
        startHost();
        // The launcher builds with "ABC"; then a build with "A" is the last one.
        host::Form launcher(*host);
        ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
        host::Library libUtil(*host);
        ASSERT_TRUE(libUtil.open("MENU"));
        launcherCursor = std::make_unique<host::TCursor>(*host);
        host::TCursor& tcMenu = *launcherCursor;
        ASSERT_TRUE(tcMenu.open("MENU"));
        ASSERT_TRUE(libUtil.call(lBuildMenu, tcMenu, std::string("A")));
        processEvents();
        ASSERT_EQ(shownMenu(), "&File[Open#8001/128]");
        responder.boxes.clear();
    }

    // Runs the event loop until done() holds or ms pass; answers done().
    static bool waitFor(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms)
            QTest::qWait(10);
        return done();
    }
    std::string status() { return host->d().desktop().statusText().toStdString(); }
    void TearDown() override
    {
        launcherCursor.reset();
        HostTest::TearDown();
    }

    std::unique_ptr<host::TCursor> launcherCursor; // opened before any change, kept open
};

TEST_F(LiveReloadTest, ChangedTableRebuildsTheBarWithTheLastCodeStringAndLeavesFormsAlone)
{
    const std::vector<std::string> windows = host->d().windowTitles();
    work.sql("UPDATE \"MENU\" SET \"Item\" = 'Opened' WHERE \"Item\" = 'Open'");
    // Within a second as a rule; the margin is for loaded machines.
    EXPECT_TRUE(waitFor([&] { return shownMenu() != "&File[Open#8001/128]"; }, 5000));
    EXPECT_EQ(shownMenu(), "&File[Opened#8001/128]"); // still without the B row
    EXPECT_EQ(status(), "The menu table changed: the menu was rebuilt.");
    EXPECT_EQ(host->d().windowTitles(), windows);
    EXPECT_TRUE(responder.boxes.empty()) << describe(responder.boxes).front();
}

// A commit that writes other tables (another program's, the desktop's own cursor's)
// leaves the bar alone and says nothing; the menu's next change is still taken up.
TEST_F(LiveReloadTest, WritesToOtherTablesLeaveTheBarAlone)
{
    work.sql("CREATE TABLE \"NOTES\" (\"No\" INTEGER PRIMARY KEY, \"Text\" TEXT)");
    // The watch takes its first look at the menu once the desktop is idle.
    QTest::qWait(1000);
    host->message("");
    work.sql("INSERT INTO \"NOTES\" VALUES (1, 'from another program')");
    host::TCursor notes(*host);
    ASSERT_TRUE(notes.open("NOTES")) << host->errorMessage();
    ASSERT_TRUE(notes.insertRecord());
    ASSERT_TRUE(notes.setValue("No", "2"));
    ASSERT_TRUE(notes.setValue("Text", "from the desktop"));
    ASSERT_TRUE(notes.postRecord()) << host->errorMessage();
    notes.close();
    // A rebuild would say so within a second.
    EXPECT_FALSE(waitFor([&] { return !status().empty(); }, 1500)) << status();

    work.sql("UPDATE \"MENU\" SET \"Item\" = 'Opened' WHERE \"Item\" = 'Open'");
    EXPECT_TRUE(waitFor([&] { return shownMenu() == "&File[Opened#8001/128]"; }, 5000)) << shownMenu();
    EXPECT_EQ(status(), "The menu table changed: the menu was rebuilt.");
    EXPECT_TRUE(responder.boxes.empty()) << describe(responder.boxes).front();
}

TEST_F(LiveReloadTest, ChangedTableWithErrorsKeepsTheBarAndShowsTheBoxOnce)
{
    work.sql("DROP INDEX \"Parent-Item-Order\"");
    EXPECT_TRUE(waitFor([&] { return !responder.boxes.empty(); }, 5000));
    // Time for a second box, if one were coming.
    QTest::qWait(1200);
    EXPECT_EQ(describe(responder.boxes), (std::vector<std::string> { "!Error: Unable to use MENU->Parent-Item-Order index." }));
    EXPECT_EQ(shownMenu(), "&File[Open#8001/128]");
}

TEST_F(LiveReloadTest, ChangeWhileAPopupIsOpenWaitsUntilItCloses)
{
    QMenu* popup = host->d().desktop().menuBar()->actions().front()->menu();
    ASSERT_NE(popup, nullptr);
    popup->popup(QPoint(20, 20));
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));

    work.sql("UPDATE \"MENU\" SET \"Item\" = 'Opened' WHERE \"Item\" = 'Open'");
    QTest::qWait(1200);
    EXPECT_NE(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(describe(std::vector<host::MenuEntry>(host->d().desktop().shownMenu())), "&File[Open#8001/128]");

    popup->close();
    EXPECT_TRUE(waitFor([&] { return shownMenu() == "&File[Opened#8001/128]"; }, 5000)) << shownMenu();
}

// menudesk export, the text edited, menudesk import: on tables.db a new file renamed
// over the old one, on the server one transaction that tells the desktops.
TEST_F(LiveReloadTest, ImportOfAnEditedExportIsTakenUp)
{
    QProcess exporting;
    exporting.start(MENUDESK_BINARY, { "export", "--work", work.qpath() });
    ASSERT_TRUE(exporting.waitForFinished(30000));
    ASSERT_EQ(exporting.exitCode(), 0) << exporting.readAllStandardError().toStdString();
    QString text = QString::fromUtf8(exporting.readAllStandardOutput());
    ASSERT_TRUE(text.contains("\tOpen\t"));
    text.replace("\tOpen\t", "\tImported\t");
    work.writeFile("edited.txt", text.toStdString());

    QProcess importing;
    importing.start(MENUDESK_BINARY, { "import", work.qpath() + "/edited.txt", "--work", work.qpath() });
    ASSERT_TRUE(importing.waitForFinished(30000));
    ASSERT_EQ(importing.exitCode(), 0) << importing.readAllStandardError().toStdString()
                                       << importing.readAllStandardOutput().toStdString();
    EXPECT_TRUE(waitFor([&] { return shownMenu() == "&File[Imported#8001/128]"; }, 5000)) << shownMenu();
    EXPECT_EQ(status(), "The menu table changed: the menu was rebuilt.");
    EXPECT_TRUE(responder.boxes.empty());
}

// As import does it: a new table made beside the old one takes its place whole. For
// tables.db a new file renamed over the old; on the server the table made anew, told
// by the schema's notice.
TEST_F(LiveReloadTest, TableMadeAnewIsTakenUp)
{
    const std::vector<MenuRow> rows { item("&Edit", "Cut", 1, 1, "5"), row("Main", "&Edit", 2, 1) };
    if (backend() == Backend::SQLite) {
        WorkDir fresh;
        fresh.writeMenu(rows);
        ASSERT_EQ(std::rename(fresh.file("tables.db").c_str(), work.file("tables.db").c_str()), 0);
    } else {
        work.writeMenu(rows);
    }
    EXPECT_TRUE(waitFor([&] { return shownMenu() == "&Edit[Cut#8005/128]"; }, 5000)) << shownMenu();
    EXPECT_EQ(status(), "The menu table changed: the menu was rebuilt.");

    // A cursor opened before, as the launcher's, reads the new table too.
    host::TCursor before(*host);
    ASSERT_TRUE(before.attach(*launcherCursor));
    std::vector<std::string> items;
    before.scan([&] { items.push_back(before["Item"]); });
    EXPECT_EQ(items, (std::vector<std::string> { "Cut", "&Edit" }));
}

// tables.db in write-ahead-log mode, written in place by another program (as the
// sqlite3 shell does) while the desktop runs: a write that the writer checkpointed
// into the file as it closed, then a writer that keeps the database open, its
// commits still in tables.db-wal.
TEST_F(LiveReloadTest, WritesToAWriteAheadLogDatabaseAreTakenUp)
{
    if (backend() != Backend::SQLite)
        GTEST_SKIP() << "a matter of tables.db";
    launcherCursor.reset();
    host.reset();
    work.sql("PRAGMA journal_mode=WAL");
    startDesktop();
    const auto write = [&](sqlite3* db, const std::string& item) {
        const std::string sql = "UPDATE MENU SET Item = '" + item + "' WHERE Parent = '&File' AND \"Item order\" = 1";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    };
    const auto shows = [&](const std::string& item) {
        return waitFor([&] { return shownMenu() == "&File[" + item + "#8001/128]"; }, 5000);
    };
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(work.file("tables.db").c_str(), &writer), SQLITE_OK);
    write(writer, "Once");
    sqlite3_close(writer);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(work.file("tables.db-wal"))));
    EXPECT_TRUE(shows("Once")) << shownMenu();
    EXPECT_EQ(status(), "The menu table changed: the menu was rebuilt.");

    ASSERT_EQ(sqlite3_open(work.file("tables.db").c_str(), &writer), SQLITE_OK);
    for (const char* item : { "Kept", "Kept again" }) {
        host->message("");
        write(writer, item);
        EXPECT_GT(QFileInfo(QString::fromStdString(work.file("tables.db-wal"))).size(), 0);
        EXPECT_TRUE(shows(item)) << shownMenu();
        EXPECT_EQ(status(), "The menu table changed: the menu was rebuilt.");
    }
    // A choice reads the table as it is now.
    host->d().deliverMenuChoice(8001);
    processEvents();
    sqlite3_close(writer);
    EXPECT_TRUE(responder.boxes.empty()) << describe(responder.boxes).front();
}

// A tables.db replaced by a file that is no database keeps the bar and says why, once;
// the next good file is taken up.
TEST_F(LiveReloadTest, ADatabaseThatCannotBeReadIsToldOnceThenTakenUpWhenItCan)
{
    if (backend() != Backend::SQLite)
        GTEST_SKIP() << "a matter of tables.db";
    WorkDir other;
    other.writeFile("tables.db", std::string(4096, 'x'));
    ASSERT_EQ(std::rename(other.file("tables.db").c_str(), work.file("tables.db").c_str()), 0);
    EXPECT_TRUE(waitFor([&] { return !responder.boxes.empty(); }, 5000));
    QTest::qWait(400);
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_NE(responder.boxes[0].text.find("The menu table changed but cannot be read"), std::string::npos)
        << responder.boxes[0].text;
    EXPECT_NE(responder.boxes[0].text.find("is not a database"), std::string::npos) << responder.boxes[0].text;
    EXPECT_EQ(shownMenu(), "&File[Open#8001/128]");

    other.writeMenu({ item("&File", "Back", 1, 1, "1"), row("Main", "&File", 2, 1) });
    ASSERT_EQ(std::rename(other.file("tables.db").c_str(), work.file("tables.db").c_str()), 0);
    EXPECT_TRUE(waitFor([&] { return shownMenu() == "&File[Back#8001/128]"; }, 5000)) << shownMenu();
    EXPECT_EQ(responder.boxes.size(), 1u);
}

} // namespace
} // namespace test
