// Cursors that write: new, changed and deleted records, the table's refusals, lost
// updates refused, transactions, scripts. Each case runs on SQLite and on the server.
#include "TestSupport.h"

#include "host/Failure.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QProcess>

#include <functional>

namespace test {
namespace {

using host::ErrorCode;
using host::TCursor;

// Shared fixture: a work folder with a menu and two tables, MEMBER with three records and LOAN
// empty. Its constraints are what the refusal cases run into: a unique and required Name, Born
// above 1800, and a loan whose Member must be a key of MEMBER.
class EditTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to ask before
        // it goes on to write tables.
        if (IsSkipped())
            return;
        // The menu and the tables are written before the host starts, so it finds them in place.
        work.writeMenu({ item("&File", "E&xit", 1, 1, "1"), row("Main", "&File", 1, 1) });
        // Names quoted, so that the server spells them as SQLite does.
        work.sql(R"(CREATE TABLE "MEMBER" ("No" INTEGER PRIMARY KEY, "Name" TEXT NOT NULL UNIQUE,
                        "Born" INTEGER CHECK ("Born" > 1800), "Note" TEXT);
                    CREATE TABLE "LOAN" ("Id" INTEGER PRIMARY KEY, "Member" INTEGER NOT NULL REFERENCES "MEMBER" ("No"),
                        "Book" TEXT);
                    INSERT INTO "MEMBER" ("No", "Name", "Born") VALUES (1, 'Ada', 1815), (2, 'Alan', 1912), (3, 'Grace', 1906);)");
        startHost();
    }

    // "No:Name" of every member in key order, read by a fresh cursor.
    std::string members()
    {
        // A cursor of its own reads what the table holds. Another cursor's unposted edit does not
        // show here, which is how the tests tell a written record from an edited one.
        TCursor tc(*host);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // answering a string does not allow.
        EXPECT_TRUE(tc.open("MEMBER")) << host->errorMessage();
        std::string seen;
        tc.scan([&] { seen += (seen.empty() ? "" : ",") + tc["No"] + ":" + tc["Name"]; });
        return seen;
    }

    // Checks the code and a part of the message of the latest failure. The host keeps that
    // failure, not the cursor, so call this straight after the refused call, before another
    // failure can take its place.
    void expectFailure(ErrorCode code, const std::string& what)
    {
        EXPECT_EQ(host->errorCode(), code) << host->errorMessage();
        EXPECT_NE(host->errorMessage().find(what), std::string::npos)
            << "\"" << host->errorMessage() << "\" does not say " << what;
    }
};

TEST_F(EditTest, ANewRecordIsPostedAndTheCursorStandsOnIt)
{
    TCursor tc(*host);
    ASSERT_TRUE(tc.open("MEMBER"));
    // A new record starts blank and lives in the cursor alone until it is posted.
    ASSERT_TRUE(tc.insertRecord());
    EXPECT_TRUE(tc.isNewRecord());
    // A field without a value reads as the empty string; the Note left unset below reads the same
    // after the post.
    EXPECT_EQ(tc["Name"], "");
    ASSERT_TRUE(tc.setValue("No", "4"));
    // Field names are found whatever their case: "name" sets "Name".
    ASSERT_TRUE(tc.setValue("name", "Edsger"));
    ASSERT_TRUE(tc.setValue("Born", "1930"));
    EXPECT_EQ(tc["Name"], "Edsger");
    ASSERT_TRUE(tc.postRecord()) << host->errorMessage();
    EXPECT_FALSE(tc.isEdited());
    EXPECT_FALSE(tc.eot());
    EXPECT_EQ(tc["Born"], "1930");
    EXPECT_EQ(tc["Note"], "");
    EXPECT_EQ(members(), "1:Ada,2:Alan,3:Grace,4:Edsger");
    // From the record posted, the cursor goes on in order.
    ASSERT_TRUE(tc.locate("No", 2.0));
    ASSERT_TRUE(tc.setValue("Note", "tea"));
    ASSERT_TRUE(tc.postRecord()) << host->errorMessage();
    // The post of record 2 keeps the cursor's place, so the next record is 3, Grace, and not the
    // first one again.
    ASSERT_TRUE(tc.nextRecord()) << host->errorMessage();
    EXPECT_EQ(tc["Name"], "Grace");
}

