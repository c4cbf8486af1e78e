// menudesk check: hidden faults as small fixture tables, each with the finding it
// must give, and the check's promise: a table it passes builds without a box for
// every code string it lists.
#include "AccessMatrix.h"
#include "Deliverables.h"
#include "Desktop.h"
#include "FormWindow.h"
#include "HostPrivate.h"
#include "MenuCheck.h"
#include "TestSupport.h"

#include "host/Form.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QFile>
#include <QPushButton>
#include <QKeySequence>
#include <QString>

#include <functional>
#include <set>

namespace test {
namespace {

using Severity = Finding::Severity;

// An application item that runs: a method of AUXLIB.
MenuRow good(std::string parent, std::string text, double parentOrder, double itemOrder, std::string tag,
             std::string security = {})
{
    // Fills Exec, Lib and Param with a method that can run, so a case built from such rows gets
    // findings only for the flaw it adds on purpose.
    MenuRow r = item(std::move(parent), std::move(text), parentOrder, itemOrder, std::move(tag), std::move(security));
    r.exec = "Method";
    r.lib = "AUXLIB";
    r.param = "DoMethodA";
    return r;
}

// Changes a copy of the row through the callback and returns it, which lets a case alter fields
// inside its initializer list.
MenuRow with(MenuRow r, const std::function<void(MenuRow&)>& change)
{
    change(r);
    return r;
}

// Rows in the popup "&P" on the bar, after one good item.
std::vector<MenuRow> inP(std::vector<MenuRow> rows)
{
    // The good item sorts first with parent order 0 and tag 100, out of the way of the small tags
    // in the cases, and the attaching row comes at 99. Rows at parent order 1 thus fall inside the
    // popup, and a row at 100 arrives too late. The item also occupies the letter G, which the
    // "SharedLetter" case relies on.
    rows.insert(rows.begin(), good("&P", "&Good", 1, 0, "100"));
    rows.push_back(row("Main", "&P", 99, 1));
    return rows;
}

// One expected finding. Severity, parent and item must match exactly, but only a fragment of the
// message is needed, so wording around it can change without touching the table.
struct Expected {
    Severity severity;
    std::string parent, item; // empty parent and item: the table itself
    std::string fragment;     // of the message
};

// A fixture table with all the findings it must give, in their order; an empty list means that the
// check says nothing. `options` shapes the table itself, while `folder` changes data or files in
// ways that rows cannot express.
struct CheckCase {
    const char* name;
    std::vector<MenuRow> rows;
    std::vector<Expected> findings;
    MenuTableOptions options = {};
    // Run on the folder after the table is written: SQL on its tables, files changed.
    std::function<void(WorkDir&)> folder = {};
    // Set for data that a typed number column on PostgreSQL would reject, such as text in "Item
    // order". writeCase() skips such a case there.
    bool sqliteOnly = false; // the change makes a table only SQLite can hold
};

// Turns a row into a method call with the given library and method, for rows that need a target
// other than the one good() sets. Exec is set too, so plain item() rows can be used.
MenuRow method(MenuRow r, std::string lib, std::string param)
{
    r.exec = "Method";
    r.lib = std::move(lib);
    r.param = std::move(param);
    return r;
}

// Sets the text of the key column. Cases pass it in different letter case to show that the check
// compares key sequences, not strings.
MenuRow keyed(MenuRow r, std::string keys)
{
    r.keys = std::move(keys);
    return r;
}

// Makes GoogleTest print the case's name in place of the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// One-letter names keep the table below readable; the tests also use E to tell errors from
// warnings.
const Severity E = Severity::Error;
const Severity W = Severity::Warning;

// Nests popups like the builder test's chain, but with a leaf that can run, so the depth is the
// only thing to report. With depth 33, P33 holds P32 and sits on the bar, and that row is the one
// named.
std::vector<MenuRow> deepChain(int depth)
{
    std::vector<MenuRow> rows { good("P1", "Leaf", 0, 0, "1") };
    for (int i = 1; i < depth; ++i)
        rows.push_back(row("P" + std::to_string(i + 1), "P" + std::to_string(i), i, 0));
    rows.push_back(row("Main", "P" + std::to_string(depth), depth, 0));
    return rows;
}

// Shared by three suites, so a new case is tested three ways: for its findings, for agreement with
// the builder's boxes, and against the bar for every typed code string. The list of findings must
// be complete, since an extra one fails the first suite. Cases that use inP() also contain "&Good"
// with tag 100.
const std::vector<CheckCase> kCheckCases {
    { "CleanTable",
      { good("&More", "&Inner", 1, 1, "3"), good("&File", "&Open", 2, 1, "1"), row("&File", "Separator", 2, 2),
        row("&File", "&More", 2, 3), with(good("&File", "&Form", 2, 4, "2"), [](MenuRow& r) {
            // A form item names its file and title as FILE|Title. FORMA must exist in the sample
            // folder with registered code, or this clean table would give an error.
            r.exec = "Form";
            r.param = "FORMA|Form A";
            r.keys = "Ctrl+F";
        }),
        with(item("&Edit", "&Copy", 3, 1, ""), [](MenuRow& r) { r.constant = "MenuEditCopy"; }),
        good("&Edit", "&Secret", 3, 2, "4", "B"), row("Main", "&File", 9, 1), row("Main", "&Edit", 9, 2) },
      {} },

    // The table.
    { "MissingField", inP({}), { { E, "", "", "no field \"Exec\"" } }, { .omitField = "Exec" } },
    { "FieldUnderItsFormerName", inP({}), { { E, "", "", "no field \"Host constant\"" } }, { .omitField = "Host constant" } },
    { "NoIndex", inP({}), { { E, "", "", "no index \"Parent-Item-Order\"" } }, { .withIndex = false } },
    { "NumbersStoredAsText", inP({}), { { E, "", "", "\"Menu tag\" is no number field" } }, { .textField = "Menu tag" } },

    // Rows that never show.
    { "PopupNeverAttached", inP({ good("&Lost", "&One", 0, 1, "2"), good("&Lost", "&Two", 0, 2, "3") }),
      { { W, "&Lost", "&One", "popup \"&Lost\" never reaches the bar" } } },
    { "RowAfterItsAttachingRow", inP({ good("&P", "&Late", 100, 1, "2") }),
      { { W, "&P", "&Late", "comes after the row (\"Main\", \"&P\")" } } },
    { "ItemRightUnderMain", inP({ good("Main", "&Loose", 0, 1, "2") }),
      { { W, "Main", "&Loose", "right under \"Main\"" } } },
    { "PopupsInACircle",
      inP({ good("&A", "&x", 0, 1, "2"), good("&B", "&y", 0, 2, "3"), row("&B", "&A", 0, 3), row("&A", "&B", 0, 4) }),
      { { W, "&A", "&B", "circle" } } },

    // Tags and constants.
    { "BlankTag", inP({ good("&P", "&Blank", 1, 1, "") }), { { E, "&P", "&Blank", "The tag is blank" } } },
    { "FractionalTag", inP({ good("&P", "&Half", 1, 1, "1.5") }), { { E, "&P", "&Half", "no whole number" } } },
    { "NonNumericTag", inP({ good("&P", "&Word", 1, 1, "abc") }), { { E, "&P", "&Word", "no whole number" } } },
    { "TagOutOfRange", inP({ good("&P", "&Over", 1, 1, "2001") }), { { E, "&P", "&Over", "out of range" } } },
    { "DuplicateTags", inP({ good("&P", "&One", 1, 1, "7"), good("&P", "&Two", 1, 2, "7") }),
      { { W, "&P", "&Two", "also the tag of (\"&P\", \"&One\"): where both show (code string \"\") a choice of this item runs (\"&P\", \"&One\")" } } },
    // The row that runs is the first on the bar, not the first in the table.
    { "DuplicateTagsRunTheFirstRowShown",
      inP({ good("&P", "&Hidden", 1, 1, "7", "B"), good("&P", "&Mine", 1, 2, "7", "A"), good("&P", "&Shown", 1, 3, "7") }),
      { { W, "&P", "&Mine", "where both show (code string \"AB\") a choice of this item runs (\"&P\", \"&Hidden\")" },
        { W, "&P", "&Shown", "where both show (code string \"A\") a choice of this item runs (\"&P\", \"&Mine\")" } } },
    { "TagAWholeNumberOutOfRange", inP({ good("&P", "&Huge", 1, 1, "1e12") }),
      { { E, "&P", "&Huge", "is out of range 1 to 2000" } } },
    { "UnknownConstant",
      inP({ with(item("&P", "&Crop", 1, 1, ""), [](MenuRow& r) { r.constant = "MenuEditCrop"; }) }),
      { { E, "&P", "&Crop", "Unknown constant" } } },
    { "ConstantThatIsNoCommand",
      inP({ with(item("&P", "&Max", 1, 1, ""), [](MenuRow& r) { r.constant = "UserMenuMax"; }) }),
      { { E, "&P", "&Max", "no host command" } } },

    // Commands.
    { "ExecInOtherCase", inP({ with(good("&P", "&Lower", 1, 1, "2"), [](MenuRow& r) { r.exec = "method"; }) }),
      { { W, "&P", "&Lower", "not exactly \"Form\" or \"Method\"" } } },
    { "FormWithoutBar",
      inP({ with(good("&P", "&Form", 1, 1, "2"), [](MenuRow& r) { r.exec = "Form"; r.param = "FORMA"; }) }),
      { { W, "&P", "&Form", "not FILE|Title" } } },
    { "FormWithEmptyTitle",
      inP({ with(good("&P", "&Form", 1, 1, "2"), [](MenuRow& r) { r.exec = "Form"; r.param = "FORMA|"; }) }),
      { { W, "&P", "&Form", "not FILE|Title" } } },
    { "FormFileMissing",
      inP({ with(good("&P", "&Form", 1, 1, "2"), [](MenuRow& r) { r.exec = "Form"; r.param = "NOFORM|No"; }) }),
      { { E, "&P", "&Form", "No form file \"NOFORM\"" } } },
    { "FormCodeNotRegistered",
      inP({ with(good("&P", "&Form", 1, 1, "2"), [](MenuRow& r) { r.exec = "Form"; r.param = "ORPHAN|Orphan"; }) }),
      { { E, "&P", "&Form", "not registered" } } },
    { "LibraryNotRegistered", inP({ with(good("&P", "&M", 1, 1, "2"), [](MenuRow& r) { r.lib = "NOLIB"; }) }),
      { { E, "&P", "&M", "No library \"NOLIB\"" } } },
    { "MethodNotDeclared", inP({ with(good("&P", "&M", 1, 1, "2"), [](MenuRow& r) { r.param = "NoSuch"; }) }),
      { { E, "&P", "&M", "has no method \"NoSuch\"" } } },
    { "MultiInstanceNeitherYNorN", inP({ with(good("&P", "&M", 1, 1, "2"), [](MenuRow& r) { r.multi = "y"; }) }),
      { { W, "&P", "&M", "\"Multi_Instance?\" is \"y\"" } } },

    // What users meet.
    { "SharedLetter", inP({ good("&P", "&Goal", 1, 1, "2") }), { { W, "&P", "&Goal", "Alt+G is also the letter of \"&Good\"" } } },
    // A code string may repeat letters: "ABA" shows AB and BA together.
    { "SharedLetterOfCodesThatRepeatedLettersShowTogether",
      inP({ good("&P", "&Alpha", 1, 1, "2", "AB"), good("&P", "&Apex", 1, 2, "3", "BA") }),
      { { W, "&P", "&Apex", "Alt+A is also the letter of \"&Alpha\" in \"&P\" for code string \"ABA\"" } } },
    { "LettersCompareAsWholeCharacters",
      inP({ good("&P", "&\u00c4rger", 1, 1, "2"), good("&P", "&\u00d6l", 1, 2, "3"), good("&P", "&\u00e4rmel", 1, 3, "4") }),
      { { W, "&P", "&\u00e4rmel", "Alt+\u00c4 is also the letter of \"&\u00c4rger\"" } } },
    // Any two rows that show together, not only the first row of the keys.
    { "KeysSharedByAnyTwoRowsThatShowTogether",
      inP({ keyed(good("&P", "&One", 1, 1, "2", "AC"), "Ctrl+K"), keyed(good("&P", "&Two", 1, 2, "3", "CA"), "Ctrl+K"),
            keyed(good("&P", "&Six", 1, 3, "4", "CA"), "ctrl+k") }),
      { { W, "&P", "&Two", "accelerator Ctrl+K is also shown for (\"&P\", \"&One\") for code string \"ACA\"" },
        { W, "&P", "&Six", "accelerator Ctrl+K is also shown for (\"&P\", \"&Two\") for code string \"CA\"" } } },
    { "SharedLetterOnTheBar",
      inP({ good("&Q", "&One", 2, 1, "2"), row("Main", "&Quit", 98, 1), good("&Quit", "&Two", 2, 2, "3"),
            row("Main", "&Q", 98, 2) }),
      { { W, "Main", "&Q", "Alt+Q is also the letter of \"&Quit\"" } } },
    { "AcceleratorNoKeySequence", inP({ with(good("&P", "&Keys", 1, 1, "2"), [](MenuRow& r) { r.keys = "Ctrl+"; }) }),
      { { W, "&P", "&Keys", "is no key sequence" } } },
    { "AcceleratorShared",
      inP({ with(good("&P", "&One", 1, 1, "2"), [](MenuRow& r) { r.keys = "Ctrl+X"; }),
            with(good("&P", "&Two", 1, 2, "3"), [](MenuRow& r) { r.keys = "ctrl+x"; }) }),
      { { W, "&P", "&Two", "accelerator Ctrl+X is also shown" } } },
    { "StateLetterUnknown", inP({ with(good("&P", "&S", 1, 1, "2"), [](MenuRow& r) { r.state = "DX"; }) }),
      { { W, "&P", "&S", "state letter \"X\"" } } },
    { "PopupEmptyForSomeCode",
      { good("&Sub", "&Only A", 1, 1, "2", "A"), row("&Sub", "Separator", 1, 2), row("&P", "&Sub", 2, 1),
        good("&P", "&Good", 2, 2, "1"), row("Main", "&P", 3, 1) },
      { { W, "&Sub", "Separator", "a separator comes first in \"&Sub\" for code string \"\"" },
        { W, "&Sub", "Separator", "a separator comes last in \"&Sub\"" },
        { W, "&P", "&Sub", "popup \"&Sub\" holds no item for code string \"\"" } } },
    { "SeparatorFirst", inP({ row("&Q", "Separator", 0, 1), good("&Q", "&One", 0, 2, "2"), row("&P", "&Q", 1, 1) }),
      { { W, "&Q", "Separator", "a separator comes first" } } },
    { "SeparatorDoubled", inP({ row("&P", "Separator", 1, 1), row("&P", "separator", 1, 2), good("&P", "&Two", 1, 3, "2") }),
      { { W, "&P", "separator", "a separator follows another" } } },
    { "PopupsNestTooDeep", deepChain(menu::kMaxPopUpDepth + 1), { { E, "P33", "P32", "nest more than 32 levels deep" } } },

    // A row that never shows is at most a warning: what it would run is no fault.
    { "MainRowThatAttachesNoPopupIsNoError",
      inP({ with(good("Main", "&Loose", 0, 1, "2"), [](MenuRow& r) { r.exec = "Form"; r.param = "NOFORM|No"; }) }),
      { { W, "Main", "&Loose", "right under \"Main\"" } } },
    { "RowsOfAPopupNeverAttachedAreNoError",
      inP({ method(good("&Lost", "&One", 0, 1, "2"), "NOLIB", "X"), with(good("&Lost", "&Two", 0, 2, "3"), [](MenuRow& r) { r.exec = ""; }) }),
      { { W, "&Lost", "&One", "popup \"&Lost\" never reaches the bar" } } },
    { "RowAfterItsAttachingRowIsNoError", inP({ method(good("&P", "&Late", 100, 1, "2"), "AUXLIB", "NoSuch") }),
      { { W, "&P", "&Late", "comes after the row (\"Main\", \"&P\")" } } },
    // A popup whose rows some code string hides all of is an item that runs its row.
    { "PopupShownAsAnItemRunsItsOwnRow",
      { good("&Sub", "&Only A", 1, 1, "2", "A"), method(item("&P", "&Sub", 2, 1, "5"), "NOLIB", "X"), good("&P", "&Good", 2, 2, "1"),
        row("Main", "&P", 3, 1) },
      { { E, "&P", "&Sub", "popup \"&Sub\" shows as a plain item for code string \"\", none of its rows shown: method \"X\" of library \"NOLIB\" cannot run" } } },
    { "PopupShownAsAnItemWithoutExecIsDead",
      { good("&Sub", "&Only A", 1, 1, "2", "A"), item("&P", "&Sub", 2, 1, "5"), good("&P", "&Good", 2, 2, "1"), row("Main", "&P", 3, 1) },
      { { W, "&P", "&Sub", "popup \"&Sub\" shows as a plain item for code string \"\", none of its rows shown: \"Exec\" is \"\"" } } },

    // Each diagnosis names its cause.
    { "BlankParentOrderSortsFirst", inP({ good("&P", "&Blank", 0, 1, "2"), good("&P", "&Minus", -1, 1, "3") }), {}, {},
      [](WorkDir& work) { work.sql("UPDATE \"MENU\" SET \"Parent order\" = NULL WHERE \"Item\" = '&Blank';"); } },
    { "TextInItemOrder", inP({ good("&P", "&Text", 1, 1, "2") }),
      { { W, "&P", "&Text", "\"Item order\" holds the text \"first\", not a number" } }, {},
      [](WorkDir& work) { work.sql("UPDATE \"MENU\" SET \"Item order\" = 'first' WHERE \"Item\" = '&Text';"); }, true },
    { "MainInMainIsNoCircle", { good("Main", "&Loose", 0, 1, "2"), row("Main", "Main", 1, 1) }, {} },

    // The folder: a form must build the bar, and Close All find it by its title.
    { "NoFormBuildsTheBar", inP({}), { { W, "", "", "no form calls lBuildMenu" } }, {},
      [](WorkDir& work) { QFile::remove(work.qpath() + "/LAUNCHER.form"); } },
    { "TheLauncherTitledOtherwise", inP({ method(good("&P", "Close &All", 1, 1, "2"), "MENU", "CloseAll") }),
      { { W, "&P", "Close &All", "titled \"Lending Desk\", not \"Launcher\": CloseAll ends in \"Cannot find Launcher window.\"" } }, {},
      [](WorkDir& work) {
          // Changes only the title in the form's design, so the launcher still builds the bar but
          // can no longer be found as "Launcher". The quotes in the search text keep it to whole
          // JSON strings, leaving longer strings that merely contain the word as they are.
          QFile form(work.qpath() + "/LAUNCHER.form");
          ASSERT_TRUE(form.open(QIODevice::ReadOnly));
          const QByteArray design = form.readAll().replace("\"Launcher\"", "\"Lending Desk\"");
          // The file is closed before it is written again under the same name.
          form.close();
          work.writeFile("LAUNCHER.form", design.toStdString());
      } },
};

// Base of the three suites over kCheckCases. It offers the sample's forms as targets for the menu
// rows and writes the case's table on top of them.
class MenuCheckTest : public HostTest, public ::testing::WithParamInterface<CheckCase> {
protected:
    void SetUp() override
    {
        // A skip in the base SetUp returns only from that function, so the state is asked for
        // before any files are prepared.
        HostTest::SetUp();
        if (IsSkipped())
            return;
        work.copySampleFiles();
        // A well-formed design whose code name is registered nowhere. It separates "the file is
        // missing" from "the file is there but its code is not", the latter tested by
        // "FormCodeNotRegistered".
        work.writeFile("ORPHAN.form", R"({"title": "Orphan", "code": "NOCODE", "page": {"width": 100, "height": 100, "objects": []}})");
    }
    void writeCase(const CheckCase& c);
};

// Writes the table first and applies the case's folder change afterwards, since the SQL there
// updates rows that must already exist. It may skip the test, and GTEST_SKIP leaves only this
// function, so each caller has to ask IsSkipped() before it goes on.
void MenuCheckTest::writeCase(const CheckCase& c)
{
    work.writeMenu(c.rows, c.options);
    // Stands before the folder change, so the server is not asked to store text in a number
    // column.
    if (c.sqliteOnly && backend() == Backend::PostgreSQL)
        GTEST_SKIP() << "SQLite only: a number field holding text";
    if (c.folder)
        c.folder(work);
}

// Compares the whole report with the case, both turned into lines of text, so a missing, extra or
// misplaced finding shows up in one readable difference.
TEST_P(MenuCheckTest, GivesItsFinding)
{
    const CheckCase& c = GetParam();
    writeCase(c);
    if (IsSkipped())
        return;
    MENUDESK_SKIP_IF_ONLY_SQLITE_HOLDS(work);
    startHost();
    const CheckReport report = checkMenuTable(*host);
    std::vector<std::string> actual, expected;
    // A finding about the table as a whole has no row, and its line reads "error : message". An
    // Expected with empty parent and item yields the same head.
    for (const Finding& f : report.findings)
        actual.push_back(std::string(f.severity == E ? "error " : "warning ") + (f.row ? f.row->parent + " / " + f.row->item : "")
                         + ": " + f.message);
    for (const Expected& e : c.findings) {
        const std::string where = e.parent.empty() ? "" : e.parent + " / " + e.item;
        const std::string head = std::string(e.severity == E ? "error " : "warning ") + where + ": ";
        // Looks for a line that starts with the head (rfind at position 0 is a prefix test) and
        // contains the fragment.
        const auto match = std::find_if(actual.begin(), actual.end(), [&](const std::string& a) {
            return a.rfind(head, 0) == 0 && a.find(e.fragment) != std::string::npos;
        });
        // A match puts the full actual line into `expected`, so the two lists are equal only if
        // every finding is accounted for and in order. Without a match, a line with dots around
        // the fragment is added, which cannot be equal and tells what was awaited.
        expected.push_back(match == actual.end() ? head + "... " + e.fragment + " ..." : *match);
    }
    EXPECT_EQ(actual, expected);
    // Each finding must also tell the reader what to do about it, whatever its severity.
    for (const Finding& f : report.findings)
        EXPECT_FALSE(f.fix.empty()) << f.message;
}

// All three suites take the same list under the same instance name and differ only in the suite's
// name.
INSTANTIATE_TEST_SUITE_P(Tables, MenuCheckTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every table the check passes builds without a box, for every code string it lists.
class MenuCheckAgreementTest : public MenuCheckTest { };

// Holds the check to its promise by running the real builder over the same table: no errors means
// a successful build without a box for each listed code string, and an error that concerns
// building must show up for at least one of them.
TEST_P(MenuCheckAgreementTest, APassedTableBuildsWithoutABox)
{
    const CheckCase& c = GetParam();
    writeCase(c);
    if (IsSkipped())
        return;
    MENUDESK_SKIP_IF_ONLY_SQLITE_HOLDS(work);
    startHost();
    const CheckReport report = checkMenuTable(*host);
    // Warnings do not count here: a table may have shared letters or rows that stay hidden and
    // still build without a box.
    const bool passed = report.count(E) == 0;
    // A passed table with rows must list at least one code string. With none, the loop below would
    // try just its fallback and prove little.
    ASSERT_FALSE(report.codes.empty() && passed && !c.rows.empty());

    host::TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("MENU"));
    host::Library libMenu(*host);
    ASSERT_TRUE(libMenu.open("MENU"));
    constexpr host::Declared<bool(host::TCursor&, const std::string&)> kBuildMenu { "lBuildMenu" };
    bool someBox = false;
    // When the check lists no codes, "ABC" stands in so that the builder still runs once. Both
    // branches yield a vector by value, and the loop keeps that temporary alive until it ends.
    for (const std::string& code : report.codes.empty() ? std::vector<std::string> { "ABC" } : report.codes) {
        // The responder collects boxes over the whole test, so it is emptied to tie each box to
        // one code string.
        responder.boxes.clear();
        const bool built = libMenu.call(kBuildMenu, tcMenu, code);
        // Remembers whether any code string failed to build or raised a box. The reverse test
        // after the loop asks only that one of them did, since an erroneous row may be hidden from
        // the others.
        someBox = someBox || !built || !responder.boxes.empty();
        if (passed) {
            EXPECT_TRUE(built) << "code " << code;
            EXPECT_EQ(describe(responder.boxes), std::vector<std::string>()) << "code " << code;
        }
    }
    // And the other way round: a table with errors gives some code string a box.
    if (!passed && c.options.textField.empty() && c.options.omitField.empty() && c.options.withIndex) {
        // These errors are recognized by the word "cannot" in their message. If one is present the
        // reverse test is left out for the whole table, because the build alone could not be
        // expected to show it.
        bool runtime = false; // form, library and method errors show at a choice, not at build
        for (const Finding& f : report.findings)
            runtime = runtime || f.message.find("cannot") != std::string::npos;
        if (!runtime) {
            EXPECT_TRUE(someBox);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, MenuCheckAgreementTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the real builder does for code strings a user can type, repeated letters and
// blanks included, against what check says of the same table: every box, every two
// entries of one popup with one & letter, every two items with one key sequence,
// every item whose choice runs another row has a finding there; a row check says
// never shows is on no bar.
class MenuCheckBuilderTest : public MenuCheckTest { };

// Typed by hand and not taken from the check's own list, so the check is measured against strings
// it did not choose. "ACA" makes AC and CA show together, "ABA" does so for AB and BA, and the
// blank in "A C" keeps AC from matching.
const std::vector<std::string> kTypedCodes { "",   "A",   "B",   "C",    "AB",  "BA",   "AC",   "CA",  "ACA",
                                             "ABA", "CAB", "AAB", "ABBA", "A C", "ABC", "CBA", "CCAA" };

// Gives the upper-case letter after the first single "&", or an empty string if there is none.
// "&more && less" gives "M", and in "Fish && &Chips" the doubled sign is passed over and "C" is
// found. An "&" at the very end marks nothing.
std::string letterOf(const std::string& text)
{
    // The key column after the tab is cut off first. Working in QString makes the letter a whole
    // character, so "ä" becomes "Ä" where single UTF-8 bytes would be torn apart.
    const QString t = QString::fromStdString(text).section('\t', 0, 0);
    for (qsizetype i = 0; i + 1 < t.size(); ++i)
        if (t[i] == '&') {
            if (t[i + 1] != '&')
                return t.mid(i + 1, 1).toUpper().toStdString();
            // Skips the second sign of "&&", which would otherwise be taken for the start of a
            // mnemonic.
            ++i;
        }
    return {};
}

// Runs builder, check and access matrix over one table and compares them. For each typed code
// string the bar is built, its items are matched with the matrix column, and every clash found on
// it is looked up among the findings.
TEST_P(MenuCheckBuilderTest, SaysWhatTheBuilderDoesForEveryCodeString)
{
    const CheckCase& c = GetParam();
    writeCase(c);
    if (IsSkipped())
        return;
    MENUDESK_SKIP_IF_ONLY_SQLITE_HOLDS(work);
    startHost();
    const CheckReport report = checkMenuTable(*host);
    // Tells whether a finding exists on the row with this parent and item whose message contains
    // the fragment. Findings without a row do not match, and with no severity given either kind
    // will do.
    const auto has = [&](const std::string& parent, const std::string& item, const std::string& fragment,
                         std::optional<Severity> severity = std::nullopt) {
        return std::any_of(report.findings.begin(), report.findings.end(), [&](const Finding& f) {
            return f.row && f.row->parent == parent && f.row->item == item && f.message.find(fragment) != std::string::npos
                && (!severity || f.severity == *severity);
        });
    };

    host::TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("MENU"));
    host::Library libMenu(*host);
    ASSERT_TRUE(libMenu.open("MENU"));
    constexpr host::Declared<bool(host::TCursor&, const std::string&)> kBuildMenu { "lBuildMenu" };
    // Answers an id with the row that a choice would run, as the popup, a tab and the text, which
    // is the form it is compared with below.
    constexpr host::Declared<std::string(std::int16_t)> kRowOfChoice { "aRowOfChoice" };
    // Gathered over all code strings and read only after the loop, because "never shows" is a
    // claim about all of them.
    std::set<std::pair<std::string, std::string>> shown; // (popup, text) of every entry of every bar
    // access reads the same rules: its column of each code string is the real bar's items.
    host::TCursor tcAccess(*host);
    ASSERT_TRUE(tcAccess.open("MENU"));
    AccessMatrix matrix(*host, tcAccess);
    // Built once for the whole list, giving one column per code string in the same order, so
    // `column` below indexes both.
    matrix.build(kTypedCodes);
    // A disabled state wins over a grayed one: attributes 96 (64 + 32) give "d", not "g". The
    // matrix cells are turned into the same letters further down.
    const auto cellOf = [](std::int16_t attributes) {
        return attributes & host::MenuDisabled ? 'd' : attributes & host::MenuGrayed ? 'g' : 'x';
    };
    for (std::size_t column = 0; column < kTypedCodes.size(); ++column) {
        const std::string& code = kTypedCodes[column];
        SCOPED_TRACE("code string \"" + code + "\"");
        responder.boxes.clear();
        const bool built = libMenu.call(kBuildMenu, tcMenu, code);
        // Columns refer to builds by index, as several code strings that show the same rows share
        // one build.
        EXPECT_EQ(matrix.builds[std::size_t(matrix.columns[column].build)].built, built);
        if (!built) {
            // A failed build leaves no new bar to compare, so it is enough that the check reported
            // an error; the loop goes on with the next code string.
            EXPECT_GT(report.count(E), 0) << "the build failed, check found no error";
            continue;
        }
        {
            std::vector<std::string> real, access;
            // A position inside one popup: its entries, the next one to visit, and the path of
            // names that leads there. A stack of these replaces recursion in walking the bar depth
            // first.
            struct Frame {
                const std::vector<host::MenuEntry>* entries;
                std::size_t next;
                std::string path;
            };
            const std::vector<host::MenuEntry> bar = host->d().desktop().shownMenu(host::Desktop::StatusTexts::Omitted);
            std::vector<Frame> stack { { &bar, 0, "" } };
            while (!stack.empty()) {
                Frame& frame = stack.back();
                // The popup is finished, so the walk returns to the one around it, whose `next`
                // already points behind the popup just left.
                if (frame.next == frame.entries->size()) {
                    stack.pop_back();
                    continue;
                }
                // The position moves on before anything is pushed. Pushing may move the stack's
                // storage and leave `frame` dangling, so `frame` is not used after it; `entry`
                // lives in the bar and stays valid.
                const host::MenuEntry& entry = (*frame.entries)[frame.next++];
                // The key column is dropped from the text, and the popups' names are joined with
                // the matrix's own separator, so both sides spell a path alike.
                const std::string here = frame.path + QString::fromStdString(entry.text).section('\t', 0, 0).toStdString();
                if (entry.kind == host::MenuEntry::Kind::PopUp && entry.entries)
                    stack.push_back({ entry.entries.get(), 0, here + kPathSeparator.toStdString() });
                else if (entry.kind == host::MenuEntry::Kind::Item)
                    real.push_back(here + " #" + std::to_string(entry.id) + " " + cellOf(entry.attributes));
            }
            // Cells that are not shown are passed over. What remains must equal the real bar in
            // order as well as content, including each item's id and its state letter.
            for (const Item& item : matrix.items)
                if (const Cell cell = matrix.cell(item, int(column)); cell != Cell::NotShown)
                    access.push_back(item.path.toStdString() + " #" + std::to_string(item.id) + " "
                                     + (cell == Cell::Disabled ? 'd' : cell == Cell::Grayed ? 'g' : 'x'));
            EXPECT_EQ(access, real);
        }
        // During a build only boxes about a constant or a tag are expected. Each must be quoted
        // word for word in one of the check's errors, so a reader can search the report for the
        // text seen on screen.
        for (const auto& box : responder.boxes) {
            const std::string prefix = "Invalid constant or tag: ";
            ASSERT_EQ(box.text.rfind(prefix, 0), 0u) << box.text;
            const std::string tag = box.text.substr(prefix.size());
            EXPECT_TRUE(std::any_of(report.findings.begin(), report.findings.end(), [&](const Finding& f) {
                return f.severity == E && f.message.find(box.text) != std::string::npos;
            })) << "no error for the box " << box.text;
        }
        // The bar, popup by popup, without recursion.
        std::vector<std::pair<std::string, const std::vector<host::MenuEntry>*>> popUps;
        // Kept in a variable for the whole block because popUps holds pointers into it and into
        // the popups it owns.
        const std::vector<host::MenuEntry> bar = host->d().desktop().shownMenu(host::Desktop::StatusTexts::Omitted);
        popUps.emplace_back("Main", &bar);
        // Key sequences are compared across the whole bar, whereas the map of letters below starts
        // anew in each popup: a letter counts only among the entries seen together.
        std::map<std::string, std::pair<std::string, std::string>> firstOfKeys;
        // The list grows while it is walked, as each popup adds those inside it. An index stays
        // valid where an iterator could not.
        for (std::size_t p = 0; p < popUps.size(); ++p) {
            // Copies the pair, since adding to popUps in the loop may move its elements.
            const auto [popUp, entries] = popUps[p];
            std::map<std::string, std::string> firstOfLetter;
            for (const host::MenuEntry& entry : *entries) {
                // Separators, bars and breaks have no letter, no keys and nothing to run.
                if (entry.kind != host::MenuEntry::Kind::Item && entry.kind != host::MenuEntry::Kind::PopUp)
                    continue;
                const std::string text = QString::fromStdString(entry.text).section('\t', 0, 0).toStdString();
                shown.emplace(popUp, text);
                if (entry.kind == host::MenuEntry::Kind::PopUp && entry.entries)
                    popUps.emplace_back(text, entry.entries.get());
                if (const std::string letter = letterOf(entry.text); !letter.empty()) {
                    // emplace leaves an existing entry in place and returns it, so `first` is the
                    // earlier holder of the letter whenever `fresh` is false.
                    const auto [first, fresh] = firstOfLetter.emplace(letter, text);
                    if (!fresh) {
                        // Either row of the clashing pair may carry the finding, as the check
                        // attaches it to one of them and mentions the other in the message.
                        EXPECT_TRUE(has(popUp, text, "Alt+" + letter) || has(popUp, first->second, "Alt+" + letter))
                            << "\"" << text << "\" and \"" << first->second << "\" share Alt+" << letter << " in " << popUp;
                    }
                }
                if (entry.kind != host::MenuEntry::Kind::Item)
                    continue;
                // Takes the text behind the tab and trims the four blanks that the builder puts
                // before the keys.
                const QString keys = QString::fromStdString(entry.text).section('\t', 1).trimmed();
                if (!keys.isEmpty()) {
                    // Goes through QKeySequence to get one spelling, so that "ctrl+k" and "Ctrl+K"
                    // count as the same keys.
                    const std::string sequence = QKeySequence::fromString(keys).toString().toStdString();
                    const auto [first, fresh] = firstOfKeys.emplace(sequence, std::make_pair(popUp, text));
                    if (!fresh) {
                        EXPECT_TRUE(has(popUp, text, "accelerator") || has(first->second.first, first->second.second, "accelerator"))
                            << "\"" << text << "\" shares " << sequence;
                    }
                }
                // Host commands such as MenuEditCopy have ids outside this range and do not run a
                // row of the table.
                if (menu::isApplicationId(entry.id)) {
                    const std::string runs = libMenu.call(kRowOfChoice, entry.id);
                    // With tag 7 on both "&One" and "&Two", choosing "&Two" returns "&One" of the
                    // same popup. The finding must then sit on "&Two" and name "&One" as the row
                    // that runs.
                    if (runs != popUp + "\t" + text) {
                        EXPECT_TRUE(has(popUp, text, "a choice of this item runs (\"" + runs.substr(0, runs.find('\t')) + "\", \""
                                                          + runs.substr(runs.find('\t') + 1) + "\")"))
                            << "\"" << text << "\" runs " << runs;
                    }
                }
            }
        }
        // Lets the desktop handle events still pending from this bar before the next build
        // replaces it.
        processEvents();
    }
    // Checks the opposite direction. A row said never to show must be absent from each bar built
    // above, and findings on a row that use the word "never" may not be errors, as such a row can
    // do no harm to a build.
    for (const Finding& f : report.findings) {
        EXPECT_FALSE(f.message.find("never") != std::string::npos && f.row && f.severity == E) << f.message;
        if (f.row && (f.message.find("never shows") != std::string::npos || f.message.find("never reaches") != std::string::npos)) {
            EXPECT_FALSE(shown.count(std::make_pair(f.row->parent, f.row->item))) << f.message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, MenuCheckBuilderTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Codes are matched as substrings, so showing two rows together may take a string in which their
// codes overlap: "ACA" holds both "AC" and "CA". Where codes need to be apart, a blank divides
// them, as in "A B", which shows A and B but not AB.
TEST(CoveringCodeStrings, OneStringForEverySetOfCodesThatCanShowTogether)
{
    struct Case {
        std::vector<std::string> codes;
        std::vector<std::string> strings;
    };
    const Case cases[] {
        { {}, { "" } },
        { { "", "a", "A" }, { "", "A" } },
        // AC and CA together, as the launcher's repeated letters allow.
        { { "AC", "CA" }, { "", "AC", "CA", "ACA" } },
        // A code within another comes with it; A and B alone must not make AB.
        { { "A", "B", "AB" }, { "", "A", "B", "A B", "AB" } },
    };
    for (const Case& c : cases) {
        // Starts from a value other than the expected one, so the comparison proves that the
        // function sets it. The pair test below does the same with EverySet.
        CheckReport::Coverage coverage = CheckReport::Coverage::Singles;
        EXPECT_EQ(coveringCodeStrings(c.codes, &coverage), c.strings);
        EXPECT_EQ(coverage, CheckReport::Coverage::EverySet);
    }
    // Eleven letters make 2,048 sets: each pair instead.
    std::vector<std::string> letters;
    // The letters A to K are eleven codes, too many for trying each set of them.
    for (char l = 'A'; l <= 'K'; ++l)
        letters.emplace_back(1, l);
    CheckReport::Coverage coverage = CheckReport::Coverage::EverySet;
    const std::vector<std::string> strings = coveringCodeStrings(letters, &coverage);
    EXPECT_EQ(coverage, CheckReport::Coverage::Pairs);
    // The eleven codes singly and 11 * 10 / 2 = 55 pairs, plus two further strings, make 68.
    EXPECT_EQ(strings.size(), 2u + 11u + 55u);
}

// The lending desk's administrator closes everything: the launcher is found by its title.
class LendingCloseAllTest : public HostTest { };

TEST_F(LendingCloseAllTest, FindsTheLauncherByItsTitle)
{
    // Creates the host by hand because it must run on the example's own folder, not on the
    // temporary one that startHost() would use.
    host = std::make_unique<host::Host>(host::HostOptions { MENUDESK_APPLICATIONS "/examples/lending", false });
    // Forms and libraries are registered before the check and before the launcher opens, as both
    // look up the code behind a name. The responder then takes any box, so that none waits for a
    // user.
    registerDeliverables(*host);
    host->setDialogResponder(&responder);
    // Not a single finding is allowed here, warnings included, which is stricter than the sample's
    // test below.
    EXPECT_EQ(checkMenuTable(*host).findings.size(), 0u);
    host::Form desk(*host);
    ASSERT_TRUE(desk.open("LAUNCHER")) << host->errorMessage();
    processEvents();
    host::FormWindow* launcher = host->d().topForm();
    ASSERT_TRUE(launcher);
    // Signs in with the code string "C" through the launcher's own field and button, so the bar is
    // built as it is for a user.
    launcher->setObjectValue("fldRole", "C");
    qobject_cast<QPushButton*>(launcher->object("btnSignIn"))->click();
    processEvents();
    // The id is 8000 plus tag 22. Delivering it directly spares the test from clicking through the
    // popups.
    host->d().deliverMenuChoice(8022); // Admin / Close All
    processEvents();
    // If the launcher were not found by its title, CloseAll would end in a box, so an empty list
    // together with no form left open shows that it went all the way.
    EXPECT_EQ(describe(responder.boxes), std::vector<std::string>());
    host::Array<std::string> titles;
    host->enumFormNames(titles);
    EXPECT_TRUE(titles.empty());
}

// access: the items in the order the bar shows them, whichever code string shows
// each first, and one column for every code string given, as given.
struct AccessCase {
    // Names the test instance, so it follows the same rules as the names of the other case tables.
    const char* name;
    std::vector<MenuRow> rows;
    std::vector<std::string> codes;
    std::vector<std::string> headings;
    std::vector<std::string> items; // path, then a cell letter per column, then the rows run where they differ
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

// In the items a dot means not shown and an x shown, one per code string. In the first case "&b
// .x" is hidden for "A" and shown for "B"; it still comes before "&c", although the first column
// shows only "&c" and "&d", because the order is that of the table and not of discovery.
const std::vector<AccessCase> kAccessCases {
    { "BarOrderWhicheverCodeShowsAnItemFirst",
      { good("&P", "&b", 1, 1, "1", "B"), good("&P", "&c", 1, 2, "2", "A"), good("&P", "&d", 1, 3, "3"), row("Main", "&P", 2, 1) },
      { "A", "B" }, { "A", "B" }, { "&P \u203a &b .x", "&P \u203a &c x.", "&P \u203a &d xx" } },
    { "RepeatedAndBlankCodesOneColumnEach",
      { good("&P", "&a", 1, 1, "1", "A"), good("&P", "&n", 1, 2, "2"), row("Main", "&P", 2, 1) },
      { "A", "", "A", "AA" }, { "A", "", "A", "AA" }, { "&P \u203a &a x.xx", "&P \u203a &n xxxx" } },
    { "ATagSharedRunsTheFirstShown",
      { good("&P", "&a", 1, 1, "7", "A"), good("&P", "&n", 1, 2, "7"), row("Main", "&P", 2, 1) },
      { "", "A" }, { "", "A" }, { "&P \u203a &a .x", "&P \u203a &n xx (\"&P\", \"&a\") for A" } },
    { "APopupAttachedTwiceIsTwoItems",
      { good("&S", "&s", 1, 1, "1", "B"), row("&P", "&S", 2, 1), row("&Q", "&S", 2, 2), row("Main", "&P", 3, 1), row("Main", "&Q", 3, 2) },
      { "A", "B", "AB" }, { "A", "B", "AB" }, { "&P \u203a &S \u203a &s .xx", "&Q \u203a &S \u203a &s .xx" } },
};

class AccessMatrixTest : public HostTest, public ::testing::WithParamInterface<AccessCase> { };

// Turns headings and items into text and compares them with the case, then checks that the matrix
// saved itself repeated builds.
TEST_P(AccessMatrixTest, ShowsTheBarsItemsInTheirOrder)
{
    const AccessCase& c = GetParam();
    work.writeMenu(c.rows);
    startHost();
    host::TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("MENU"));
    AccessMatrix matrix(*host, tcMenu);
    matrix.build(c.codes);
    std::vector<std::string> headings, items;
    for (const Column& column : matrix.columns)
        headings.push_back(column.code.toStdString());
    for (const Item& item : matrix.items) {
        std::string line = item.path.toStdString() + " ";
        // Disabled and grayed items count as shown here; the builder comparison above tells the
        // states apart.
        for (std::size_t i = 0; i < matrix.columns.size(); ++i)
            line += matrix.cell(item, int(i)) == Cell::NotShown ? '.' : 'x';
        // Adds the row a choice really runs wherever it is not the item's own. With tag 7 on "&a"
        // (code "A") and "&n", the item "&n" runs itself for the blank string but "&a" for "A",
        // which gives the suffix for column A alone.
        for (std::size_t i = 0; i < matrix.columns.size(); ++i) {
            const QString runs = matrix.rowRun(item, int(i));
            if (!runs.isEmpty() && runs != matrix.rowText(item.row))
                line.append(" ").append(runs.toStdString()).append(" for ").append(matrix.columns[i].code.toStdString());
        }
        items.push_back(line);
    }
    EXPECT_EQ(headings, c.headings);
    EXPECT_EQ(items, c.items);
    // One build for each set of rows shown, not for each code string.
    std::set<std::string> shownSets;
    // Writes one digit per row, 1 if it is visible, so code strings that show the same rows give
    // the same text. In the second case "A" and "AA" both give 111 and the blank string gives 011:
    // four columns, but two builds.
    for (const std::string& code : c.codes) {
        std::string set;
        for (const MenuRow& r : c.rows)
            set += menu::isVisibleTo(r.security, code) ? '1' : '0';
        shownSets.insert(set);
    }
    EXPECT_EQ(matrix.builds.size(), shownSets.size());
}

INSTANTIATE_TEST_SUITE_P(Tables, AccessMatrixTest, ::testing::ValuesIn(kAccessCases),
                         [](const auto& info) { return std::string(info.param.name); });

class SampleCheckTest : public HostTest { };

// The sample application passes, and its popups on the bar have letters of their own.
TEST_F(SampleCheckTest, TheSamplePassesWithoutSharedLetters)
{
    // The sample's files come from the copy, while its tables are created here from the SQL
    // script. Both must be in place before the host starts on the folder.
    work.copySampleFiles();
    QFile tables(QString(MENUDESK_SAMPLE_SOURCE) + "/tables.sql");
    ASSERT_TRUE(tables.open(QIODevice::ReadOnly));
    work.sql(tables.readAll().toStdString());
    MENUDESK_SKIP_IF_ONLY_SQLITE_HOLDS(work);
    startHost();
    const CheckReport report = checkMenuTable(*host);
    EXPECT_EQ(report.count(E), 0);
    // Warnings of other kinds are allowed, but none may speak of a letter shared through Alt.
    for (const Finding& f : report.findings)
        EXPECT_EQ(f.message.find("Alt+"), std::string::npos) << f.message;
    // Every set of the sample's codes (A, B, C, AB, AC, CA) that can show together.
    EXPECT_EQ(report.codes, (std::vector<std::string> { "", "A", "B", "C", "A B", "A C", "BC", "A B C", "AB", "AC", "CA",
                                                        "ABC", "ACA", "ACB", "BCA", "ABAC", "ABCA", "ACBCA", "ABACA" }));
}

// The codes are put in upper case and taken apart into letters, and the combinations come by
// length and then by alphabet. Written codes are added only if no combination equals them: "AB" is
// already there, while "CA" has its letters in another order and goes to the end. Without codes,
// the blank string alone remains.
TEST(DefaultCodeStrings, EveryCombinationOfTheLettersThenTheCodesAsWritten)
{
    EXPECT_EQ(defaultCodeStrings({ "", "b", "A", "CA", "AB" }),
              (std::vector<std::string> { "", "A", "B", "C", "AB", "AC", "BC", "ABC", "CA" }));
    EXPECT_EQ(defaultCodeStrings({}), std::vector<std::string> { "" });
}

} // namespace
} // namespace test
