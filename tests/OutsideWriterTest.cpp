// Other programs write tables.db while the desktop runs: between events no cursor
// holds the file, a cursor resting on a record keeps it and its place, and every
// change is taken up and told.
#include "TestSupport.h"

#include "Desktop.h"
#include "Database.h"
#include "HostPrivate.h"
#include "host/Form.h"
#include "host/TCursor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <sqlite3.h>

namespace test {
namespace {

// Another connection that writes without waiting: a lock held by the desktop fails it
// at once with "database is locked".
class Writer {
public:
    explicit Writer(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &m_db), SQLITE_OK); }
    ~Writer() { sqlite3_close(m_db); }
    // SQLite's message, empty when the statements ran.
    std::string run(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK)
            return {};
        const std::string message = error ? error : "failed";
        sqlite3_free(error);
        return message;
    }

private:
    sqlite3* m_db = nullptr;
};

// The menu table of the cases, as SQL: keyed on "Parent" and "Item"; the index orders
// by "Parent order", "Item order".
constexpr const char* kRows = "DELETE FROM MENU;"
                              "INSERT INTO MENU (Parent, Item, \"Parent order\", \"Item order\", \"Menu tag\") VALUES "
                              "('A', 'a1', 1, 1, 1), ('A', 'a2', 1, 2, 2), ('A', 'a3', 1, 3, 3), ('B', 'b1', 2, 1, 4),"
                              "('Main', 'A', 3, 1, NULL), ('Main', 'B', 3, 2, NULL)";

class RestingCursorTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (IsSkipped())
            return;
        if (backend() != Backend::SQLite)
            GTEST_SKIP() << "a matter of tables.db";
        work.writeMenu({});
        work.sql(kRows);
        startHost();
    }
    std::string writeNow(const std::string& sql) { return Writer(work.file("tables.db")).run(sql); }
};

