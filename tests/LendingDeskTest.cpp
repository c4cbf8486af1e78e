// The lending desk's day, by keys alone, on a copy of the assembled example: a book
// lent and taken back, members added and edited, a loan and its book's state saved
// together, the overdue loans in a grid.
#include "TestSupport.h"

#include "Deliverables.h"
#include "FormWindow.h"
#include "HostPrivate.h"
#include "host/Form.h"
#include "host/TCursor.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace test {
namespace {

class LendingDeskTest : public HostTest {
protected:
    void SetUp() override
    {
        if (backend() != Backend::SQLite)
            GTEST_SKIP() << "the example's tables are a file of SQLite's";
        const QDir example(MENUDESK_APPLICATIONS "/examples/lending");
        for (const QString& name : example.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(example.filePath(name), work.qpath() + "/" + name));
        startHost();
    }
    host::FormWindow* open(const char* name)
    {
        host::Form form(*host);
        EXPECT_TRUE(form.open(name)) << host->errorMessage();
        processEvents();
        return host->d().topForm();
    }
    template<typename W>
    static W* child(host::FormWindow* form, const char* name)
    {
        QWidget* object = form->object(name);
        if (auto* self = qobject_cast<W*>(object))
            return self;
        return object ? object->findChild<W*>() : nullptr;
    }
    static void press(QWidget* button)
    {
        QTest::keyClick(button, Qt::Key_Space);
        processEvents();
    }
    std::vector<std::string> boxes()
    {
        std::vector<std::string> said = describe(responder.boxes);
        responder.boxes.clear();
        return said;
    }
    // A field of the record whose key field holds key.
    std::string field(const char* table, const char* keyField, double key, const char* name)
    {
        host::TCursor tc(*host);
        EXPECT_TRUE(tc.open(table));
        return tc.locate(keyField, key) ? tc[name] : std::string("(none)");
    }
    static std::string iso(const QDate& date) { return date.toString(Qt::ISODate).toStdString(); }
};

TEST_F(LendingDeskTest, ABookIsLentAndTakenBack)
{
    host::FormWindow* desk = open("LOANDESK");
    ASSERT_TRUE(desk);
    const std::string today = iso(QDate::currentDate());
    const std::string due = iso(QDate::currentDate().addDays(21));
    EXPECT_EQ(desk->objectValue("txtDue"), "A book lent today is due " + due + ".");
    auto* member = child<QComboBox>(desk, "cmbMember");
    auto* book = child<QComboBox>(desk, "cmbBook");
    QTest::keyClicks(member, "Le");
    QTest::keyClicks(book, "The W");
    EXPECT_EQ(desk->objectValue("cmbMember"), "103");
    EXPECT_EQ(desk->objectValue("cmbBook"), "1");
    // The button's & letter shows underlined, not as an & (L is the bar's &Loans).
    auto* lend = child<QPushButton>(desk, "btnLend");
    EXPECT_EQ(lend->accessibleName().toStdString(), "Lend");
    EXPECT_EQ(lend->findChild<QLabel*>()->text().toStdString(), "L<u>e</u>nd");
    EXPECT_EQ(lend->shortcut(), QKeySequence(Qt::ALT | Qt::Key_E));
    press(lend);
    EXPECT_EQ(boxes(), std::vector<std::string> {
                           "iLend or Return: Lent \"The Wind in the Willows\" to Lena Svensson, due " + due + "." });
    EXPECT_EQ(field("books", "Book id", 1, "Status"), "Out");
    host::TCursor loans(*host);
    ASSERT_TRUE(loans.open("loans"));
    ASSERT_TRUE(loans.locate("Loan id", 6.0));
    EXPECT_EQ(loans["Book id"] + " " + loans["Member id"] + " " + loans["Out"] + " " + loans["Due"] + " " + loans["Returned"],
              "1 103 " + today + " " + due + " ");
    loans.leaveRecord();

    // Out already: not lent twice, and nothing written.
    press(child<QPushButton>(desk, "btnLend"));
    EXPECT_EQ(boxes(), std::vector<std::string> {
                           "!Lend or Return: \"The Wind in the Willows\" is out on loan: take it back first." });
    EXPECT_EQ(field("loans", "Loan id", 7, "Book id"), "(none)");

    // Middlemarch comes back from Ada Brooks; it was due on 2026-12-22. (Typed after
    // the pause that starts a new search in the list.)
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    QTest::keyClicks(book, "Mi");
    EXPECT_EQ(desk->objectValue("cmbBook"), "3");
    press(child<QPushButton>(desk, "btnReturn"));
    const std::string late = today > "2026-12-22" ? ", late: it was due 2026-12-22" : "";
    EXPECT_EQ(boxes(), std::vector<std::string> { "iLend or Return: \"Middlemarch\" is back from Ada Brooks" + late + "." });
    EXPECT_EQ(field("loans", "Loan id", 2, "Returned"), today);
    EXPECT_EQ(field("books", "Book id", 3, "Status"), "In");
    press(child<QPushButton>(desk, "btnReturn"));
    EXPECT_EQ(boxes(), std::vector<std::string> { "!Lend or Return: \"Middlemarch\" is not out on loan." });
}

TEST_F(LendingDeskTest, MembersAreAddedAndEdited)
{
    host::FormWindow* members = open("MEMBERS");
    ASSERT_TRUE(members);
    const auto strip = [&] { return members->findChild<QLabel*>("recordState")->text().toStdString(); };
    auto* name = child<host::FieldEdit>(members, "fldName");
    auto* phone = child<host::FieldEdit>(members, "fldPhone");
    EXPECT_EQ(strip(), "1 of 3 · saved");
    EXPECT_EQ(members->objectValue("fldName"), "Ada Brooks");
    QTest::keyClick(name, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClicks(name, "Sam Lee");
    QTest::keyClicks(phone, "555-0199");
    QTest::keyClick(phone, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(strip(), "3 of 4 · saved");
    EXPECT_EQ(members->objectValue("fldId"), "104"); // the table's next number
    EXPECT_EQ(field("members", "Member id", 104, "Name"), "Sam Lee");

    // Tom Okafor, given Ada Brooks's phone: the table's UNIQUE refuses it.
    QTest::keyClick(name, Qt::Key_PageDown);
    EXPECT_EQ(members->objectValue("fldName"), "Tom Okafor");
    QTest::keyClick(phone, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(phone, "555-0142");
    QTest::keyClick(phone, Qt::Key_S, Qt::ControlModifier);
    const std::vector<std::string> said = boxes();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("UNIQUE constraint failed: members.Phone"), std::string::npos) << said[0];
    QTest::keyClick(phone, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(phone, "555-0100");
    QTest::keyClick(phone, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(strip(), "4 of 4 · saved");
    EXPECT_EQ(field("members", "Member id", 102, "Phone"), "555-0100");
    EXPECT_TRUE(boxes().empty());
}

// The loans' form writes a loan and its book's state in one save: a return date
// refused by the loans' table leaves the book out, a good one brings it in, and a
// new loan takes the book out again.
TEST_F(LendingDeskTest, ALoanAndItsBooksStateAreSavedTogether)
{
    host::FormWindow* loans = open("LOANS");
    ASSERT_TRUE(loans);
    const auto strip = [&] { return loans->findChild<QLabel*>("recordState")->text().toStdString(); };
    auto* returned = child<host::FieldEdit>(loans, "fldReturned");
    EXPECT_EQ(strip(), "1 of 5 · saved");
    QTest::keyClick(returned, Qt::Key_PageDown);
    EXPECT_EQ(loans->objectValue("cmbBook"), "3");
    EXPECT_EQ(field("books", "Book id", 3, "Status"), "Out");

    // Back before it went out: the loans' CHECK refuses it, and the book stays out.
    QTest::keyClicks(returned, "2026-11-30");
    QTest::keyClick(returned, Qt::Key_S, Qt::ControlModifier);
    const std::vector<std::string> said = boxes();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("Table \"loans\" refused the record"), std::string::npos) << said[0];
    EXPECT_EQ(strip(), "2 of 5 · refused");
    EXPECT_EQ(loans->objectValue("fldReturned"), "2026-11-30");
    EXPECT_EQ(field("loans", "Loan id", 2, "Returned"), "");
    EXPECT_EQ(field("books", "Book id", 3, "Status"), "Out");

    QTest::keyClick(returned, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(returned, "2026-12-20");
    QTest::keyClick(returned, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(strip(), "2 of 5 · saved");
    EXPECT_EQ(field("loans", "Loan id", 2, "Returned"), "2026-12-20");
    EXPECT_EQ(field("books", "Book id", 3, "Status"), "In");

    // Lent again, to Tom Okafor: the new loan and the book's "Out" together.
    QTest::keyClick(returned, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClicks(child<QComboBox>(loans, "cmbBook"), "Mi");
    QTest::keyClicks(child<QComboBox>(loans, "cmbMember"), "To");
    QTest::keyClicks(child<host::FieldEdit>(loans, "fldOut"), "2026-12-21");
    QTest::keyClicks(child<host::FieldEdit>(loans, "fldDue"), "2027-01-11");
    QTest::keyClick(returned, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(strip(), "6 of 6 · saved");
    EXPECT_EQ(field("loans", "Loan id", 6, "Book id") + " " + field("loans", "Loan id", 6, "Member id"), "3 102");
    EXPECT_EQ(field("books", "Book id", 3, "Status"), "Out");
}

TEST_F(LendingDeskTest, TheOverdueGridListsOpenLoansPastDue)
{
    host::FormWindow* overdue = open("OVERDUE");
    ASSERT_TRUE(overdue);
    auto* grid = qobject_cast<QTableView*>(overdue->object("grdOverdue"));
    ASSERT_TRUE(grid);
    QAbstractItemModel* model = grid->model();
    while (model->canFetchMore({}))
        model->fetchMore({});
    // The example's loans still out, by due date; those before today are overdue.
    const std::string today = iso(QDate::currentDate());
    // Each with its book's title and its member's name in place of their numbers.
    std::vector<std::string> expected;
    for (const char* loan : { "2026-12-06 Silent Spring, Lena Svensson", "2026-12-22 Middlemarch, Ada Brooks",
                              "2026-12-31 A Brief History of Time, Tom Okafor",
                              "2027-01-23 Great Expectations, Tom Okafor" })
        if (std::string(loan).substr(0, 10) < today)
            expected.push_back(loan);
    std::vector<std::string> shown;
    for (int row = 0; row < model->rowCount(); ++row)
        shown.push_back(model->index(row, 0).data().toString().toStdString() + " "
                        + model->index(row, 1).data().toString().toStdString() + ", "
                        + model->index(row, 2).data().toString().toStdString());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString().toStdString(), "Title");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString().toStdString(), "Name");
}

} // namespace
} // namespace test