TEST_F(EditTest, AChangedRecordIsWrittenAndADeletedOneGoes)
{
    TCursor tc(*host);
    ASSERT_TRUE(tc.open("MEMBER"));
    ASSERT_TRUE(tc.locate("Name", std::string("Alan")));
    ASSERT_TRUE(tc.setValue("Name", "Alan Turing"));
    // The number is written another way but is the same one: after the post it reads back as
    // "1912", as the table holds it, not as it was typed.
    ASSERT_TRUE(tc.setValue("Born", "1912.0"));
    EXPECT_TRUE(tc.isEdited());
    ASSERT_TRUE(tc.postRecord()) << host->errorMessage();
    EXPECT_EQ(tc["Name"], "Alan Turing");
    EXPECT_EQ(tc["Born"], "1912");
    EXPECT_EQ(members(), "1:Ada,2:Alan Turing,3:Grace");

    ASSERT_TRUE(tc.locate("No", 1.0));
    ASSERT_TRUE(tc.deleteRecord()) << host->errorMessage();
    // After a delete the cursor stands on no record; it does not slide on to Alan. That is why
    // home() is needed before the next read.
    EXPECT_TRUE(tc.eot());
    EXPECT_EQ(members(), "2:Alan Turing,3:Grace");
    // A post with nothing changed writes nothing and answers true.
    ASSERT_TRUE(tc.home());
    EXPECT_TRUE(tc.postRecord());
    EXPECT_EQ(tc["Name"], "Alan Turing");
}

// Each refusal answers false with the code and the table's reason; the edit stays for
// another try, and nothing is written.
struct Refusal {
    // Does two jobs besides naming the case: a first letter 'l' opens LOAN and any other opens
    // MEMBER, and with its blanks replaced it becomes the test's name. A new case has to start
    // with the right letter.
    const char* name;
    // Makes the edit but does not post it. It must answer true, so that the refusal under test
    // comes from postRecord and not from an earlier step.
    std::function<bool(TCursor&)> edit;
    ErrorCode code;
    // Part of the message expected: the field's name where the refusal can tell the field,
    // otherwise the table's.
    std::string says;
};

// GoogleTest finds this by argument type and prints the case's name in its reports, in place of
// the bytes of the struct.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class EditRefusalTest : public EditTest, public ::testing::WithParamInterface<Refusal> { };

TEST_P(EditRefusalTest, TheTableRefusesAndNothingIsWritten)
{
    const Refusal& c = GetParam();
    TCursor tc(*host);
    ASSERT_TRUE(tc.open(c.name[0] == 'l' ? "LOAN" : "MEMBER"));
    // Fatal, because a failed edit would leave nothing to post and the checks below would mislead.
    ASSERT_TRUE(c.edit(tc)) << host->errorMessage();
    EXPECT_FALSE(tc.postRecord());
    expectFailure(c.code, c.says);
    // The refused values are still in the cursor, so a user could correct them and post again;
    // only cancelEdit drops them.
    EXPECT_TRUE(tc.isEdited());
    ASSERT_TRUE(tc.cancelEdit());
    EXPECT_FALSE(tc.isEdited());
    EXPECT_EQ(members(), "1:Ada,2:Alan,3:Grace");
    TCursor loans(*host);
    ASSERT_TRUE(loans.open("LOAN"));
    // home() answers false on a table without records, so this shows that no loan was written,
    // whichever table the case edited.
    EXPECT_FALSE(loans.home());
}

const auto newMember = [](std::string no, std::string name, std::string born) {
    // Captures by copy: the strings are parameters of the outer lambda and are gone by the time
    // the test runs the inner one.
    return [=](TCursor& tc) {
        return tc.insertRecord() && tc.setValue("No", no) && tc.setValue("Name", name) && tc.setValue("Born", born);
    };
};

