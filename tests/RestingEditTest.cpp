// Cursors that write, and rest between events holding nothing of the file: an edit
// begun on a record kept from an earlier event compares it as it was read, a post
// leaves nothing held for another program's write, and the tables that belong to the
// user commands are never written. Each case runs on SQLite and, where it says so,
// on the server too.
#include "TestSupport.h"

#include "Database.h"
#include "HostPrivate.h"
#include "host/Failure.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <sqlite3.h>

#include <functional>

namespace test {
namespace {

using host::ErrorCode;
using host::TCursor;

class RestingEditTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (IsSkipped())
            return;
        work.writeMenu({ item("&File", "E&xit", 1, 1, "1"), row("Main", "&File", 1, 1) });
        work.sql(R"(CREATE TABLE "MEMBER" ("No" INTEGER PRIMARY KEY, "Name" TEXT NOT NULL, "Note" TEXT);
                    INSERT INTO "MEMBER" ("No", "Name") VALUES (1, 'Ada'), (2, 'Alan'), (3, 'Grace');
                    CREATE TABLE "USERS" ("Login" TEXT PRIMARY KEY, "Name" TEXT, "Codes" TEXT, "Password hash" TEXT);
                    INSERT INTO "USERS" VALUES ('ann', 'Ann Lee', 'A', 'not a hash: never read here');)");
        startHost();
    }

    // The end of the event: every cursor lets go of its row, as the event loop has it do.
    void eventEnds() { host->d().database().releaseRows(); }

    // Every field of every row of the table, in key order, read by a fresh cursor.
    std::string rows(const std::string& table)
    {
        TCursor tc(*host);
        EXPECT_TRUE(tc.open(table)) << host->errorMessage();
        std::string seen;
        tc.scan([&] {
            for (int i = 0; i < tc.fieldCount(); ++i)
                seen += tc.value(i) + (i + 1 < tc.fieldCount() ? "|" : ";");
        });
        return seen;
    }

    void expectFailure(ErrorCode code, const std::string& what)
    {
        EXPECT_EQ(host->errorCode(), code) << host->errorMessage();
        EXPECT_NE(host->errorMessage().find(what), std::string::npos)
            << "\"" << host->errorMessage() << "\" does not say " << what;
    }
};

