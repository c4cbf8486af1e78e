// A bound form's Save together with the rows its code writes in the save event: one
// transaction, driven by keys as a user drives it. A refusal anywhere in it (the
// form's record, a dependent row, the code throwing or refusing) leaves nothing
// written, says why, and keeps the values as edited in the form.
#include "TestSupport.h"

#include "FormWindow.h"
#include "Windows.h"
#include "HostPrivate.h"
#include "host/Form.h"
#include "host/TCursor.h"

#include <QLabel>
#include <QTest>

namespace test {
namespace {

// A loan of a book: the form writes the loan, its code the book's state and a line
// of the desk's log. A book may be lent twice at most ("Lent" < 3).
const char* const loanForm = R"({
  "title": "Lend", "code": "LENDER", "table": "LOAN",
  "page": { "width": 6000, "height": 1400, "objects": [
    { "type": "field", "name": "fldId", "field": "Id", "x": 100, "y": 100, "width": 5000, "height": 400,
      "label": { "text": "Loan:", "x": 0, "y": 0, "width": 1500, "height": 300 },
      "edit": { "x": 1600, "y": 0, "width": 1500, "height": 300 } },
    { "type": "field", "name": "fldBook", "field": "Book", "x": 100, "y": 600, "width": 5000, "height": 400,
      "label": { "text": "Book:", "x": 0, "y": 0, "width": 1500, "height": 300 },
      "edit": { "x": 1600, "y": 0, "width": 1500, "height": 300 } } ] } })";

const char* const lenderCode = R"js(// The book lent goes out, and the desk's log says so (a line numbered as the loan).
function save(event) {
    var book = self.objectValue("fldBook");
    var log = new TCursor();
    log.open("LOG");
    if (!(log.insertRecord() && log.setValue("No", self.objectValue("fldId")) && log.setValue("Line", "lent " + book)
          && log.postRecord())) {
        event.setErrorCode(errorCode());
        return;
    }
    var books = new TCursor();
    books.open("BOOK");
    if (!books.locate("No", Number(book))) {
        event.setErrorCode(errorCode());
        return;
    }
    if (books.value("Title") === "Atlas")
        throw new Error("The atlas stays in the reading room");
    if (books.value("Title") === "Reference") {
        event.setErrorCode(7);
        return;
    }
    if (!(books.setValue("Status", "Out") && books.setValue("Lent", Number(books.value("Lent")) + 1)
          && books.postRecord()))
        event.setErrorCode(errorCode());
}
)js";

class FormSaveTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (IsSkipped())
            return;
        work.writeMenu({ item("&File", "E&xit", 1, 1, "1"), row("Main", "&File", 1, 1) });
        work.sql(R"(CREATE TABLE "BOOK" ("No" INTEGER PRIMARY KEY, "Title" TEXT NOT NULL,
                        "Status" TEXT NOT NULL CHECK ("Status" IN ('In', 'Out')),
                        "Lent" INTEGER NOT NULL CHECK ("Lent" < 3));
                    CREATE TABLE "LOAN" ("Id" INTEGER PRIMARY KEY, "Book" INTEGER NOT NULL REFERENCES "BOOK" ("No"));
                    CREATE TABLE "LOG" ("No" INTEGER PRIMARY KEY, "Line" TEXT NOT NULL);
                    INSERT INTO "BOOK" VALUES (1, 'Dune', 'In', 0), (2, 'Emma', 'In', 2), (3, 'Atlas', 'In', 0),
                                              (4, 'Reference', 'In', 0);
                    INSERT INTO "LOAN" VALUES (1, 2), (2, 2);)");
        work.writeFile("LENDER.js", lenderCode);
        work.writeFile("LEND.form", loanForm);
        startHost();
    }

    host::FormWindow* openForm()
    {
        host::Form form(*host);
        EXPECT_TRUE(form.open("LEND")) << host->errorMessage();
        processEvents();
        const host::WindowEntry* w = host->d().window(host->d().findWindow(host::WindowEntry::Kind::Form, "Lend"));
        return w ? w->form : nullptr;
    }
    static host::FieldEdit* edit(host::FormWindow* form, const char* name)
    {
        return form->object(name)->findChild<host::FieldEdit*>();
    }
    static std::string strip(host::FormWindow* form)
    {
        return form->findChild<QLabel*>("recordState")->text().toStdString();
    }
    std::vector<std::string> boxes()
    {
        std::vector<std::string> said = describe(responder.boxes);
        responder.boxes.clear();
        return said;
    }
    // Every record of a table, "field:field;..." in key order.
    std::string rows(const char* table)
    {
        host::TCursor tc(*host);
        EXPECT_TRUE(tc.open(table));
        std::string seen;
        tc.scan([&] {
            if (!seen.empty())
                seen += ';';
            for (int i = 0; i < tc.fieldCount(); ++i)
                seen += (i ? ":" : "") + tc.value(i);
        });
        return seen;
    }
    std::string books() { return rows("BOOK"); }
};