// The blank name is refused as a missing one, although an empty string would satisfy NOT NULL in
// SQL: a blank field counts as having no value. 1700 fails the check that Born is above 1800, and
// member 9 does not exist, so the loan's reference fails. The changed record shows that the unique
// name is held on updates as well as on inserts.
INSTANTIATE_TEST_SUITE_P(Constraints, EditRefusalTest, ::testing::Values(
    Refusal { "blank name", newMember("4", "", "1930"), ErrorCode::RecordRefused, "Name" },
    Refusal { "same name", newMember("4", "Ada", "1930"), ErrorCode::RecordRefused, "Name" },
    Refusal { "same key", newMember("1", "Edsger", "1930"), ErrorCode::RecordRefused, "MEMBER" },
    Refusal { "born too early", newMember("4", "Edsger", "1700"), ErrorCode::RecordRefused, "MEMBER" },
    Refusal { "changed to a name taken",
              [](TCursor& tc) { return tc.locate("No", 2.0) && tc.setValue("Name", "Grace"); },
              ErrorCode::RecordRefused, "Name" },
    Refusal { "loan of nobody",
              [](TCursor& tc) { return tc.insertRecord() && tc.setValue("Id", "1") && tc.setValue("Member", "9"); },
              ErrorCode::RecordRefused, "LOAN" },
    Refusal { "loan without member",
              [](TCursor& tc) { return tc.insertRecord() && tc.setValue("Id", "1") && tc.setValue("Book", "Dune"); },
              ErrorCode::RecordRefused, "Member" }),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in these names, and they must
        // differ: "born too early" becomes "born_too_early".
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST_F(EditTest, ANumberFieldRefusesText)
{
    TCursor tc(*host);
    ASSERT_TRUE(tc.open("MEMBER"));
    ASSERT_TRUE(tc.home());
    // Text in a number field is refused by setValue itself, before any post, and the record does
    // not count as edited because of it.
    EXPECT_FALSE(tc.setValue("Born", "long ago"));
    expectFailure(ErrorCode::ConversionFailed, "Field \"Born\" of table \"MEMBER\" holds numbers: \"long ago\" is not a number.");
    EXPECT_FALSE(tc.isEdited());
    // Blanks around a number are accepted, and so is the empty string, which clears the field.
    EXPECT_TRUE(tc.setValue("Born", " 1816 "));
    EXPECT_TRUE(tc.setValue("Born", ""));
    EXPECT_FALSE(tc.setValue("Shoe size", "9"));
    expectFailure(ErrorCode::FieldNotFound, "Shoe size");
}

TEST_F(EditTest, AnEditedRecordIsNeverLeftByAMove)
{
    TCursor tc(*host), other(*host);
    ASSERT_TRUE(tc.open("MEMBER"));
    ASSERT_TRUE(other.open("MEMBER"));
    ASSERT_TRUE(tc.home());
    ASSERT_TRUE(tc.setValue("Note", "unsaved"));
    // Calls that would take the cursor off its record. Each has a target that is otherwise valid
    // where that matters, such as record 3 or an open cursor to attach to, so the unposted change
    // is the reason for the refusal. The index name is made up: the edit is checked before the
    // name is looked at.
    const std::vector<std::pair<const char*, std::function<bool()>>> moves {
        { "home", [&] { return tc.home(); } },
        { "nextRecord", [&] { return tc.nextRecord(); } },
        { "locate", [&] { return tc.locate("No", 3.0); } },
        { "locateNext", [&] { return tc.locateNext("Name", std::string("Grace")); } },
        { "moveTo", [&] { return tc.moveTo(1); } },
        { "switchIndex", [&] { return tc.switchIndex("anything"); } },
        { "insertRecord", [&] { return tc.insertRecord(); } },
        { "attach", [&] { return tc.attach(other); } },
    };
    for (const auto& [name, move] : moves) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(move());
        expectFailure(ErrorCode::RecordNotPosted, "has changes that were not posted");
        // The refusal leaves both the place and the edit alone, so the next call in the list
        // starts from the same state.
        EXPECT_EQ(tc["Name"], "Ada");
        EXPECT_EQ(tc["Note"], "unsaved");
    }
    std::vector<std::string> seen;
    // scan is expected to throw where the calls above answer false. The list stays empty because
    // the body is not run even once.
    EXPECT_THROW(tc.scan([&] { seen.push_back(tc["Name"]); }), host::Failure);
    EXPECT_TRUE(seen.empty());
    // Leaving the record is not a move: the edit stays in the cursor and can still be read.
    tc.leaveRecord();
    EXPECT_EQ(tc["Note"], "unsaved");

    // Closing drops the changes, and says so.
    EXPECT_FALSE(tc.close());
    expectFailure(ErrorCode::RecordNotPosted, "dropped a record whose changes were not posted");
    EXPECT_FALSE(tc.isAssigned());
    // The second cursor reads the table, which shows that "unsaved" did not reach it.
    ASSERT_TRUE(other.home());
    EXPECT_EQ(other["Note"], "");
}