// What a cursor resting on a record does once the event is over, for each way it got
// there: the file takes another program's write at once, the record reads as it was
// read, and the next record is the one after it in the table as it is now.
TEST_F(RestingCursorTest, ARecordFoundInAnyWayLetsGoOfTheFileAndKeepsItsPlace)
{
    struct Case {
        const char* name;
        std::function<bool(host::TCursor&)> reach; // lands on "A"/"a2"
    };
    const Case cases[] {
        { "home, nextRecord", [](host::TCursor& c) { return c.home() && c.nextRecord(); } },
        { "locate", [](host::TCursor& c) { return c.locate("Menu tag", 2.0); } },
        { "locate text", [](host::TCursor& c) { return c.locate("Item", std::string("a2")); } },
        { "locate fields", [](host::TCursor& c) {
              return c.locate(std::vector<std::string> { "Parent", "Item" }, std::vector<std::string> { "A", "a2" });
          } },
        { "moveTo", [this](host::TCursor& c) {
              host::TCursor other(*host);
              return other.attach(c) && other.locate("Item", std::string("a2")) && c.moveTo(other.mark());
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(writeNow("UPDATE MENU SET Param = NULL"), "");
        host::TCursor cursor(*host);
        ASSERT_TRUE(cursor.open("MENU"));
        ASSERT_TRUE(cursor.switchIndex("Parent-Item-Order"));
        ASSERT_TRUE(c.reach(cursor)) << host->errorMessage();
        ASSERT_EQ(cursor["Item"], "a2");
        // While the event runs the cursor holds the file: the writer meets the lock.
        EXPECT_EQ(writeNow("UPDATE MENU SET Param = 'x'"), "database is locked");
        processEvents();
        EXPECT_EQ(writeNow("UPDATE MENU SET Param = 'changed' WHERE Item = 'a2';"
                           "UPDATE MENU SET Item = 'a3 renamed' WHERE Item = 'a3'"),
                  "");
        EXPECT_FALSE(cursor.eot());
        EXPECT_EQ(cursor["Param"], "") << "the record as it was read";
        EXPECT_EQ(cursor.valueView(cursor.fieldNo("Menu tag")), "2");
        ASSERT_TRUE(cursor.nextRecord()) << host->errorMessage();
        EXPECT_EQ(cursor["Item"], "a3 renamed");
        ASSERT_TRUE(cursor.nextRecord());
        EXPECT_EQ(cursor["Item"], "b1");
        ASSERT_EQ(writeNow("UPDATE MENU SET Item = 'a3' WHERE Item = 'a3 renamed'"), "database is locked");
        cursor.close();
        ASSERT_EQ(writeNow("UPDATE MENU SET Item = 'a3' WHERE Item = 'a3 renamed'"), "");
    }
}

// The record was deleted, or its key changed, between two events: the cursor goes on
// from the place where it stood, on the index and on the key.
TEST_F(RestingCursorTest, ARecordGoneMeanwhileGoesOnFromItsPlace)
{
    struct Case {
        const char* name;
        const char* index; // empty: the key
        const char* change;
        const char* next;
    };
    const Case cases[] {
        { "deleted, index order", "Parent-Item-Order", "DELETE FROM MENU WHERE Item = 'a2'", "a3" },
        // The same place in the index, a greater key: after where it stood.
        { "key changed, index order", "Parent-Item-Order", "UPDATE MENU SET Item = 'z' WHERE Item = 'a2'", "z" },
        { "deleted, key order", "", "DELETE FROM MENU WHERE Item = 'a2'", "a3" },
        { "all after it deleted", "Parent-Item-Order", "DELETE FROM MENU WHERE \"Parent order\" >= 1", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(writeNow(kRows), "");
        host::TCursor cursor(*host);
        ASSERT_TRUE(cursor.open("MENU"));
        if (*c.index) {
            ASSERT_TRUE(cursor.switchIndex(c.index));
        }
        ASSERT_TRUE(cursor.locate(std::vector<std::string> { "Parent", "Item" }, std::vector<std::string> { "A", "a2" }));
        processEvents();
        ASSERT_EQ(writeNow(c.change), "");
        EXPECT_EQ(cursor["Item"], "a2");
        EXPECT_EQ(cursor.nextRecord(), c.next != nullptr);
        if (c.next)
            EXPECT_EQ(cursor["Item"], c.next);
        else
            EXPECT_TRUE(cursor.eot());
    }
}

// A table without a key: the record is found again by its rowid, its place in the
// order is the rowid's.
TEST_F(RestingCursorTest, ATableWithoutAKeyFindsItsRecordByItsRowid)
{
    ASSERT_EQ(writeNow("CREATE TABLE NOTES (note TEXT); INSERT INTO NOTES VALUES ('a'), ('b'), ('c'), ('d')"), "");
    const std::pair<const char*, const char*> cases[] { { "UPDATE NOTES SET note = 'b2' WHERE note = 'b'", "b" },
                                                        { "DELETE FROM NOTES WHERE note = 'b2'", "b2" } };
    for (const auto& [change, was] : cases) {
        SCOPED_TRACE(change);
        host::TCursor cursor(*host);
        ASSERT_TRUE(cursor.open("NOTES"));
        ASSERT_TRUE(cursor.home());
        ASSERT_TRUE(cursor.nextRecord());
        processEvents();
        ASSERT_EQ(writeNow(change), "");
        EXPECT_EQ(cursor["note"], was);
        ASSERT_TRUE(cursor.nextRecord());
        EXPECT_EQ(cursor["note"], "c");
        ASSERT_TRUE(cursor.nextRecord());
        EXPECT_EQ(cursor["note"], "d");
        EXPECT_FALSE(cursor.nextRecord());
    }
}

// A locateNext walk and a scan of some fields, each interrupted by the end of an event.
TEST_F(RestingCursorTest, AWalkOfMatchesAndAScanOfSomeFieldsGoOnAfterTheEvent)
{
    ASSERT_EQ(writeNow("UPDATE MENU SET \"Menu tag\" = 7 WHERE Parent = 'A'"), "");
    host::TCursor cursor(*host);
    ASSERT_TRUE(cursor.open("MENU"));
    ASSERT_TRUE(cursor.switchIndex("Parent-Item-Order"));
    ASSERT_TRUE(cursor.locate("Menu tag", 7.0));
    EXPECT_EQ(cursor["Item"], "a1");
    processEvents();
    ASSERT_EQ(writeNow("UPDATE MENU SET Param = 'p'"), "");
    ASSERT_TRUE(cursor.locateNext("Menu tag", 7.0));
    EXPECT_EQ(cursor["Item"], "a2");
    EXPECT_EQ(cursor["Param"], "p");
    processEvents();
    ASSERT_TRUE(cursor.locateNext("Menu tag", 7.0));
    EXPECT_EQ(cursor["Item"], "a3");
    processEvents();
    EXPECT_FALSE(cursor.locateNext("Menu tag", 7.0));

    // A scan whose visit lets the events run (as a box would not: a handler's box keeps
    // its cursor's row) still visits every record once.
    const int item = cursor.fieldNo("Item");
    std::vector<std::string> items;
    cursor.scan({ item }, [&] {
        items.emplace_back(cursor.valueView(item));
        processEvents();
    });
    EXPECT_EQ(items, (std::vector<std::string> { "a1", "a2", "a3", "b1", "A", "B" }));
    EXPECT_EQ(writeNow("UPDATE MENU SET Param = NULL"), "");
}

// On either store: a scan that rests between events goes on in the table as another
// program left it, not in what the scan read before.
class ResumedScanTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (IsSkipped())
            return;
        work.writeMenu({ item("A", "a1", 1, 1, "1"), item("A", "a2", 1, 2, "2"), item("A", "a3", 1, 3, "3"),
                         row("Main", "A", 2, 1) });
        startHost();
    }
};

TEST_F(ResumedScanTest, TheNextRecordIsTheTablesAsItIsNow)
{
    for (const bool someFields : { false, true }) {
        SCOPED_TRACE(someFields ? "a scan of some fields" : "a scan of every field");
        work.sql(R"(UPDATE "MENU" SET "Item" = 'a3' WHERE "Parent" = 'A' AND "Item order" = 3)");
        host::TCursor cursor(*host);
        ASSERT_TRUE(cursor.open("MENU"));
        ASSERT_TRUE(cursor.switchIndex("Parent-Item-Order"));
        const int itemField = cursor.fieldNo("Item");
        std::vector<std::string> items;
        bool changed = false;
        const auto visit = [&] {
            items.emplace_back(cursor.value(itemField));
            if (changed)
                return;
            // The event ends; another program renames the last of the popup's items.
            processEvents();
            work.sql(R"(UPDATE "MENU" SET "Item" = 'a3 renamed' WHERE "Item" = 'a3')");
            changed = true;
            EXPECT_EQ(cursor.value(itemField), "a1");
        };
        if (someFields)
            cursor.scan({ itemField }, visit);
        else
            cursor.scan(visit);
        EXPECT_EQ(items, (std::vector<std::string> { "a1", "a2", "a3 renamed", "A" }));
    }
}

// The desktop in this process, the LAUNCHER building the bar; another connection
// writes tables.db in write-ahead-log mode, its commit kept in the log so that the
// desktop reads through the log (and its snapshots) rather than the file alone.
class DesktopWriterTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (IsSkipped())
            return;
        if (backend() != Backend::SQLite)
            GTEST_SKIP() << "a matter of tables.db";
        work.copySampleFiles();
        MenuRow method = item("&File", "Open", 1, 1, "1");
        method.exec = "Method";
        method.lib = "AUXLIB";
        method.param = "DoMethodA";
        work.writeMenu({ method, row("Main", "&File", 2, 1) });
        work.sql(std::string("PRAGMA journal_mode=") + journalMode);
        writer = std::make_unique<Writer>(work.file("tables.db"));
        ASSERT_EQ(writer->run("CREATE TABLE notes (note TEXT); INSERT INTO notes VALUES ('kept open')"), "");
        startHost();
        launcher = std::make_unique<host::Form>(*host);
        ASSERT_TRUE(launcher->open("LAUNCHER")) << host->errorMessage();
        processEvents();
        ASSERT_EQ(shownMenu(), "&File[Open#8001/128]");
    }
    void TearDown() override
    {
        launcher.reset();
        HostTest::TearDown();
        writer.reset();
    }
    bool shows(const std::string& menu)
    {
        QElapsedTimer clock;
        clock.start();
        while (shownMenu() != menu && clock.elapsed() < 5000)
            QTest::qWait(10);
        return shownMenu() == menu;
    }

    const char* journalMode = "WAL";
    std::unique_ptr<Writer> writer;
    std::unique_ptr<host::Form> launcher;
};

