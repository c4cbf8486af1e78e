// The SQLite store behind the cursor: a record it hands out keeps each value as
// SQLite stores it (an integer, a real, text, a blob, NULL), so that a write over it
// compares with what is really there and leaves the fields it does not change as
// they were, whether the record was read in this event or held from an earlier one.
#include "TestSupport.h"

#include "Database.h"
#include "HostPrivate.h"
#include "host/TCursor.h"

#include <sqlite3.h>

namespace test {
namespace {

using host::TCursor;

class SqliteStoreTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (IsSkipped())
            return;
        work.writeMenu({ item("&File", "E&xit", 1, 1, "1"), row("Main", "&File", 1, 1) });
        // "Any" has no type: each record keeps the storage class it was given.
        work.sql(R"(CREATE TABLE "MIXED" ("No" INTEGER PRIMARY KEY, "Any", "Note" TEXT);
                    INSERT INTO "MIXED" VALUES (1, 12, 'a'), (2, '12', 'b'), (3, 2.5, 'c'), (4, x'00ff', 'd'),
                                               (5, 'pad  ', 'e'), (6, NULL, 'f');
                    CREATE TABLE "KEYED" ("Code" PRIMARY KEY, "Note" TEXT) WITHOUT ROWID;
                    INSERT INTO "KEYED" VALUES (7, 'seven'), ('7', 'text seven'), (x'07', 'blob seven');)");
        startHost();
    }

    void eventEnds() { host->d().database().releaseRows(); }

    // A field as SQLite stores it: its type and its value quoted, from another connection.
    std::string stored(const std::string& sql)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(work.file("tables.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        std::string seen;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                seen += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) + ";";
        else
            seen = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return seen;
    }
};

TEST_F(SqliteStoreTest, AChangeOfOneFieldLeavesTheOthersAsStoredAndIsNoLostUpdate)
{
    const std::string before = stored(R"(SELECT "No" || ':' || typeof("Any") || ':' || quote("Any") FROM "MIXED" ORDER BY "No")");
    ASSERT_EQ(before, "1:integer:12;2:text:'12';3:real:2.5;4:blob:X'00FF';5:text:'pad  ';6:null:NULL;");
    for (const bool held : { false, true }) {
        SCOPED_TRACE(held ? "held from an earlier event" : "read in this event");
        TCursor tc(*host);
        ASSERT_TRUE(tc.open("MIXED")) << host->errorMessage();
        std::string visited;
        for (bool more = tc.home(); more; more = tc.nextRecord()) {
            visited += tc["No"] + ",";
            if (held)
                eventEnds();
            ASSERT_TRUE(tc.setValue("Note", held ? "held" : "read"));
            // The read record is compared field by field as stored: an integer 12 and
            // the text '12' are different records to SQLite, and both post.
            ASSERT_TRUE(tc.postRecord()) << tc["No"] << ": " << host->errorMessage();
            EXPECT_EQ(tc["Note"], held ? "held" : "read");
        }
        // The walk goes on from each record posted.
        EXPECT_EQ(visited, "1,2,3,4,5,6,");
        EXPECT_EQ(stored(R"(SELECT "No" || ':' || typeof("Any") || ':' || quote("Any") FROM "MIXED" ORDER BY "No")"), before);
        EXPECT_EQ(stored(R"(SELECT "Note" FROM "MIXED" ORDER BY "No")"), held ? "held;held;held;held;held;held;" : "read;read;read;read;read;read;");
    }
}

TEST_F(SqliteStoreTest, RecordsOfKeysThatDifferOnlyInTypeAreChangedAndDeletedOneByOne)
{
    TCursor tc(*host);
    ASSERT_TRUE(tc.open("KEYED")) << host->errorMessage();
    // SQLite orders an integer before text before a blob.
    ASSERT_TRUE(tc.home());
    EXPECT_EQ(tc["Note"], "seven");
    eventEnds();
    ASSERT_TRUE(tc.setValue("Note", "the number"));
    ASSERT_TRUE(tc.postRecord()) << host->errorMessage();
    ASSERT_TRUE(tc.nextRecord()) << host->errorMessage();
    EXPECT_EQ(tc["Note"], "text seven");
    eventEnds();
    ASSERT_TRUE(tc.deleteRecord()) << host->errorMessage();
    EXPECT_EQ(stored(R"(SELECT typeof("Code") || ':' || "Note" FROM "KEYED" ORDER BY "Code")"),
              "integer:the number;blob:blob seven;");
}

} // namespace
} // namespace test