// The users and their password hashes are the user commands' to write: the cursor
// refuses every write of the table, whichever way its name is spelt, from C++ and
// from a script, and the table is left as it was.
TEST_F(RestingEditTest, TheUsersTableIsNeverWritten)
{
    const std::string before = rows("USERS");
    ASSERT_EQ(before, "ann|Ann Lee|A|not a hash: never read here;");
    for (const char* name : { "USERS", "users" }) {
        SCOPED_TRACE(name);
        TCursor tc(*host);
        ASSERT_TRUE(tc.open(name)) << host->errorMessage();
        ASSERT_TRUE(tc.home()) << host->errorMessage();
        const std::vector<std::pair<const char*, std::function<bool()>>> writes {
            { "setValue", [&] { return tc.setValue("Codes", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"); } },
            { "insertRecord", [&] { return tc.insertRecord(); } },
            { "deleteRecord", [&] { return tc.deleteRecord(); } },
        };
        for (const auto& [call, write] : writes) {
            SCOPED_TRACE(call);
            host->d().failed(ErrorCode::None, {});
            EXPECT_FALSE(write());
            expectFailure(ErrorCode::TableReadOnly,
                          "The users table \"USERS\" is not written by the desktop, its forms or scripts: change it with menudesk user.");
        }
        EXPECT_FALSE(tc.isEdited());
        EXPECT_EQ(tc["Codes"], "A");
    }

    work.writeFile("GRANT.js", R"js(
function grant() {
    var tc = new TCursor();
    tc.open("USERS");
    tc.home();
    var set = tc.setValue("Codes", "ABCZ");
    var code = errorCode();
    tc.insertRecord();
    var inserted = errorCode();
    msgInfo("Grant", set + " " + code + " " + inserted + " " + tc.isEdited() + " " + tc.value("Codes"));
}
)js");
    host::Library library(*host);
    ASSERT_TRUE(library.open("GRANT")) << host->errorMessage();
    library.execMethod("grant");
    EXPECT_EQ(describe(responder.boxes), std::vector<std::string> { "iGrant: false 118 118 false A" });
    EXPECT_EQ(rows("USERS"), before);
}

// A cursor resting on a record since an earlier event holds only the record as it
// read it. Another program changes that record in between: an edit begun now
// compares the record as read, so its post is refused and the other change kept,
// and Undo shows the record as the table holds it now. On both stores.
TEST_F(RestingEditTest, AnEditOfARecordKeptSinceAnEarlierEventComparesItAsRead)
{
    TCursor tc(*host);
    ASSERT_TRUE(tc.open("MEMBER"));
    ASSERT_TRUE(tc.locate("No", 2.0));
    eventEnds();
    work.sql(R"(UPDATE "MEMBER" SET "Note" = 'changed elsewhere' WHERE "No" = 2)");
    EXPECT_EQ(tc["Note"], ""); // as read
    ASSERT_TRUE(tc.setValue("Name", "Alan M. Turing"));
    EXPECT_FALSE(tc.postRecord());
    expectFailure(ErrorCode::RecordChanged, "the other change is kept");
    ASSERT_TRUE(tc.cancelEdit());
    EXPECT_EQ(tc["Name"], "Alan");
    EXPECT_EQ(tc["Note"], "changed elsewhere");
    EXPECT_EQ(rows("MEMBER"), "1|Ada|;2|Alan|changed elsewhere;3|Grace|;");

    // Kept again, unchanged by others meanwhile: the edit goes through.
    eventEnds();
    ASSERT_TRUE(tc.setValue("Name", "Alan M. Turing"));
    ASSERT_TRUE(tc.postRecord()) << host->errorMessage();
    EXPECT_EQ(rows("MEMBER"), "1|Ada|;2|Alan M. Turing|changed elsewhere;3|Grace|;");
}

// A post commits while another cursor of this desktop stands on a row in the same
// event: the commit has it let go first, as the end of an event would, and after the
// post neither cursor holds the file, so another program's write that does not wait
// goes through at once (in the rollback-journal mode, where a reader's lock would
// refuse it). Each cursor then goes on from its record's place in the order, though
// the other program deleted both records.
TEST_F(RestingEditTest, APostLeavesNothingHeldAndTheCursorsGoOnFromTheirPlaces)
{
    if (backend() != Backend::SQLite)
        GTEST_SKIP() << "a matter of tables.db";
    TCursor reader(*host), writer(*host);
    ASSERT_TRUE(reader.open("MEMBER"));
    ASSERT_TRUE(writer.open("MEMBER"));
    ASSERT_TRUE(reader.home());
    ASSERT_TRUE(writer.locate("No", 2.0));
    ASSERT_TRUE(writer.setValue("Note", "posted"));
    ASSERT_TRUE(writer.postRecord()) << host->errorMessage();

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(work.file("tables.db").c_str(), &other), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(other, R"(DELETE FROM "MEMBER" WHERE "No" IN (1, 2))", nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(other);

    // Each reads its record as it had it: the reader's as read, the writer's as posted.
    EXPECT_EQ(reader["Name"], "Ada");
    EXPECT_EQ(writer["Note"], "posted");
    EXPECT_EQ(writer.mark(), 2);
    ASSERT_TRUE(reader.nextRecord()) << host->errorMessage();
    EXPECT_EQ(reader["Name"], "Grace");
    ASSERT_TRUE(writer.nextRecord()) << host->errorMessage();
    EXPECT_EQ(writer["Name"], "Grace");
    EXPECT_FALSE(writer.nextRecord());
}

// A write-ahead-log database whose log was empty as the desktop opened it is read
// without the log, so a post has the reading connection opened anew to see it. The
// records that the cursors rest on stay theirs through that: the poster's as
// posted, another's as it read it, and each goes on from its place in the file as
// it is now.
TEST_F(RestingEditTest, ARecordKeptOutlivesTheConnectionOpenedAnewAfterAPost)
{
    if (backend() != Backend::SQLite)
        GTEST_SKIP() << "a file of SQLite's";
    host.reset();
    work.sql("PRAGMA journal_mode = WAL");
    startHost();
    TCursor reader(*host), writer(*host);
    ASSERT_TRUE(reader.open("MEMBER"));
    ASSERT_TRUE(writer.open("MEMBER"));
    ASSERT_TRUE(reader.locate("No", 1.0));
    eventEnds();
    ASSERT_TRUE(writer.locate("No", 2.0));
    ASSERT_TRUE(writer.setValue("Note", "posted"));
    ASSERT_TRUE(writer.postRecord()) << host->errorMessage();
    work.sql(R"(UPDATE "MEMBER" SET "Note" = 'seen' WHERE "No" = 3)");

    EXPECT_EQ(writer["Note"], "posted");
    EXPECT_EQ(reader["Name"], "Ada");
    ASSERT_TRUE(reader.nextRecord()) << host->errorMessage();
    EXPECT_EQ(reader["Note"], "posted");
    ASSERT_TRUE(writer.nextRecord()) << host->errorMessage();
    EXPECT_EQ(writer["Note"], "seen");
}

} // namespace
} // namespace test
