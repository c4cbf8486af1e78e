// The table layer: cursors on real SQLite files in a working folder.
#include "TestSupport.h"

#include "host/Failure.h"
#include "host/TCursor.h"

#include <QFile>

#include <functional>

namespace test {
namespace {

using host::ErrorCode;
using host::TCursor;

class TableTest : public HostTest {
protected:
    // "Parent/Item" of every record, in the cursor's order.
    static std::vector<std::string> records(TCursor& cursor)
    {
        std::vector<std::string> seen;
        cursor.scan([&] { seen.push_back(cursor["Parent"] + "/" + cursor["Item"]); });
        return seen;
    }

    // The failure the host recorded last: its code, and whether its message names `what`.
    void expectFailure(ErrorCode code, const std::string& what)
    {
        EXPECT_EQ(host->errorCode(), code) << host->errorMessage();
        EXPECT_NE(host->errorMessage().find(what), std::string::npos)
            << "\"" << host->errorMessage() << "\" does not name " << what;
    }
};

// Every way a table can fail to open answers false with the code and a message that
// names what is missing.
struct OpenFailure {
    const char* name;
    std::function<void(WorkDir&)> prepare;
    ErrorCode code;
    std::string named; // what the message must name; "@" stands for the folder's tables.db
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class TableOpenTest : public TableTest, public ::testing::WithParamInterface<OpenFailure> { };

TEST_P(TableOpenTest, OpenFailsNamingWhatIsMissing)
{
    const OpenFailure& c = GetParam();
    c.prepare(work);
    const bool hadFile = QFile::exists(QString::fromStdString(work.file("tables.db")));
    startHost();

    TCursor tcMenu(*host);
    EXPECT_FALSE(tcMenu.open("MENU"));
    EXPECT_FALSE(tcMenu.isAssigned());
    EXPECT_EQ(tcMenu.tableName(), "");
    expectFailure(c.code, c.named == "@" ? work.file("tables.db") : c.named);
    // The host only reads: a missing database stays missing.
    EXPECT_EQ(QFile::exists(QString::fromStdString(work.file("tables.db"))), hadFile);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableOpenTest,
    ::testing::Values(
        OpenFailure { "NoDatabaseFile", [](WorkDir&) { }, ErrorCode::DatabaseMissing, "@" },
        OpenFailure { "NotADatabase",
                      [](WorkDir& work) { work.writeFile("tables.db", std::string(2048, 'x') + "no SQLite here\n"); },
                      ErrorCode::NotADatabase, "@" },
        OpenFailure { "NoSuchTable",
                      [](WorkDir& work) { work.writeMenu({ row("&File", "Open", 1, 1) }, { .withIndex = true, .omitField = {}, .tableName = "Other" }); },
                      ErrorCode::TableNotFound, "\"MENU\"" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableTest, MissingFieldAndIndexAreRefusedByName)
{
    work.writeMenu({ row("&File", "Open", 1, 1) });
    startHost();
    TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("MENU")) << host->errorMessage();

    try {
        tcMenu.fieldNo("Menu tags");
        ADD_FAILURE() << "fieldNo of a missing field did not raise";
    } catch (const host::Failure& failure) {
        EXPECT_EQ(failure.code(), ErrorCode::FieldNotFound);
        EXPECT_EQ(failure.message(), "Table \"MENU\" has no field \"Menu tags\".");
    }
    // The raised failure is the host's last failure too.
    expectFailure(ErrorCode::FieldNotFound, "\"Menu tags\"");

    EXPECT_FALSE(tcMenu.switchIndex("Item-Order"));
    expectFailure(ErrorCode::IndexNotFound, "Table \"MENU\" has no index \"Item-Order\".");
    // A refused index leaves the cursor where it was: still open on the key order.
    EXPECT_TRUE(tcMenu.isAssigned());
    EXPECT_EQ(records(tcMenu), (std::vector<std::string> { "&File/Open" }));
}

TEST_F(TableTest, AttachToAnUnassignedCursorFails)
{
    work.writeMenu({});
    startHost();
    TCursor unassigned(*host);
    TCursor second(*host);
    EXPECT_FALSE(second.attach(unassigned));
    EXPECT_FALSE(second.isAssigned());
    EXPECT_EQ(host->errorCode(), ErrorCode::CursorNotAssigned);
    EXPECT_FALSE(host->errorMessage().empty());
}

TEST_F(TableTest, ScansInIndexOrderWithTiesBrokenByTheKey)
{
    work.writeMenu({
        row("B", "x", 1, 1),
        row("A", "y", 1, 1),
        row("A", "x", 1, 1),
        row("C", "z", 0, 5),
        row("A", "a", 2, 0),
    });
    startHost();
    TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("menu")) << host->errorMessage();
    EXPECT_EQ(tcMenu.tableName(), "MENU");
    EXPECT_EQ(records(tcMenu), (std::vector<std::string> { "A/a", "A/x", "A/y", "B/x", "C/z" }));

    ASSERT_TRUE(tcMenu.switchIndex("Parent-Item-Order")) << host->errorMessage();
    EXPECT_EQ(records(tcMenu), (std::vector<std::string> { "C/z", "A/x", "A/y", "B/x", "A/a" }));

    // An attached cursor takes the other's order.
    TCursor attached(*host);
    ASSERT_TRUE(attached.attach(tcMenu));
    EXPECT_EQ(records(attached), (std::vector<std::string> { "C/z", "A/x", "A/y", "B/x", "A/a" }));
}

TEST_F(TableTest, FieldNamesReadInAnyLetterCase)
{
    MenuRow r = item("&Edit", "Cu&t", 1, 1, "12.5");
    r.constant = "MenuEditCut";
    work.writeMenu({ r });
    startHost();
    TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("MENU")) << host->errorMessage();
    ASSERT_TRUE(tcMenu.home());

