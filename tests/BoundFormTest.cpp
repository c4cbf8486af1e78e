// Forms bound to tables, driven by keys as a user drives them: records shown, moved
// through, edited, saved, refused, undone, deleted; a lookup field; a grid.
#include "TestSupport.h"

#include "CursorModel.h"
#include "FormBinding.h"
#include "FormWindow.h"
#include "Windows.h"
#include "HostPrivate.h"
#include "host/Form.h"
#include "host/TCursor.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>

namespace test {
namespace {

// The form names its table once and each field object names a field of it. Tests reach the objects
// by name, and the test of forms that do not open replaces the "table" and "Born" entries in this
// text: respelling them, even in their spacing, makes that replacement fail.
const char* const membersForm = R"({
  "title": "Members", "code": "QUIET", "table": "MEMBER",
  "page": { "width": 6000, "height": 1800, "objects": [
    { "type": "field", "name": "fldNo", "field": "No", "x": 100, "y": 100, "width": 5000, "height": 400,
      "label": { "text": "Number:", "x": 0, "y": 0, "width": 1500, "height": 300 },
      "edit": { "x": 1600, "y": 0, "width": 1500, "height": 300 } },
    { "type": "field", "name": "fldName", "field": "Name", "x": 100, "y": 600, "width": 5000, "height": 400,
      "label": { "text": "Name:", "x": 0, "y": 0, "width": 1500, "height": 300 },
      "edit": { "x": 1600, "y": 0, "width": 3000, "height": 300 } },
    { "type": "field", "name": "fldBorn", "field": "Born", "x": 100, "y": 1100, "width": 5000, "height": 400,
      "label": { "text": "Born:", "x": 0, "y": 0, "width": 1500, "height": 300 },
      "edit": { "x": 1600, "y": 0, "width": 1500, "height": 300 } } ] } })";

// The lookup keeps a member's No in the loan's Member field and shows the Name found for it.
const char* const loansForm = R"({
  "title": "Loans", "code": "QUIET", "table": "LOAN",
  "page": { "width": 6000, "height": 1400, "objects": [
    { "type": "field", "name": "fldId", "field": "Id", "x": 100, "y": 100, "width": 5000, "height": 400,
      "label": { "text": "Loan:", "x": 0, "y": 0, "width": 1500, "height": 300 },
      "edit": { "x": 1600, "y": 0, "width": 1500, "height": 300 } },
    { "type": "lookup", "name": "cmbMember", "field": "Member", "x": 100, "y": 600, "width": 5000, "height": 400,
      "lookup": { "table": "MEMBER", "key": "No", "show": "Name" },
      "label": { "text": "Member:", "x": 0, "y": 0, "width": 1500, "height": 300 },
      "edit": { "x": 1600, "y": 0, "width": 3000, "height": 300 } } ] } })";

// The form itself has no table here: the grid names its own, and "fields" sets its columns, No as
// column 0 and Name as column 1.
const char* const gridForm = R"({
  "title": "All Members", "code": "QUIET",
  "page": { "width": 6000, "height": 4000, "objects": [
    { "type": "grid", "name": "grdMembers", "table": "MEMBER", "fields": ["No", "Name"],
      "x": 100, "y": 100, "width": 5800, "height": 3800 } ] } })";

class BoundFormTest : public HostTest {
protected:
    void SetUp() override
    {
        // A skip in the base class returns only from the base SetUp, so it has to be asked for
        // here; going on would set up a test that is not going to run.
        HostTest::SetUp();
        if (IsSkipped())
            return;
        work.writeMenu({ item("&File", "E&xit", 1, 1, "1"), row("Main", "&File", 1, 1) });
        // Tests lean on these rows and rules: UNIQUE on Name refuses a duplicate and gives the
        // grid an index to sort by, Born may be blank, and LOAN has no rows, so its form opens on
        // a new record.
        work.sql(R"(CREATE TABLE "MEMBER" ("No" INTEGER PRIMARY KEY, "Name" TEXT NOT NULL UNIQUE, "Born" INTEGER);
                    CREATE TABLE "LOAN" ("Id" INTEGER PRIMARY KEY, "Member" INTEGER REFERENCES "MEMBER" ("No"));
                    INSERT INTO "MEMBER" VALUES (1, 'Ada', 1815), (2, 'Alan', 1912), (3, 'Grace', 1906);)");
        work.writeFile("QUIET.js", "// A form's code that leaves every event to the host.\nfunction none() { }\n");
        work.writeFile("MEMBERS.form", membersForm);
        work.writeFile("LOANS.form", loansForm);
        work.writeFile("GRID.form", gridForm);
        // Last, so that the menu table, the data and the form files are all in place when the host
        // starts.
        startHost();
    }