// The same in rollback-journal mode, where a row held is a lock that writers meet.
class JournalDesktopWriterTest : public DesktopWriterTest {
protected:
    JournalDesktopWriterTest() { journalMode = "DELETE"; }
};

// A choice whose method shows a box: while the box waits for its answer, the file
// takes a write at once (the handler read its row and let go of it), and the change
// is taken up once the box is answered.
TEST_F(JournalDesktopWriterTest, AChoicesBoxHoldsNothingOfTheFile)
{
    struct WritingResponder : RecordingResponder {
        std::function<std::string()> write;
        std::vector<std::string> results;
        std::string answer(const host::Box& box) override
        {
            results.push_back(write());
            return RecordingResponder::answer(box);
        }
    } writing;
    writing.write = [&] { return Writer(work.file("tables.db")).run("UPDATE MENU SET Item = 'Opened' WHERE Item = 'Open'"); };
    host->setDialogResponder(&writing);
    host->d().deliverMenuChoice(8001);
    host->setDialogResponder(&responder);
    EXPECT_EQ(describe(writing.boxes), std::vector<std::string> { "iA: You've executed Method A in the Auxilary Library." });
    EXPECT_EQ(writing.results, std::vector<std::string> { "" });
    EXPECT_TRUE(shows("&File[Opened#8001/128]")) << shownMenu();
}