    for (const std::string name : { "Host constant", "Host Constant", "host CONSTANT" }) {
        EXPECT_EQ(tcMenu.fieldNo(name), tcMenu.fieldNo("Host constant")) << name;
        EXPECT_EQ(tcMenu[name], "MenuEditCut") << name;
    }
    EXPECT_EQ(tcMenu["menu TAG"], "12.5");
    EXPECT_EQ(tcMenu["item order"], "1");
    EXPECT_EQ(tcMenu["SECURITY"], "");
}

TEST_F(TableTest, LocateFindsTheFirstMatchInIndexOrderAndLocateNextTheSecond)
{
    // In key order "X" comes before "Y"; in index order "Y" comes first.
    work.writeMenu({
        item("X", "second", 2, 1, "7"),
        item("Y", "first", 1, 1, "7"),
        item("Z", "other", 0, 1, "8"),
    });
    startHost();
    TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("MENU")) << host->errorMessage();

    ASSERT_TRUE(tcMenu.locate("Menu tag", 7.0));
    EXPECT_EQ(tcMenu["Item"], "second");

    ASSERT_TRUE(tcMenu.switchIndex("Parent-Item-Order"));
    ASSERT_TRUE(tcMenu.locate("menu tag", 7.0));
    EXPECT_EQ(tcMenu["Item"], "first");
    ASSERT_TRUE(tcMenu.locateNext("Menu tag", 7.0));
    EXPECT_EQ(tcMenu["Item"], "second");
    EXPECT_FALSE(tcMenu.locateNext("Menu tag", 7.0));
    EXPECT_EQ(host->errorCode(), ErrorCode::NoCurrentRecord);

    // A fresh locate starts from the first match again, and so does locateNext of
    // another value.
    ASSERT_TRUE(tcMenu.locate("Menu tag", 7.0));
    EXPECT_EQ(tcMenu["Item"], "first");
    ASSERT_TRUE(tcMenu.locateNext("Menu tag", 8.0));
    EXPECT_EQ(tcMenu["Item"], "other");
    EXPECT_FALSE(tcMenu.locate("Menu tag", 9.0));
    EXPECT_TRUE(tcMenu.eot());