const std::string booksBefore = "1:Dune:In:0;2:Emma:In:2;3:Atlas:In:0;4:Reference:In:0";

TEST_F(FormSaveTest, TheRecordAndWhatTheCodeWritesCommitTogether)
{
    host::FormWindow* form = openForm();
    ASSERT_TRUE(form);
    host::FieldEdit* id = edit(form, "fldId");
    QTest::keyClick(id, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClicks(id, "3");
    QTest::keyClicks(edit(form, "fldBook"), "1");
    QTest::keyClick(id, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(boxes(), std::vector<std::string> {});
    EXPECT_EQ(strip(form), "3 of 3 · saved");
    EXPECT_EQ(rows("LOAN"), "1:2;2:2;3:1");
    EXPECT_EQ(books(), "1:Dune:Out:1;2:Emma:In:2;3:Atlas:In:0;4:Reference:In:0");
    EXPECT_EQ(rows("LOG"), "3:lent 1");
}

// Each way a save is refused: nothing of it is written, not the loan, not the log's
// line written before the refusal, not the book; the box says why, and the form
// keeps the values typed, to be changed and saved again.
struct Refusal {
    const char* name;
    const char* book;
    const char* said; // in the one box
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class FormSaveRefusalTest : public FormSaveTest, public ::testing::WithParamInterface<Refusal> { };

TEST_P(FormSaveRefusalTest, LeavesNothingWrittenAndTheEditInTheForm)
{
    const Refusal& r = GetParam();
    host::FormWindow* form = openForm();
    ASSERT_TRUE(form);
    host::FieldEdit* id = edit(form, "fldId");
    host::FieldEdit* book = edit(form, "fldBook");
    QTest::keyClick(id, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClicks(id, "3");
    QTest::keyClicks(book, r.book);
    QTest::keyClick(id, Qt::Key_S, Qt::ControlModifier);
    const std::vector<std::string> said = boxes();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("!Lend: ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find(r.said), std::string::npos) << said[0];
    EXPECT_EQ(strip(form), "New record · refused");
    EXPECT_EQ(form->objectValue("fldId"), "3");
    EXPECT_EQ(form->objectValue("fldBook"), r.book);
    EXPECT_EQ(rows("LOAN"), "1:2;2:2");
    EXPECT_EQ(rows("LOG"), "");
    EXPECT_EQ(books(), booksBefore);

    // The same record, the book changed: the edit that was rolled back saves now.
    QTest::keyClick(book, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(book, Qt::Key_Backspace);
    QTest::keyClicks(book, "1");
    QTest::keyClick(id, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(boxes(), std::vector<std::string> {});
    EXPECT_EQ(strip(form), "3 of 3 · saved");
    EXPECT_EQ(rows("LOAN"), "1:2;2:2;3:1");
    EXPECT_EQ(rows("LOG"), "3:lent 1");
    EXPECT_EQ(books(), "1:Dune:Out:1;2:Emma:In:2;3:Atlas:In:0;4:Reference:In:0");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FormSaveRefusalTest,
    ::testing::Values(
        // The book's table refuses the code's write (a third loan of it).
        Refusal { "the dependent row", "2", "Table \"BOOK\" refused the record" },
        // The loan's table refuses the form's record (no such book): the code never runs.
        Refusal { "the form's record", "9", "Table \"LOAN\" refused the record" },
        Refusal { "the code throws", "3", "The atlas stays in the reading room" },
        Refusal { "the code refuses", "4", "The form's code refused the record (error code 7)" }),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ' || ch == '\'')
                ch = '_';
        return name;
    });

} // namespace
} // namespace test