// A commit while a handler still stands on a row (its snapshot of the log is the
// connection's): the watcher looks again once the row is let go, and the change is
// taken up then rather than lost.
TEST_F(DesktopWriterTest, ACommitWhileAHandlerHoldsARowIsTakenUpOnceItLetsGo)
{
    host->d().eventStack.push_back(0); // a handler is running
    host::TCursor cursor(*host);
    ASSERT_TRUE(cursor.open("MENU"));
    ASSERT_TRUE(cursor.home());
    ASSERT_EQ(writer->run("UPDATE MENU SET Item = 'Changed' WHERE Item = 'Open'"), "");
    QTest::qWait(500); // the watcher has seen the file change and looked
    EXPECT_EQ(cursor["Item"], "Open");
    // The handler ends.
    host->d().eventStack.pop_back();
    host->d().database().releaseRows();
    EXPECT_TRUE(shows("&File[Changed#8001/128]")) << shownMenu();
}

// The menudesk executable on a folder of its own, the LAUNCHER building the bar.
class OutsideWriterTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (backend() != Backend::SQLite)
            GTEST_SKIP() << "a matter of tables.db";
        work.copySampleFiles();
        work.writeMenu({ item("&File", "Open", 1, 1, "1"), row("Main", "&File", 2, 1) });
        work.sql(std::string("PRAGMA journal_mode=") + GetParam());
    }
    // Another program's write: the sqlite3 shell, which waits as long for a lock
    // as a user would before giving up with "database is locked".
    void shellWrites(const std::string& sql)
    {
        QProcess shell;
        shell.start("sqlite3", { "-bail", "-cmd", ".timeout 2000", work.qpath() + "/tables.db", QString::fromStdString(sql) });
        ASSERT_TRUE(shell.waitForFinished(30000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        EXPECT_EQ(shell.readAllStandardError(), "");
    }
    // Reads the run's output until a line begins with prefix or ms pass; answers it.
    QString lineStarting(QProcess& run, const QString& prefix, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            while (run.canReadLine()) {
                const QString line = QString::fromUtf8(run.readLine()).trimmed();
                lines << line;
                if (line.startsWith(prefix))
                    return line;
            }
            run.waitForReadyRead(100);
        }
        return {};
    }

    WorkDir work;
    QStringList lines;
};

// After a choice, two writes by another process while the scripted run waits: each
// one goes through at once, each is taken up and told (the same message twice), and
// the bar the run ends with shows both.
TEST_P(OutsideWriterTest, WritesAfterAChoiceAreTakenUpAndToldEachTime)
{
    // In write-ahead-log mode, a program that keeps the database open (this one) with
    // its commit still in the log while the desktop starts: the desktop then reads
    // through the log as any reader does, not the file alone.
    std::unique_ptr<Writer> holder;
    if (std::string(GetParam()) == "WAL") {
        holder = std::make_unique<Writer>(work.file("tables.db"));
        ASSERT_EQ(holder->run("CREATE TABLE notes (note TEXT); INSERT INTO notes VALUES ('kept open')"), "");
        ASSERT_GT(QFileInfo(work.qpath() + "/tables.db-wal").size(), 0);
    }
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(environment);
    run.start(MENUDESK_BINARY, { "--work", work.qpath(), "--choose", "8001", "--wait", "6", "--screenshot",
                                 work.qpath() + "/shot.png" });
    ASSERT_FALSE(lineStarting(run, R"({"waiting")", 20000).isEmpty()) << lines.join('\n').toStdString();

    const QString told = R"({"ms":)";
    shellWrites("INSERT INTO MENU (Parent, Item, \"Parent order\", \"Item order\", \"Menu tag\") "
                "VALUES ('&Second', 'Two', 1, 1, 2), ('Main', '&Second', 2, 2, NULL)");
    const QString first = lineStarting(run, told, 4000);
    shellWrites("INSERT INTO MENU (Parent, Item, \"Parent order\", \"Item order\", \"Menu tag\") "
                "VALUES ('&Third', 'Three', 1, 1, 3), ('Main', '&Third', 2, 3, NULL)");
    const QString second = lineStarting(run, told, 4000);
    for (const QString& line : { first, second })
        EXPECT_EQ(QJsonDocument::fromJson(line.toUtf8())["status"].toString(), "The menu table changed: the menu was rebuilt.")
            << lines.join('\n').toStdString();

    ASSERT_TRUE(run.state() == QProcess::NotRunning || run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    lines += QString::fromUtf8(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QJsonObject last = QJsonDocument::fromJson(lines.last().toUtf8()).object();
    EXPECT_EQ(last["bar"].toArray(), (QJsonArray { "&File", "&Second", "&Third" })) << lines.join('\n').toStdString();
    EXPECT_EQ(last["windows"].toArray(), QJsonArray { "Launcher" });
    // The choice ran the row (a blank Exec: nothing to do, nothing to say).
    EXPECT_FALSE(lines.join('\n').contains(R"("box")")) << lines.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(JournalModes, OutsideWriterTest, ::testing::Values("DELETE", "WAL"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "WAL" ? "WriteAheadLog" : "RollbackJournal";
                         });

} // namespace
} // namespace test