    // From a located record, nextRecord goes on in index order; past the last, no more.
    // Index order: other (Z), first (Y), second (X).
    ASSERT_TRUE(tcMenu.locate("Menu tag", 7.0));
    ASSERT_TRUE(tcMenu.nextRecord());
    EXPECT_EQ(tcMenu["Item"], "second");
    EXPECT_FALSE(tcMenu.nextRecord());
    EXPECT_FALSE(tcMenu.nextRecord());
    EXPECT_TRUE(tcMenu.eot());
}

// Every record, found again by its mark or by a lookup, is followed by nextRecord in
// the scan's order: with records that tie on the index (ordered by the key) and
// without.
TEST_F(TableTest, MovesAndLookupsGoOnInTheScansOrder)
{
    const std::vector<std::vector<MenuRow>> tables {
        { item("B", "x", 1, 1, "7"), item("A", "y", 1, 1, "7"), item("A", "x", 1, 1, "8"), item("C", "z", 0, 5, "7"),
          item("A", "a", 2, 0, "7") },
        { item("D", "d", 3, 1, "7"), item("C", "c", 1, 2, "7"), item("B", "b", 1, 1, "7"), item("A", "a", 2, 9, "8") },
    };
    for (const std::vector<MenuRow>& rows : tables) {
        work.writeMenu(rows);
        startHost();
        TCursor tcMenu(*host);
        ASSERT_TRUE(tcMenu.open("MENU")) << host->errorMessage();
        ASSERT_TRUE(tcMenu.switchIndex("Parent-Item-Order"));
        std::vector<std::string> order;
        std::vector<host::RecordMark> marks;
        const int fItem = tcMenu.fieldNo("Item");
        tcMenu.scan([&] {
            order.push_back(tcMenu["Parent"] + "/" + std::string(tcMenu.valueView(fItem)));
            marks.push_back(tcMenu.mark());
        });
        ASSERT_EQ(order.size(), rows.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            ASSERT_TRUE(tcMenu.moveTo(marks[i])) << host->errorMessage();
            EXPECT_EQ(tcMenu["Parent"] + "/" + tcMenu["Item"], order[i]);
            EXPECT_EQ(tcMenu.nextRecord(), i + 1 < order.size()) << order[i];
            if (i + 1 < order.size()) {
                EXPECT_EQ(tcMenu["Parent"] + "/" + tcMenu["Item"], order[i + 1]);
                EXPECT_EQ(tcMenu.mark(), marks[i + 1]);
            }
        }
        // Walking the matches of a shared tag, each step going on to the scan's next
        // record, then back to the walk.
        std::vector<std::string> walked;
        for (bool found = tcMenu.locate("Menu tag", 7.0); found; found = tcMenu.locateNext("Menu tag", 7.0))
            walked.push_back(tcMenu["Parent"] + "/" + tcMenu["Item"]);
        std::vector<std::string> expected;
        for (const std::string& record : order)
            for (const MenuRow& r : rows)
                if (r.parent + "/" + r.item == record && r.tag == "7")
                    expected.push_back(record);
        EXPECT_EQ(walked, expected);
        ASSERT_TRUE(tcMenu.locate("Menu tag", 7.0));
        ASSERT_TRUE(tcMenu.nextRecord());
        ASSERT_TRUE(tcMenu.locateNext("Menu tag", 7.0));
        EXPECT_EQ(tcMenu["Parent"] + "/" + tcMenu["Item"], expected[1]);
        EXPECT_FALSE(tcMenu.moveTo(marks.back() + 1000));
        EXPECT_EQ(host->errorCode(), ErrorCode::NoCurrentRecord);
    }
}

// A record of a scan of chosen fields has its mark as in a full scan.
TEST_F(TableTest, MarksInAScanOfChosenFieldsFindTheirRecords)
{
    work.writeMenu({ item("B", "x", 1, 1, "7"), item("A", "y", 1, 1, "8"), item("C", "z", 0, 5, "9") });
    startHost();
    TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("MENU")) << host->errorMessage();
    ASSERT_TRUE(tcMenu.switchIndex("Parent-Item-Order"));
    std::vector<host::RecordMark> full, chosen;
    tcMenu.scan([&] { full.push_back(tcMenu.mark()); });
    std::vector<std::string> tags;
    tcMenu.scan({ tcMenu.fieldNo("Menu tag") }, [&] {
        chosen.push_back(tcMenu.mark());
        tags.push_back(std::string(tcMenu.valueView(tcMenu.fieldNo("Menu tag"))));
    });
    EXPECT_EQ(chosen, full);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        ASSERT_TRUE(tcMenu.moveTo(chosen[i])) << host->errorMessage();
        EXPECT_EQ(tcMenu["Menu tag"], tags[i]);
    }
}

// A cursor that left its record stands before the first one, in the same order, and
// keeps nothing of the table from a writer.
TEST_F(TableTest, LeftRecordLetsWritersInAndStartsAgainFromTheFirst)
{
    work.writeMenu({ item("B", "b", 1, 2, "7"), item("A", "a", 1, 1, "7") });
    startHost();
    TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("MENU")) << host->errorMessage();
    ASSERT_TRUE(tcMenu.switchIndex("Parent-Item-Order"));
    ASSERT_TRUE(tcMenu.locate(std::vector<std::string> { "Parent", "Item" }, std::vector<std::string> { "B", "b" }));
    tcMenu.leaveRecord();
    EXPECT_TRUE(tcMenu.eot());
    EXPECT_THROW(tcMenu.value("Item"), host::Failure);
    work.sql("UPDATE \"MENU\" SET \"Item\" = 'c' WHERE \"Item\" = 'b'");
    ASSERT_TRUE(tcMenu.nextRecord()) << host->errorMessage();
    EXPECT_EQ(tcMenu["Parent"] + "/" + tcMenu["Item"], "A/a");
    ASSERT_TRUE(tcMenu.nextRecord());
    EXPECT_EQ(tcMenu["Parent"] + "/" + tcMenu["Item"], "B/c");
}