    // Opens by file name, then finds the window by its title, so both must belong to the same
    // form. Gives null when no window has that title. The window outlives the local Form, and the
    // host keeps it: callers must not delete it.
    host::FormWindow* open(const std::string& name, const std::string& title)
    {
        host::Form form(*host);
        EXPECT_TRUE(form.open(name)) << host->errorMessage();
        processEvents();
        const host::WindowEntry* w = host->d().window(host->d().findWindow(host::WindowEntry::Kind::Form, title));
        return w ? w->form : nullptr;
    }
    // The name must be that of a field object on the form, since the object is used without a
    // check. The edit is a child of that object, beside its label.
    static host::FieldEdit* edit(host::FormWindow* form, const char* name)
    {
        return form->object(name)->findChild<host::FieldEdit*>();
    }
    // The form's own account of where it stands: the position, then the state, as in "1 of 3 ·
    // edited". For a record not yet in the table "New record" takes the place of the position.
    static std::string strip(host::FormWindow* form)
    {
        return form->findChild<QLabel*>("recordState")->text().toStdString();
    }
    static std::string value(host::FormWindow* form, const char* name) { return form->objectValue(name); }
    // Replaces a field's text as a user does: select all, type.
    static void retype(host::FieldEdit* field, const char* text)
    {
        // Real key events rather than a text set from code, so that the form notices the edit as
        // it would a user's.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // Gives the boxes shown since the last call and empties the list, so each check sees new ones
    // only. One left uncollected would turn up in the next check. Each reads as a mark for its
    // kind, the title and the text, as in "?Members: Delete this record?".
    std::vector<std::string> boxes()
    {
        std::vector<std::string> said = describe(responder.boxes);
        responder.boxes.clear();
        return said;
    }
    // Reads the table through a cursor of its own, not through the form, and so tells what was
    // stored from what is merely shown. A record comes out as "1:Ada:1815", with commas between
    // records.
    std::string members()
    {
        host::TCursor tc(*host);
        EXPECT_TRUE(tc.open("MEMBER"));
        std::string seen;
        tc.scan([&] {
            if (!seen.empty())
                seen += ',';
            seen += tc["No"];
            seen += ':';
            seen += tc["Name"];
            seen += ':';
            seen += tc["Born"];
        });
        return seen;
    }
};

TEST_F(BoundFormTest, KeysMoveThroughTheRecords)
{
    host::FormWindow* form = open("MEMBERS", "Members");
    ASSERT_TRUE(form);
    host::FieldEdit* name = edit(form, "fldName");
    EXPECT_EQ(strip(form), "1 of 3 · saved");
    EXPECT_EQ(value(form, "fldName"), "Ada");
    // Each step starts where the one before it ended, so their order matters. The third PageDown
    // and the first PageUp are pressed at the ends of the table and must leave the record where it
    // is.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string where, name;
    } steps[] {
        { Qt::Key_PageDown, Qt::NoModifier, "2 of 3", "Alan" },
        { Qt::Key_PageDown, Qt::NoModifier, "3 of 3", "Grace" },
        { Qt::Key_PageDown, Qt::NoModifier, "3 of 3", "Grace" },
        { Qt::Key_Home, Qt::ControlModifier, "1 of 3", "Ada" },
        { Qt::Key_PageUp, Qt::NoModifier, "1 of 3", "Ada" },
        { Qt::Key_End, Qt::ControlModifier, "3 of 3", "Grace" },
        { Qt::Key_PageUp, Qt::NoModifier, "2 of 3", "Alan" },
    };
    for (const auto& step : steps) {
        // Every key goes to the name's edit: the form has to act on it while a field has the
        // focus.
        QTest::keyClick(name, step.key, step.modifiers);
        EXPECT_EQ(strip(form), step.where + " · saved");
        EXPECT_EQ(value(form, "fldName"), step.name);
        // The expected number is worked out from the step: a position starting with "1" is record
        // 1, otherwise Alan is 2 and Grace 3. This shows that the fields move together and not the
        // name alone.
        EXPECT_EQ(value(form, "fldNo"), step.where.substr(0, 1) == "1" ? "1" : step.name == "Alan" ? "2" : "3");
    }
    // Running into either end is silent: no step may have raised a box.
    EXPECT_TRUE(boxes().empty());
}

