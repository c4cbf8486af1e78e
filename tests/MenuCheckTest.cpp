// menudesk check: hidden faults as small fixture tables, each with the finding it
// must give, and the check's promise: a table it passes builds without a box for
// every code string it lists.
#include "MenuCheck.h"
#include "TestSupport.h"

#include "host/Library.h"
#include "host/TCursor.h"

#include <QFile>

namespace test {
namespace {

using Severity = Finding::Severity;

// An application item that runs: a method of AUXLIB.
MenuRow good(std::string parent, std::string text, double parentOrder, double itemOrder, std::string tag,
             std::string security = {})
{
    MenuRow r = item(std::move(parent), std::move(text), parentOrder, itemOrder, std::move(tag), std::move(security));
    r.exec = "Method";
    r.lib = "AUXLIB";
    r.param = "DoMethodA";
    return r;
}

MenuRow with(MenuRow r, const std::function<void(MenuRow&)>& change)
{
    change(r);
    return r;
}

// Rows in the popup "&P" on the bar, after one good item.
std::vector<MenuRow> inP(std::vector<MenuRow> rows)
{
    rows.insert(rows.begin(), good("&P", "&Good", 1, 0, "100"));
    rows.push_back(row("Main", "&P", 99, 1));
    return rows;
}

struct Expected {
    Severity severity;
    std::string parent, item; // empty parent and item: the table itself
    std::string fragment;     // of the message
};

struct CheckCase {
    const char* name;
    std::vector<MenuRow> rows;
    std::vector<Expected> findings;
    MenuTableOptions options = {};
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

const Severity E = Severity::Error;
const Severity W = Severity::Warning;

std::vector<MenuRow> deepChain(int depth)
{
    std::vector<MenuRow> rows { good("P1", "Leaf", 0, 0, "1") };
    for (int i = 1; i < depth; ++i)
        rows.push_back(row("P" + std::to_string(i + 1), "P" + std::to_string(i), i, 0));
    rows.push_back(row("Main", "P" + std::to_string(depth), depth, 0));
    return rows;
}

const std::vector<CheckCase> kCheckCases {
    { "CleanTable",
      { good("&More", "&Inner", 1, 1, "3"), good("&File", "&Open", 2, 1, "1"), row("&File", "Separator", 2, 2),
        row("&File", "&More", 2, 3), with(good("&File", "&Form", 2, 4, "2"), [](MenuRow& r) {
            r.exec = "Form";
            r.param = "FORMA|Form A";
            r.keys = "Ctrl+F";
        }),
        with(item("&Edit", "&Copy", 3, 1, ""), [](MenuRow& r) { r.constant = "MenuEditCopy"; }),
        good("&Edit", "&Secret", 3, 2, "4", "B"), row("Main", "&File", 9, 1), row("Main", "&Edit", 9, 2) },
      {} },

    // The table.
    { "MissingField", inP({}), { { E, "", "", "no field \"Exec\"" } }, { .omitField = "Exec" } },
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
      { { W, "&P", "&Two", "also the tag of (\"&P\", \"&One\")" } } },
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
    { "SharedLetterOfCodesApartIsFine", inP({ good("&P", "&Alpha", 1, 1, "2", "AB"), good("&P", "&Apex", 1, 2, "3", "BA") }), {} },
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
};

class MenuCheckTest : public HostTest, public ::testing::WithParamInterface<CheckCase> {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (IsSkipped())
            return;
        work.copySampleFiles();
        work.writeFile("ORPHAN.form", R"({"title": "Orphan", "code": "NOCODE", "page": {"width": 100, "height": 100, "objects": []}})");
    }
};

TEST_P(MenuCheckTest, GivesItsFinding)
{
    const CheckCase& c = GetParam();
    work.writeMenu(c.rows, c.options);
    MENUDESK_SKIP_IF_ONLY_SQLITE_HOLDS(work);
    startHost();
    const CheckReport report = checkMenuTable(*host);
    std::vector<std::string> actual, expected;
    for (const Finding& f : report.findings)
        actual.push_back(std::string(f.severity == E ? "error " : "warning ") + (f.row ? f.row->parent + " / " + f.row->item : "")
                         + ": " + f.message);
    for (const Expected& e : c.findings) {
        const std::string where = e.parent.empty() ? "" : e.parent + " / " + e.item;
        const std::string head = std::string(e.severity == E ? "error " : "warning ") + where + ": ";
        const auto match = std::find_if(actual.begin(), actual.end(), [&](const std::string& a) {
            return a.rfind(head, 0) == 0 && a.find(e.fragment) != std::string::npos;
        });
        expected.push_back(match == actual.end() ? head + "... " + e.fragment + " ..." : *match);
    }
    EXPECT_EQ(actual, expected);
    for (const Finding& f : report.findings)
        EXPECT_FALSE(f.fix.empty()) << f.message;
}

INSTANTIATE_TEST_SUITE_P(Tables, MenuCheckTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every table the check passes builds without a box, for every code string it lists.
class MenuCheckAgreementTest : public MenuCheckTest { };

TEST_P(MenuCheckAgreementTest, APassedTableBuildsWithoutABox)
{
    const CheckCase& c = GetParam();
    work.writeMenu(c.rows, c.options);
    MENUDESK_SKIP_IF_ONLY_SQLITE_HOLDS(work);
    startHost();
    const CheckReport report = checkMenuTable(*host);
    const bool passed = report.count(E) == 0;
    ASSERT_FALSE(report.codes.empty() && passed && !c.rows.empty());

    host::TCursor tcMenu(*host);
    ASSERT_TRUE(tcMenu.open("MENU"));
    host::Library libMenu(*host);
    ASSERT_TRUE(libMenu.open("MENU"));
    constexpr host::Declared<bool(host::TCursor&, const std::string&)> kBuildMenu { "lBuildMenu" };
    bool someBox = false;
    for (const std::string& code : report.codes.empty() ? std::vector<std::string> { "ABC" } : report.codes) {
        responder.boxes.clear();
        const bool built = libMenu.call(kBuildMenu, tcMenu, code);
        someBox = someBox || !built || !responder.boxes.empty();
        if (passed) {
            EXPECT_TRUE(built) << "code " << code;
            EXPECT_EQ(describe(responder.boxes), std::vector<std::string>()) << "code " << code;
        }
    }
    // And the other way round: a table with errors gives some code string a box.
    if (!passed && c.options.textField.empty() && c.options.omitField.empty() && c.options.withIndex) {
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

class SampleCheckTest : public HostTest { };

// The sample application passes, and its popups on the bar have letters of their own.
TEST_F(SampleCheckTest, TheSamplePassesWithoutSharedLetters)
{
    work.copySampleFiles();
    QFile tables(QString(MENUDESK_SAMPLE_SOURCE) + "/tables.sql");
    ASSERT_TRUE(tables.open(QIODevice::ReadOnly));
    work.sql(tables.readAll().toStdString());
    MENUDESK_SKIP_IF_ONLY_SQLITE_HOLDS(work);
    startHost();
    const CheckReport report = checkMenuTable(*host);
    EXPECT_EQ(report.count(E), 0);
    for (const Finding& f : report.findings)
        EXPECT_EQ(f.message.find("Alt+"), std::string::npos) << f.message;
    EXPECT_EQ(report.codes, (std::vector<std::string> { "", "A", "B", "C", "AB", "AC", "BC", "ABC", "CA" }));
}

TEST(DefaultCodeStrings, EveryCombinationOfTheLettersThenTheCodesAsWritten)
{
    EXPECT_EQ(defaultCodeStrings({ "", "b", "A", "CA", "AB" }),
              (std::vector<std::string> { "", "A", "B", "C", "AB", "AC", "BC", "ABC", "CA" }));
    EXPECT_EQ(defaultCodeStrings({}), std::vector<std::string> { "" });
}

} // namespace
} // namespace test
