// What a cursor stands on after it posts a new record: the record as the table stored
// it (defaults, what its triggers did), on tables with rowids and without, so that the
// next change of it is compared with what is really there. And the values scripts hand
// to the cursor, as the texts JavaScript writes for them.
#include "TestSupport.h"

#include "host/Library.h"
#include "host/TCursor.h"

namespace test {
namespace {

using host::TCursor;

class InsertReadBackTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // A skip in the base class only returns from its own SetUp, so it has to be asked for
        // here; otherwise the tables would be made for a test that is not going to run.
        if (IsSkipped())
            return;
        work.writeMenu({ item("&File", "E&xit", 1, 1, "1"), row("Main", "&File", 1, 1) });
        // The STAMPED tables stamp a new record after the insert; the QUIET tables leave some out.
        work.sql(R"(CREATE TABLE "STAMPED" ("No" INTEGER PRIMARY KEY, "Name" TEXT, "Kind" TEXT DEFAULT 'plain', "Stamp" TEXT);
                    CREATE TRIGGER "STAMP" AFTER INSERT ON "STAMPED"
                        BEGIN UPDATE "STAMPED" SET "Stamp" = 'stamped ' || NEW."No" WHERE "No" = NEW."No"; END;
                    CREATE TABLE "STAMPED_KEY" ("No" INTEGER PRIMARY KEY, "Name" TEXT, "Kind" TEXT DEFAULT 'plain', "Stamp" TEXT)
                        WITHOUT ROWID;
                    CREATE TRIGGER "STAMP_KEY" AFTER INSERT ON "STAMPED_KEY"
                        BEGIN UPDATE "STAMPED_KEY" SET "Stamp" = 'stamped ' || NEW."No" WHERE "No" = NEW."No"; END;
                    CREATE TABLE "QUIET" ("No" INTEGER PRIMARY KEY, "Name" TEXT);
                    CREATE TRIGGER "HUSH" BEFORE INSERT ON "QUIET" WHEN NEW."Name" = 'hush' BEGIN SELECT RAISE(IGNORE); END;
                    CREATE TABLE "QUIET_KEY" ("No" INTEGER PRIMARY KEY, "Name" TEXT) WITHOUT ROWID;
                    CREATE TRIGGER "HUSH_KEY" BEFORE INSERT ON "QUIET_KEY" WHEN NEW."Name" = 'hush' BEGIN SELECT RAISE(IGNORE); END;
                    CREATE TABLE "TEXTS" ("No" INTEGER PRIMARY KEY, "Text" TEXT);)");
        // Each write opens a cursor of its own and sets no "No": SQLite numbers an INTEGER PRIMARY
        // KEY by itself. What it returns is read from the cursor after the post, and "refused"
        // would show up in the joined text.
        work.writeFile("WRITER.js", R"(function write(value) {
    var tc = new TCursor();
    tc.open("TEXTS");
    tc.insertRecord();
    tc.setValue("Text", value);
    if (!tc.postRecord())
        return "refused";
    return tc.value("Text");
}
function texts() {
    var seen = [write(3), write(-0), write(2.5), write(-17), write(1e21), write(Math.pow(2, 53)), write(123456789012),
                write("007"), write(0.1 + 0.2)];
    msgInfo("Texts", seen.join("|"));
}
function wrongCount() {
    var tc = new TCursor();
    tc.open("TEXTS");
    try { tc.insertRecord(1); return "taken"; } catch (e) { return e.name + ": " + e.message; }
}
function countRefused() { msgInfo("Count", wrongCount()); }
)");
        startHost();
    }
};