TEST_F(BoundFormTest, AnEditIsSavedOrUndoneBeforeTheRecordIsLeft)
{
    host::FormWindow* form = open("MEMBERS", "Members");
    ASSERT_TRUE(form);
    host::FieldEdit* name = edit(form, "fldName");
    retype(name, "Ada Lovelace");
    EXPECT_EQ(strip(form), "1 of 3 · edited");
    // Leaving an edited record is refused with a box. The form stays on the record with the edit
    // still in place, so nothing is lost or saved behind the user's back.
    QTest::keyClick(name, Qt::Key_PageDown);
    EXPECT_EQ(boxes(), std::vector<std::string> { "!Members: Save the changes (Ctrl+S) or undo them (Esc) before leaving this record." });
    EXPECT_EQ(strip(form), "1 of 3 · edited");
    QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(strip(form), "1 of 3 · saved");
    // Only Ada's name has changed in the table: Born is written back as it was, and the other
    // records are untouched.
    EXPECT_EQ(members(), "1:Ada Lovelace:1815,2:Alan:1912,3:Grace:1906");

    // A number field refuses text, with the reason; Esc brings the record back.
    host::FieldEdit* born = edit(form, "fldBorn");
    retype(born, "long ago");
    // The text could be typed; it is the save that refuses it. The state becomes "refused", and
    // the typed text is not stored.
    QTest::keyClick(born, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(boxes(), std::vector<std::string> {
                           "!Members: Field \"Born\" of table \"MEMBER\" holds numbers: \"long ago\" is not a number." });
    EXPECT_EQ(strip(form), "1 of 3 · refused");
    // Esc drops the refused text and shows the stored 1815 again. The record then counts as saved,
    // so the PageDown below moves on without a box.
    QTest::keyClick(born, Qt::Key_Escape);
    EXPECT_EQ(strip(form), "1 of 3 · saved");
    EXPECT_EQ(value(form, "fldBorn"), "1815");
    QTest::keyClick(born, Qt::Key_PageDown);
    EXPECT_EQ(value(form, "fldName"), "Alan");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(BoundFormTest, NewRecordsAreSavedOrRefusedAndRecordsDeleted)
{
    host::FormWindow* form = open("MEMBERS", "Members");
    ASSERT_TRUE(form);
    host::FieldEdit* name = edit(form, "fldName");
    // The blank record is not in the table yet, so it has no position and the count does not rise
    // until it is saved.
    QTest::keyClick(name, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(strip(form), "New record · edited");
    EXPECT_EQ(value(form, "fldName"), "");
    QTest::keyClicks(edit(form, "fldNo"), "4");
    QTest::keyClicks(name, "Edsger");
    QTest::keyClicks(edit(form, "fldBorn"), "1930");
    QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
    // After the save the form stands on the new record at its place in the table: No 4 comes after
    // the other three.
    EXPECT_EQ(strip(form), "4 of 4 · saved");

    // The same name again: the table's UNIQUE refuses it, and nothing is written.
    QTest::keyClick(name, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClicks(edit(form, "fldNo"), "5");
    QTest::keyClicks(name, "Ada");
    QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
    const std::vector<std::string> said = boxes();
    ASSERT_EQ(said.size(), 1u);
    // Only the opening of the message is compared, leaving the wording of the reason after it
    // free.
    EXPECT_NE(said[0].find("Table \"MEMBER\" refused the record"), std::string::npos) << said[0];
    EXPECT_EQ(strip(form), "New record · refused");
    // Esc gives up the new record as a whole and goes back to the one shown before it, Edsger's,
    // and not to the start of the table.
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_EQ(strip(form), "4 of 4 · saved");
    EXPECT_EQ(value(form, "fldName"), "Edsger");

    // Delete asks first: No keeps it, Yes deletes it.
    responder.answers = { "No", "Yes" };
    // The answers are used up in order: this press gets the "No" and changes nothing, the next
    // gets the "Yes".
    QTest::keyClick(name, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(strip(form), "4 of 4 · saved");
    QTest::keyClick(name, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(boxes(), (std::vector<std::string> { "?Members: Delete this record?", "?Members: Delete this record?" }));
    // The last record was deleted, so there is none after it to show: the form falls back to the
    // one before, and the count drops to three.
    EXPECT_EQ(strip(form), "3 of 3 · saved");
    EXPECT_EQ(value(form, "fldName"), "Grace");
    // This also shows that the refused number 5 never reached the table.
    EXPECT_EQ(members(), "1:Ada:1815,2:Alan:1912,3:Grace:1906");
}

TEST_F(BoundFormTest, ASaveOverAnotherProgramsChangeIsRefused)
{
    host::FormWindow* form = open("MEMBERS", "Members");
    ASSERT_TRUE(form);
    host::FieldEdit* born = edit(form, "fldBorn");
    retype(born, "1816");
    // The change comes from outside the host, after the form has read the record and before it
    // saves. It touches Name while the user edits Born: the save must be refused even though the
    // two edits are to different fields.
    work.sql(R"(UPDATE "MEMBER" SET "Name" = 'Augusta Ada' WHERE "No" = 1)");
    QTest::keyClick(born, Qt::Key_S, Qt::ControlModifier);
    const std::vector<std::string> said = boxes();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("was changed by another user or program"), std::string::npos) << said[0];
    EXPECT_EQ(strip(form), "1 of 3 · refused");
    // Esc reads the record again rather than bringing back what the form first loaded: the other
    // program's name appears, and the user's 1816 is gone.
    QTest::keyClick(born, Qt::Key_Escape);
    EXPECT_EQ(value(form, "fldName"), "Augusta Ada");
    EXPECT_EQ(value(form, "fldBorn"), "1815");
    EXPECT_EQ(members(), "1:Augusta Ada:1815,2:Alan:1912,3:Grace:1906");
}

TEST_F(BoundFormTest, ALookupShowsNamesAndStoresNumbers)
{
    host::FormWindow* form = open("LOANS", "Loans");
    ASSERT_TRUE(form);
    EXPECT_EQ(strip(form), "New record · edited"); // no loans yet
    auto* combo = form->object("cmbMember")->findChild<QComboBox*>();
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->count(), 4); // a blank, then each member
    // The blank is entry 0, so Grace, the third member, is entry 3.
    EXPECT_EQ(combo->itemText(3).toStdString(), "Grace");
    QTest::keyClicks(edit(form, "fldId"), "10");
    combo->setFocus();
    // Typing the start of a name picks the entry. The box shows "Grace" while the object's value
    // is her number, 3, which is what the loan stores.
    QTest::keyClicks(combo, "Gr");
    EXPECT_EQ(combo->currentText().toStdString(), "Grace");
    EXPECT_EQ(value(form, "cmbMember"), "3");
    // Sent to the combo box, so saving has to work from a lookup as well as from a plain field.
    QTest::keyClick(combo, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(strip(form), "1 of 1 · saved");
    host::TCursor loans(*host);
    ASSERT_TRUE(loans.open("LOAN"));
    ASSERT_TRUE(loans.home());
    EXPECT_EQ(loans["Member"], "3");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(BoundFormTest, AGridLoadsAsItScrollsAndSortsByIndex)
{
    // Adds members 4 to 1000, which with the first three makes 1000. The names fall as the numbers
    // rise: 4 is "M99996" and 1000 is "M99000". All have five digits, so text order is also number
    // order, and sorting by name visibly reverses these rows.
    std::string rows;
    for (int i = 4; i <= 1000; ++i)
        rows += std::string(rows.empty() ? "" : ", ") + "(" + std::to_string(i) + ", 'M" + std::to_string(100000 - i) + "', NULL)";
    work.sql(R"(INSERT INTO "MEMBER" VALUES )" + rows);
    host::FormWindow* form = open("GRID", "All Members");
    ASSERT_TRUE(form);
    auto* view = qobject_cast<QTableView*>(form->object("grdMembers"));
    ASSERT_TRUE(view);
    QAbstractItemModel* model = view->model();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString().toStdString(), "Name");
    // Opening loads one chunk only; the remaining rows wait until the view asks for them.
    EXPECT_EQ(model->rowCount(), host::CursorModel::ChunkRows);
    EXPECT_EQ(model->index(0, 1).data().toString().toStdString(), "Ada");
    // Does by hand what scrolling does, chunk after chunk, until the model says there is no more.
    // The count must then be exactly 1000, with no row lost or doubled where chunks meet.
    while (model->canFetchMore({}))
        model->fetchMore({});
    EXPECT_EQ(model->rowCount(), 1000);
    EXPECT_EQ(model->index(999, 0).data().toString().toStdString(), "1000");
    // Sorting by Name: the table's index on it (UNIQUE makes one).
    view->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
    processEvents();
    EXPECT_EQ(model->index(0, 1).data().toString().toStdString(), "Ada");
    // Ada, Alan and Grace sort before every "M", so index 3 is the lowest of the made-up names. It
    // belongs to member 1000, which shows that whole rows moved and not just one column.
    EXPECT_EQ(model->index(3, 1).data().toString().toStdString(), "M99000");
    EXPECT_EQ(model->index(3, 0).data().toString().toStdString(), "1000");
}

// A grid's lookup shows the other table's field for each value, under that field's
// name; a blank value stays blank. A lookup that names what is not there, or a field
// the grid does not show, keeps the form from opening and says what.
TEST_F(BoundFormTest, AGridColumnShowsItsLookedUpField)
{
    // The second loan has no member: its looked-up column must come out blank, neither an error
    // nor a row left out.
    work.sql(R"(INSERT INTO "LOAN" VALUES (1, 2), (2, NULL), (3, 3);)");
    const std::string loans = R"({ "title": "Loans", "code": "QUIET", "page": { "width": 6000, "height": 4000, "objects": [
        { "type": "grid", "name": "grdLoans", "table": "LOAN", "fields": ["Id", "Member"],
          "lookups": { "Member": { "table": "MEMBER", "key": "No", "show": "Name" } },
          "x": 100, "y": 100, "width": 5800, "height": 3800 } ] } })";
    work.writeFile("LOANGRID.form", loans);
    host::FormWindow* form = open("LOANGRID", "Loans");
    ASSERT_TRUE(form);
    QAbstractItemModel* model = qobject_cast<QTableView*>(form->object("grdLoans"))->model();
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString().toStdString(), "Name");
    std::string shown;
    for (int row = 0; row < model->rowCount(); ++row)
        shown += model->index(row, 0).data().toString().toStdString() + ":"
            + model->index(row, 1).data().toString().toStdString() + ";";
    EXPECT_EQ(shown, "1:Alan;2:;3:Grace;");

    // Each case spoils one thing in the form that has just opened: the text to find, what replaces
    // it, and a piece of the error expected. The last one moves the lookup object under "x", so
    // the text is still valid JSON and only the type of "lookups" is wrong.
    const struct {
        const char* from;
        const char* to;
        const char* says;
    } cases[] {
        { R"("table": "MEMBER")", R"("table": "NOBODY")", "NOBODY" },
        { R"("show": "Name")", R"("show": "Nickname")", "Nickname" },
        { R"("fields": ["Id", "Member"])", R"("fields": ["Id"])", "does not show" },
        { R"("lookups": {)", R"("lookups": [], "x": {)", "\"lookups\" is not an object" },
    };
    for (const auto& c : cases) {
        // A new copy each time, so the faults do not add up. Only the first match is replaced, and
        // it must exist, since replace throws when find gives no position.
        std::string text = loans;
        text.replace(text.find(c.from), std::string(c.from).size(), c.to);
        work.writeFile("BROKEN.form", text);
        host::Form broken(*host);
        EXPECT_FALSE(broken.open("BROKEN"));
        EXPECT_NE(host->errorMessage().find(c.says), std::string::npos) << host->errorMessage();
    }
}

TEST_F(BoundFormTest, AFormOnAMissingTableOrFieldDoesNotOpen)
{
    const struct {
        const char* from;
        const char* to;
        const char* says;
    } cases[] {
        { R"("table": "MEMBER")", R"("table": "NOBODY")", "NOBODY" },
        { R"("field": "Born")", R"("field": "Died")", "Died" },
    };
    // The same file name is written again for each case, so the second open must read the file
    // afresh to report its own fault.
    for (const auto& c : cases) {
        std::string text = membersForm;
        text.replace(text.find(c.from), std::string(c.from).size(), c.to);
        work.writeFile("BROKEN.form", text);
        host::Form form(*host);
        EXPECT_FALSE(form.open("BROKEN"));
        EXPECT_NE(host->errorMessage().find(c.says), std::string::npos) << host->errorMessage();
    }
    // A form that fails to open must not leave a window behind, not even an empty one.
    EXPECT_TRUE(host->d().windowTitles().empty());
}

} // namespace
} // namespace test