TEST_F(EditTest, UndoComesBackToTheRecordAsTheTableHoldsIt)
{
    TCursor tc(*host);
    ASSERT_TRUE(tc.open("MEMBER"));
    ASSERT_TRUE(tc.locate("No", 2.0));
    ASSERT_TRUE(tc.setValue("Name", "Somebody"));
    ASSERT_TRUE(tc.cancelEdit());
    EXPECT_EQ(tc["Name"], "Alan");
    // The cursor stands on record 2 when the new record is begun. Cancelling it returns there, and
    // nextRecord goes on to 3, so the place in the table outlives the insert.
    ASSERT_TRUE(tc.insertRecord());
    ASSERT_TRUE(tc.setValue("Name", "Nobody"));
    ASSERT_TRUE(tc.cancelEdit());
    EXPECT_EQ(tc["Name"], "Alan");
    ASSERT_TRUE(tc.nextRecord());
    EXPECT_EQ(tc["Name"], "Grace");
    EXPECT_EQ(members(), "1:Ada,2:Alan,3:Grace");
}

// Another cursor of this desktop, or another program, changes the record between
// this cursor's read and its post: the post is refused and the other change kept.
struct OtherChange {
    const char* name;
    std::string sql;          // run by another program; empty: another cursor changes Note
    // Selects the message expected and the ending: after a delete there is no record to come back
    // to.
    bool deleted = false;
};

void PrintTo(const OtherChange& c, std::ostream* os) { *os << c.name; }

class LostUpdateTest : public EditTest, public ::testing::WithParamInterface<OtherChange> { };

TEST_P(LostUpdateTest, APostOverAnotherChangeIsRefused)
{
    const OtherChange& c = GetParam();
    // Posting and deleting must both be refused. The second pass works on the record the first one
    // left, with the other program's change already in it.
    for (const bool deleting : { false, true }) {
        SCOPED_TRACE(deleting ? "delete" : "post");
        TCursor tc(*host);
        ASSERT_TRUE(tc.open("MEMBER"));
        ASSERT_TRUE(tc.locate("No", 2.0));
        // The cursor has read record 2 by now and holds an edit. The other change has to come
        // after this line, or there would be no conflict to find.
        ASSERT_TRUE(tc.setValue("Name", "Alan M. Turing"));
        if (c.sql.empty()) {
            TCursor other(*host);
            ASSERT_TRUE(other.open("MEMBER"));
            ASSERT_TRUE(other.locate("No", 2.0));
            // The note differs in each pass because a post with nothing changed writes nothing:
            // "first" twice would leave the second pass without a conflict.
            ASSERT_TRUE(other.setValue("Note", deleting ? "second" : "first"));
            ASSERT_TRUE(other.postRecord()) << host->errorMessage();
        } else {
            work.sql(c.sql);
        }
        EXPECT_FALSE(deleting ? tc.deleteRecord() : tc.postRecord());
        expectFailure(ErrorCode::RecordChanged, c.deleted ? "was deleted by another user or program" : "the other change is kept");
        EXPECT_TRUE(tc.isEdited());
        // Cancelling reads the record again. The cursor then shows the other change's Note beside
        // the old Name, or stands at the end if the record is gone.
        ASSERT_TRUE(tc.cancelEdit());
        if (c.deleted) {
            EXPECT_TRUE(tc.eot());
            EXPECT_EQ(members(), "1:Ada,3:Grace");
            // The first pass ends the test for a deleted record, since a second one could not
            // locate record 2.
            return;
        }
        EXPECT_EQ(tc["Name"], "Alan");
        EXPECT_NE(tc["Note"], "");
        EXPECT_EQ(members(), "1:Ada,2:Alan,3:Grace");
    }
}