// A scan of chosen fields reads them as a full scan does, and refuses the others.
TEST_F(TableTest, ScanOfChosenFieldsReadsThoseAlone)
{
    work.writeMenu({ item("B", "x", 1, 1, "7", "AB"), item("A", "y", 1, 1, "8", "C"), item("C", "z", 0, 5, "9") });
    startHost();
    TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("MENU")) << host->errorMessage();
    ASSERT_TRUE(tcMenu.switchIndex("Parent-Item-Order"));
    const int fTag = tcMenu.fieldNo("Menu tag"), fSecurity = tcMenu.fieldNo("Security");
    std::vector<std::string> full, chosen;
    tcMenu.scan([&] { full.push_back(tcMenu.value(fTag) + "/" + tcMenu.value(fSecurity) + "/" + tcMenu["Item"]); });
    const int fExec = tcMenu.fieldNo("Exec");
    tcMenu.scan({ fTag, fSecurity }, [&] {
        chosen.push_back(std::string(tcMenu.valueView(fTag)) + "/" + tcMenu.value(fSecurity) + "/" + tcMenu["Item"]);
        // Several fields at once read as one at a time, and refuse the same fields.
        const int both[] = { fSecurity, fTag };
        std::string_view views[2];
        tcMenu.valueViews(both, views);
        EXPECT_EQ(std::string(views[0]) + "|" + std::string(views[1]),
                  tcMenu.value(fSecurity) + "|" + tcMenu.value(fTag));
        for (const int bad : { fExec, 99 }) {
            const int fields[] = { fTag, bad };
            EXPECT_THROW(tcMenu.valueViews(fields, views), host::Failure);
            EXPECT_EQ(host->errorCode(), ErrorCode::FieldNotFound);
        }
        EXPECT_THROW(tcMenu.value("Exec"), host::Failure);
        EXPECT_EQ(host->errorCode(), ErrorCode::FieldNotFound);
        host::DynArray<std::string> dict;
        EXPECT_FALSE(tcMenu.copyToArray(dict));
    });
    EXPECT_EQ(chosen, full);
    EXPECT_EQ(full.size(), 3u);
    EXPECT_THROW(tcMenu.scan({ 99 }, [] {}), host::Failure);
}

TEST_F(TableTest, CopyToArrayKeysIgnoreCase)
{
    MenuRow r = item("&File", "Open", 1.5, 2, "12");
    r.param = "FORMA|Form A";
    work.writeMenu({ r });
    startHost();
    TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("MENU")) << host->errorMessage();

    host::DynArray<std::string> dyM;
    EXPECT_FALSE(tcMenu.copyToArray(dyM)); // before any move: no current record
    EXPECT_EQ(host->errorCode(), ErrorCode::NoCurrentRecord);

    dyM["stale"] = "left over";
    ASSERT_TRUE(tcMenu.home());
    ASSERT_TRUE(tcMenu.copyToArray(dyM));
    EXPECT_EQ(dyM.size(), 13u);
    EXPECT_FALSE(dyM.contains("stale"));
    EXPECT_EQ(dyM.at("PARAM"), "FORMA|Form A");
    EXPECT_EQ(dyM.at("menu tag"), "12");
    EXPECT_EQ(dyM.at("Parent Order"), "1.5");
    EXPECT_EQ(dyM.at("multi_instance?"), "");
}

// SQLite takes a double-quoted name that matches no column as a string literal; a
// misspelled field must not read as its own name, nor match every record.
TEST_F(TableTest, MisspelledFieldNeverReadsAsItsOwnText)
{
    work.writeMenu({ row("&File", "Open", 1, 1), row("&File", "Close", 1, 2) });
    startHost();
    TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("MENU")) << host->errorMessage();
    ASSERT_TRUE(tcMenu.home());

    EXPECT_THROW(tcMenu.value("Parent ordr"), host::Failure);
    EXPECT_EQ(host->errorCode(), ErrorCode::FieldNotFound);
    EXPECT_FALSE(tcMenu.locate("Parent ordr", std::string("Parent ordr")));
    EXPECT_EQ(host->errorCode(), ErrorCode::FieldNotFound);
}

} // namespace
} // namespace test