TEST_F(InsertReadBackTest, ANewRecordIsReadAsStoredAndItsNextChangePosts)
{
    for (const char* table : { "STAMPED", "STAMPED_KEY" }) {
        SCOPED_TRACE(table);
        TCursor tc(*host);
        ASSERT_TRUE(tc.open(table)) << host->errorMessage();
        for (int no = 1; no <= 3; ++no) {
            ASSERT_TRUE(tc.insertRecord());
            ASSERT_TRUE(tc.setValue("No", std::to_string(no)));
            ASSERT_TRUE(tc.setValue("Name", "n" + std::to_string(no)));
            ASSERT_TRUE(tc.postRecord()) << host->errorMessage();
            // The test never sets "Kind" or "Stamp". They can be right only if the cursor read the
            // record again after the insert and its trigger, and did not keep just the values it
            // was given.
            EXPECT_EQ(tc["Kind"], "plain");
            EXPECT_EQ(tc["Stamp"], "stamped " + std::to_string(no));
            // Compared with the record as stored, the change is no lost update.
            ASSERT_TRUE(tc.setValue("Name", "renamed"));
            EXPECT_TRUE(tc.postRecord()) << host->errorMessage();
            EXPECT_EQ(tc["Name"], "renamed");
            // The trigger runs on inserts alone, so the stamp of the first post must outlast the
            // change of name.
            EXPECT_EQ(tc["Stamp"], "stamped " + std::to_string(no));
        }
        TCursor count(*host);
        ASSERT_TRUE(count.open(table));
        int records = 0;
        // A second cursor reads the table itself, so the renaming is shown to be stored and not
        // just held by the first cursor.
        count.scan([&] { ++records; EXPECT_EQ(count["Name"], "renamed"); });
        EXPECT_EQ(records, 3);
    }
}

TEST_F(InsertReadBackTest, AnInsertATriggerDropsIsRefusedAndLeavesNothing)
{
    for (const char* table : { "QUIET", "QUIET_KEY" }) {
        SCOPED_TRACE(table);
        TCursor tc(*host);
        ASSERT_TRUE(tc.open(table));
        ASSERT_TRUE(tc.insertRecord());
        ASSERT_TRUE(tc.setValue("No", "1"));
        ASSERT_TRUE(tc.setValue("Name", "hush"));
        // RAISE(IGNORE) drops the row without an SQL error: the statement succeeds and inserts
        // nothing. The post has to notice that by itself and report RecordRefused.
        EXPECT_FALSE(tc.postRecord());
        EXPECT_EQ(host->errorCode(), host::ErrorCode::RecordRefused) << host->errorMessage();
        // The refused record is still being edited, so it is given up before the same cursor
        // starts another.
        ASSERT_TRUE(tc.cancelEdit());
        // The cursor goes on writing.
        ASSERT_TRUE(tc.insertRecord());
        ASSERT_TRUE(tc.setValue("No", "2"));
        ASSERT_TRUE(tc.setValue("Name", "heard"));
        ASSERT_TRUE(tc.postRecord()) << host->errorMessage();
        EXPECT_EQ(tc["Name"], "heard");
        TCursor count(*host);
        ASSERT_TRUE(count.open(table));
        std::string names;
        count.scan([&] { names += count["Name"] + ";"; });
        // Had the dropped record been stored after all, the scan would give "hush;heard;".
        EXPECT_EQ(names, "heard;");
    }
}

TEST_F(InsertReadBackTest, ScriptValuesReachTheCursorAsJavaScriptWritesThem)
{
    host::Library writer(*host);
    ASSERT_TRUE(writer.open("WRITER")) << host->errorMessage();
    writer.execMethod("texts");
    writer.execMethod("countRefused");
    // The numbers take JavaScript's own text form: -0 loses its sign, 1e21 turns to an exponent, 2
    // to the power of 53 keeps all its digits, and 0.1 + 0.2 shows its rounding. The text "007"
    // keeps its zeros because it never was a number. The wrong count of arguments arrives as a
    // TypeError that a script can catch.
    EXPECT_EQ(describe(responder.boxes),
              (std::vector<std::string> { "iTexts: 3|0|2.5|-17|1e+21|9007199254740992|123456789012|007|0.30000000000000004",
                                          "iCount: TypeError: TCursor.insertRecord(): 1 argument given" }));
}

} // namespace
} // namespace test