// An empty statement selects the cursor of this desktop. The update appends an 'x', so the note
// changes in both passes, to 'x' and then 'xx'; coalesce is needed because NULL joined with text
// is NULL in SQL. The names are already fit for test names and are used as they are.
INSTANTIATE_TEST_SUITE_P(Sources, LostUpdateTest, ::testing::Values(
    OtherChange { "another_cursor", "" },
    OtherChange { "another_program", R"(UPDATE "MEMBER" SET "Note" = coalesce("Note", '') || 'x' WHERE "No" = 2)" },
    OtherChange { "another_program_deleting", R"(DELETE FROM "MEMBER" WHERE "No" = 2)", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditTest, AScanGoesOnWhileAnotherCursorWrites)
{
    // The scanning cursor stands on a row, which would hold off the commit: it lets go
    // of it, and its scan goes on from the record it stood on.
    TCursor scanner(*host), writer(*host);
    ASSERT_TRUE(scanner.open("MEMBER"));
    ASSERT_TRUE(writer.open("MEMBER"));
    std::string seen;
    scanner.scan([&] {
        seen += scanner["Name"] + ";";
        // Values are read as text, so the key is turned into a number for locate.
        ASSERT_TRUE(writer.locate("No", std::stod(scanner["No"])));
        ASSERT_TRUE(writer.setValue("Note", "seen " + scanner["Name"]));
        ASSERT_TRUE(writer.postRecord()) << host->errorMessage();
        // The scanner still shows the record as it read it, though the writer has just posted a
        // note to the same one. Only the locate after the scan reads it again.
        EXPECT_EQ(scanner["Note"], "");
    });
    // Each member once and in order: letting go of the row makes the scan neither repeat nor skip
    // a record.
    EXPECT_EQ(seen, "Ada;Alan;Grace;");
    ASSERT_TRUE(scanner.locate("No", 3.0));
    EXPECT_EQ(scanner["Note"], "seen Grace");
}

TEST_F(EditTest, AWriteAheadLogDatabaseIsWrittenAndReadBack)
{
    if (backend() != Backend::SQLite)
        GTEST_SKIP() << "a file of SQLite's";
    // SQLite changes to or from write-ahead logging only when no other connection has the file
    // open, so the host goes first. The mode is kept in the file, and the host started next finds
    // it there.
    host.reset();
    work.sql("PRAGMA journal_mode = WAL");
    startHost();
    EXPECT_EQ(members(), "1:Ada,2:Alan,3:Grace");
    TCursor tc(*host);
    ASSERT_TRUE(tc.open("MEMBER"));
    ASSERT_TRUE(tc.insertRecord());
    ASSERT_TRUE(tc.setValue("No", "4"));
    ASSERT_TRUE(tc.setValue("Name", "Edsger"));
    ASSERT_TRUE(tc.postRecord()) << host->errorMessage();
    EXPECT_EQ(members(), "1:Ada,2:Alan,3:Grace,4:Edsger");
    // A second write through the same cursor, followed by a move: the cursor has to read on after
    // its own commits in this mode as well.
    ASSERT_TRUE(tc.home()) << host->errorMessage();
    ASSERT_TRUE(tc.setValue("Note", "first"));
    ASSERT_TRUE(tc.postRecord()) << host->errorMessage();
    ASSERT_TRUE(tc.nextRecord()) << host->errorMessage();
    EXPECT_EQ(tc["Name"], "Alan");
}

TEST_F(EditTest, TheMenuTableIsNeverWritten)
{
    TCursor tc(*host);
    // Opened by a lower-case name, yet it is the same table: the refusal below calls it "MENU".
    ASSERT_TRUE(tc.open("menu"));
    ASSERT_TRUE(tc.home());
    const std::vector<std::pair<const char*, std::function<bool()>>> writes {
        { "setValue", [&] { return tc.setValue("Item", "Quit"); } },
        { "insertRecord", [&] { return tc.insertRecord(); } },
        { "deleteRecord", [&] { return tc.deleteRecord(); } },
    };
    // Refused at the first step of an edit and not at the post, so the cursor has no edit to
    // cancel afterwards.
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(write());
        expectFailure(ErrorCode::TableReadOnly, "The menu table \"MENU\" is not written by the desktop, its forms or scripts");
    }
    EXPECT_FALSE(tc.isEdited());
    EXPECT_EQ(tc["Item"], "E&xit");
}

TEST_F(EditTest, ATransactionWritesAllOrNothing)
{
    TCursor member(*host), loan(*host);
    ASSERT_TRUE(member.open("MEMBER"));
    ASSERT_TRUE(loan.open("LOAN"));

    // The second write is refused: the first is rolled back, and its edit is back.
    EXPECT_FALSE(host::transaction(*host, [&] {
        return member.locate("No", 1.0) && member.setValue("Note", "lent") && member.postRecord()
            && loan.insertRecord() && loan.setValue("Id", "1") && loan.setValue("Member", "9") && loan.postRecord();
    }));
    expectFailure(ErrorCode::RecordRefused, "LOAN");
    EXPECT_TRUE(member.isEdited());
    EXPECT_EQ(member["Note"], "lent");
    EXPECT_TRUE(loan.isEdited());
    // Corrects the loan that was kept. It is posted only in the third transaction, together with
    // the member's note.
    ASSERT_TRUE(loan.setValue("Member", "1"));
    TCursor check(*host);
    ASSERT_TRUE(check.open("MEMBER"));
    ASSERT_TRUE(check.home());
    EXPECT_EQ(check["Note"], "");
    // Lets go of the row without closing the cursor, so that it does not stand on a record while
    // the next transactions write. It is read again at the end.
    check.leaveRecord();

    // A write refused inside, and the work answering true all the same: nothing is written.
    TCursor stray(*host);
    ASSERT_TRUE(stray.open("MEMBER"));
    // Key 1 is taken, so the stray record is refused. The answer true does not override that: one
    // refusal inside is enough to undo the member's post too, which is why its edit is back below.
    EXPECT_FALSE(host::transaction(*host, [&] {
        EXPECT_TRUE(member.postRecord()) << host->errorMessage();
        EXPECT_FALSE(stray.insertRecord() && stray.setValue("No", "1") && stray.setValue("Name", "Again") && stray.postRecord());
        return true;
    }));
    ASSERT_TRUE(stray.cancelEdit());
    EXPECT_TRUE(member.isEdited());

    // Both edits kept through the earlier rollbacks are posted as they stand: the note "lent", and
    // loan 1 for member 1.
    EXPECT_TRUE(host::transaction(*host, [&] { return member.postRecord() && loan.postRecord(); })) << host->errorMessage();

    // Work that answers false without a refusal says the transaction was rolled back.
    EXPECT_FALSE(host::transaction(*host, [] { return false; }));
    expectFailure(ErrorCode::RecordRefused, "The transaction was rolled back: nothing of it was written.");
    // The empty transaction does not bring back edits that an earlier one has committed.
    EXPECT_FALSE(member.isEdited());
    EXPECT_FALSE(loan.isEdited());
    ASSERT_TRUE(check.home());
    EXPECT_EQ(check["Note"], "lent");
    TCursor loans(*host);
    ASSERT_TRUE(loans.open("LOAN"));
    ASSERT_TRUE(loans.home());
    EXPECT_EQ(loans["Member"], "1");
}

TEST_F(EditTest, ScriptsEditThroughTheSameCalls)
{
    // The script passes numbers and null where the tests above pass text, and gets the same
    // refusals as codes. An error thrown inside a transaction rolls it back and still reaches the
    // script's own catch, with the member's edit restored.
    work.writeFile("DESK.js", R"js(
function say(what) { msgInfo("Desk", "" + what); }
function add() {
    var tc = new TCursor();
    tc.open("MEMBER");
    tc.insertRecord();
    tc.setValue("No", 4);
    tc.setValue("Name", "Barbara");
    tc.setValue("Born", null);
    say(tc.postRecord() + " " + tc.value("Name") + " " + tc.isEdited());
    tc.insertRecord();
    tc.setValue("No", 5);
    tc.setValue("Name", "Ada");
    say(tc.postRecord() + " " + errorCode() + " " + tc.isEdited());
    tc.cancelEdit();
    say(tc.setValue("Born", "soon") + " " + errorCode());
}
function lend() {
    var member = new TCursor(), loan = new TCursor();
    member.open("MEMBER");
    loan.open("LOAN");
    say(transaction(function () {
        member.locate("No", 2);
        member.setValue("Note", "borrowing");
        loan.insertRecord();
        loan.setValue("Id", 7);
        loan.setValue("Member", 2);
        return member.postRecord() && loan.postRecord();
    }));
    try {
        transaction(function () { member.locate("No", 3); member.setValue("Note", "x"); member.postRecord(); throw new Error("stop"); });
    } catch (e) {
        say("thrown " + e.message + " " + member.isEdited());
    }
    member.cancelEdit();
}
)js");
    host::Library desk(*host);
    ASSERT_TRUE(desk.open("DESK"));
    desk.execMethod("add");
    desk.execMethod("lend");
    // Three boxes from add and two from lend, in call order. The taken name gives 116 and keeps
    // the edit; the text in a number field gives 402.
    EXPECT_EQ(describe(responder.boxes),
              (std::vector<std::string> { "iDesk: true Barbara false", "iDesk: false 116 true", "iDesk: false 402",
                                          "iDesk: true", "iDesk: thrown stop true" }));
    EXPECT_EQ(members(), "1:Ada,2:Alan,3:Grace,4:Barbara");
    TCursor tc(*host);
    ASSERT_TRUE(tc.open("MEMBER"));
    ASSERT_TRUE(tc.locate("No", 3.0));
    // The write made before the throw is not in the table, while the note of the transaction that
    // succeeded is.
    EXPECT_EQ(tc["Note"], "");
    ASSERT_TRUE(tc.locate("No", 2.0));
    EXPECT_EQ(tc["Note"], "borrowing");
}

// Two desktops, each its own process, add one to the same field at the same time. A
// post over the other's change is refused, and the script reads the record again and
// tries once more; a desktop may give up on a lock held too long. Every addition
// that a desktop was told was written is in the table: none is lost. On SQLite, with
// the file in write-ahead-log mode (readers and the writer do not wait for each
// other), and in the default rollback-journal mode (they do: fewer rounds).
struct Sharing {
    const char* journal;
    // How often each desktop tries to add one, so N can reach twice this: 50 in write-ahead-log
    // mode, 10 with the rollback journal.
    int rounds;
};

void PrintTo(const Sharing& c, std::ostream* os) { *os << c.journal << " x" << c.rounds; }

class TwoDesktopsTest : public EditTest, public ::testing::WithParamInterface<Sharing> { };

TEST_P(TwoDesktopsTest, CountingTogetherLosesNoUpdate)
{
    const Sharing& c = GetParam();
    // The journal mode means nothing to the server, so it runs the test once, under the "WAL"
    // case, and skips the other.
    if (backend() == Backend::PostgreSQL && std::string(c.journal) != "WAL")
        GTEST_SKIP() << "a file of SQLite's";
    host.reset();
    work.copySampleFiles();
    // The item given 21 here is the one the desktops choose as 8021 below; it runs bump in
    // DESK.js.
    MenuRow bump = item("&Tools", "&Bump", 1, 1, "21");
    bump.exec = "Method";
    bump.lib = "DESK";
    bump.param = "bump";
    work.writeMenu({ bump, row("Main", "&Tools", 1, 1) });
    // Starts at 0, so at the end N is itself the number of additions that reached the table.
    work.sql(R"(CREATE TABLE "COUNTER" ("Id" INTEGER PRIMARY KEY, "N" INTEGER NOT NULL); INSERT INTO "COUNTER" VALUES (1, 0);)");
    if (backend() == Backend::SQLite)
        work.sql(std::string("PRAGMA journal_mode = ") + c.journal);
    // The read, the addition and the post are separate steps, which leaves room for the other
    // desktop in between. After a refusal the edit is cancelled, so the second try reads the new N
    // and does not post the old sum again. "written" is shown only once postRecord has answered
    // true. Codes other than the two tested for stop the script with a box that the test looks
    // for.
    work.writeFile("DESK.js", R"js(
function bump() {
    var tc = new TCursor();
    tc.open("COUNTER");
    for (var tries = 0; tries < 2; ++tries) {
        if (tc.home() && tc.setValue("N", Number(tc.value("N")) + 1) && tc.postRecord()) {
            tc.close();
            msgInfo("Bump", "written");
            return;
        }
        var code = errorCode();
        tc.cancelEdit();
        if (code != 117 && code != 109) {
            msgStop("Bump", errorMessage());
            return;
        }
    }
    tc.close();
    msgInfo("Bump", "not written");
}
)js");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess desktops[2];
    // Both are started before either is waited for; otherwise they would run one after the other
    // and not compete. They share the work folder but write a screenshot each, desktop0.png and
    // desktop1.png.
    for (int i = 0; i < 2; ++i) {
        QStringList arguments { "--work", work.qpath() };
        for (int n = 0; n < c.rounds; ++n)
            arguments << "--choose" << "8021";
        arguments << "--screenshot" << work.qpath() + QString("/desktop%1.png").arg(i);
        desktops[i].setProcessEnvironment(environment);
        desktops[i].start(MENUDESK_BINARY, arguments);
    }
    int written = 0;
    for (QProcess& desktop : desktops) {
        ASSERT_TRUE(desktop.waitForFinished(50000));
        EXPECT_EQ(desktop.exitCode(), 0) << desktop.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(desktop.readAllStandardOutput());
        // The quotes are part of the search, so a box saying "not written" is not counted.
        written += int(out.count(R"("text":"written")"));
        // A refusal other than a changed record or a lock is a fault. (A desktop whose
        // start met the other's lock says so in a box of its own, and counts nothing.)
        EXPECT_FALSE(out.contains(R"({"box":"stop","caption":"Bump")")) << out.toStdString();
    }
    // Without this a run in which no addition succeeded would pass, as 0 equals 0.
    EXPECT_GT(written, 0);
    startHost();
    TCursor tc(*host);
    ASSERT_TRUE(tc.open("COUNTER"));
    ASSERT_TRUE(tc.home());
    // An addition may be given up but not lost: if the two desktops reported 24 and 23 writes, N
    // must be 47. A smaller N would mean that one post had overwritten another.
    EXPECT_EQ(tc["N"], std::to_string(written));
}

INSTANTIATE_TEST_SUITE_P(Journals, TwoDesktopsTest, ::testing::Values(Sharing { "WAL", 25 }, Sharing { "DELETE", 5 }),
                         [](const auto& info) { return std::string(info.param.journal); });

} // namespace
} // namespace test
