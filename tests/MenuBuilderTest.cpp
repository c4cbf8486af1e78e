// lBuildMenu and lGetMenuTable through the real host: the menu table in, the menu
// bar that the desktop shows and the boxes out.
#include "TestSupport.h"

#include "MenuRules.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <sqlite3.h>

#include <cctype>

namespace test {
namespace {

// The template argument fixes the argument and result types of each call made through the
// constant, here a cursor and the user's security string in, bool out.
constexpr host::Declared<bool(host::TCursor&, const std::string&)> kBuildMenu { "lBuildMenu" };
constexpr host::Declared<bool(host::TCursor&)> kGetMenuTable { "lGetMenuTable" };

// The mark "!" and the box's caption come first, then its text, as describe() renders a box. The
// string ends with a space, so a row with a blank tag is expected as this constant alone and a row
// with tag 2001 as the constant plus "2001". It stands above kBuildCases because that table copies
// it while the file's globals are initialized in order.
const std::string kDeveloperError = "!Developer Error!: Invalid constant or tag: ";

// Fixture for tests that run the builder inside a real host. A test writes the table first, then
// calls openMenu(), then lBuildMenu(), and compares shownMenu() and boxes() with plain strings. In
// those strings an item reads text#id/attributes, a popup reads name[entries], and "-", "|" and
// "~" stand for separator, bar and break. An application item's id is 8000 plus its tag, so tag 7
// shows as 8007. "(none)" means that no bar was set, while "" is a bar without popups.
class MenuBuilderTest : public HostTest {
protected:
    // The host on the working folder, the caller's cursor on "MENU" and a handle on
    // the library "MENU", as the launcher holds them.
    void openMenu()
    {
        // The host comes first because the cursor and the library are both constructed on it, and
        // the table must already be written because it is opened here. A failed ASSERT leaves only
        // this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        startHost();
        tcMenu = std::make_unique<host::TCursor>(*host);
        ASSERT_TRUE(tcMenu->open("MENU")) << host->errorMessage();
        libMenu = std::make_unique<host::Library>(*host);
        ASSERT_TRUE(libMenu->open("MENU")) << host->errorMessage();
    }
    // Builds with the fixture's own cursor, which is null until openMenu() has run. Tests that
    // need another table or a fresh view of "MENU" pass their own cursor to the other overload.
    bool lBuildMenu(const std::string& aUserSecurity) { return lBuildMenu(*tcMenu, aUserSecurity); }
    bool lBuildMenu(host::TCursor& cursor, const std::string& aUserSecurity)
    {
        // Even with a foreign cursor the call goes through the one library handle, so whatever the
        // library keeps from an earlier build is still there for the next.
        return libMenu->call(kBuildMenu, cursor, aUserSecurity);
    }
    std::vector<std::string> boxes() const { return describe(responder.boxes); }

    void TearDown() override
    {
        // Both objects were constructed on the host, so they are released before the base fixture
        // tears down what they rest on.
        libMenu.reset();
        tcMenu.reset();
        HostTest::TearDown();
    }

    std::unique_ptr<host::TCursor> tcMenu;
    std::unique_ptr<host::Library> libMenu;
};

// Takes the row by value and returns it, so a changed row can be written straight into an
// initializer list around item().
MenuRow withKeys(MenuRow r, std::string keys)
{
    r.keys = std::move(keys);
    return r;
}

// Sets the host constant, which the builder reads in place of the tag. The row keeps its tag, so a
// case can give both and show which one counts.
MenuRow withConstant(MenuRow r, std::string constant)
{
    r.constant = std::move(constant);
    return r;
}

// One popup "&P" attached to the bar, holding every one of `rows` as an item.
std::vector<MenuRow> inPopup(std::vector<MenuRow> rows)
{
    // Parent order 99 sorts the attaching row behind the items, which use parent order 1. The bar
    // takes a popup as it stands when this row is reached, so a lower number here would lose the
    // items.
    rows.push_back(row("Main", "&P", 99, 1));
    return rows;
}

// Items whose text is their security code, for the substring test.
std::vector<MenuRow> securityRows()
{
    // The tags run from 1 to 9 in the order of the codes, and the blank-coded "All" has 10, so an
    // id tells which code was shown. For the user string "ABC" the ids are 8001 to 8004, 8007,
    // 8009 and 8010: "AC" and "CA" are missing since neither occurs in "ABC" as one piece,
    // although all their letters do.
    std::vector<MenuRow> rows;
    int tag = 0;
    for (const std::string code : { "A", "B", "C", "AB", "AC", "CA", "ABC", "D", "ab" }) {
        ++tag;
        rows.push_back(item("&P", code, 1, tag, std::to_string(tag), code));
    }
    rows.push_back(item("&P", "All", 1, 10, "10"));
    return inPopup(rows);
}

// One table, the user string it is built for, and the exact bar and boxes expected. `name` becomes
// part of the test's name, so it must be unique within its list and made of letters, digits and
// underscores.
struct BuildCase {
    const char* name;
    std::vector<MenuRow> rows;
    std::string security;
    std::string bar;                 // shownMenu()
    std::vector<std::string> boxes;  // describe(responder.boxes)
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, the
// struct would be shown as raw bytes in failure messages and test lists.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the existing fixture through WithParamInterface, because TestWithParam
// would bring in a second ::testing::Test base.
class MenuBuilderCaseTest : public MenuBuilderTest, public ::testing::WithParamInterface<BuildCase> { };

TEST_P(MenuBuilderCaseTest, ShowsTheBarAndTheBoxes)
{
    const BuildCase& c = GetParam();
    work.writeMenu(c.rows);
    // The skip check takes the working folder with the case's table already in it, so it stands
    // after the write and before the host opens anything.
    MENUDESK_SKIP_IF_ONLY_SQLITE_HOLDS(work);
    ASSERT_NO_FATAL_FAILURE(openMenu());
    // True is expected even in the cases that list developer errors: a bad row costs one box and
    // is left out, and the rest of the table is still built.
    EXPECT_TRUE(lBuildMenu(c.security));
    EXPECT_EQ(shownMenu(), c.bar);
    EXPECT_EQ(boxes(), c.boxes);
}

// Each entry is name, rows, user string, bar, boxes. The rows are given as parent, text, parent
// order, item order and then the tag for item(), and the parent order decides what is complete
// when a popup gets attached. In "InitialStates", for example, "DG" gives 64 + 32 = 96, while "X"
// sets no bit and gives 0 rather than the 128 of a blank state. Boxes are compared in the order of
// the rows that raise them.
const std::vector<BuildCase> kBuildCases {
    { "EmptyTableShowsAnEmptyBar", {}, "ABC", "", {} },

    // A row is visible when its code occurs in the user's string, letter case ignored.
    { "SecurityIsASubstringTestForABC", securityRows(), "ABC",
      "&P[A#8001/128,B#8002/128,C#8003/128,AB#8004/128,ABC#8007/128,ab#8009/128,All#8010/128]", {} },
    { "SecurityIsASubstringTestForCA", securityRows(), "CA", "&P[A#8001/128,C#8003/128,CA#8006/128,All#8010/128]", {} },
    { "SecurityIgnoresTheCaseOfTheUserCodes", securityRows(), "abc",
      "&P[A#8001/128,B#8002/128,C#8003/128,AB#8004/128,ABC#8007/128,ab#8009/128,All#8010/128]", {} },
    { "NoCodesSeeOnlyTheBlankRows", securityRows(), "", "&P[All#8010/128]", {} },

    // A popup whose rows are all hidden never comes to be: its attaching row is an item.
    { "HiddenPopupUnderAPopupIsAPlainItem",
      { item("&Sub", "Secret", 1, 1, "5", "D"), item("&File", "&Sub", 2, 1, "7"), row("Main", "&File", 3, 1) },
      "ABC", "&File[&Sub#8007/128]", {} },
    { "HiddenPopupUnderMainDoesNotShow",
      { item("&Gone", "Secret", 1, 1, "5", "D"), item("&File", "Open", 2, 1, "1"), item("Main", "&Gone", 3, 1, "6"),
        row("Main", "&File", 3, 2) },
      "ABC", "&File[Open#8001/128]", {} },
    // ... and without a tag it is left out, with no box for a user who cannot mend it.
    { "HiddenPopupWithABlankTagIsLeftOut",
      { item("&Sub", "Secret", 1, 1, "5", "D"), row("&File", "&Sub", 2, 1), item("&File", "Open", 2, 2, "1"),
        row("Main", "&File", 3, 1) },
      "ABC", "&File[Open#8001/128]", {} },
    { "HiddenPopupWithABlankTagIsLeftOutUnderMain",
      { item("&Sub", "Secret", 1, 1, "5", "D"), item("&File", "Open", 2, 2, "1"), row("Main", "&Sub", 3, 1),
        row("Main", "&File", 3, 2) },
      "ABC", "&File[Open#8001/128]", {} },
    // A blank tag on a row that names no popup is still the developer's error.
    { "BlankTagOnAnItemIsADeveloperError",
      { item("&File", "Open", 2, 1, ""), item("&File", "Good", 2, 2, "2"), row("Main", "&File", 3, 1) }, "ABC",
      "&File[Good#8002/128]", { kDeveloperError } },

    // The bar carries popups only; "Main" is matched in any letter case.
    { "OnlyPopupsReachTheBar",
      { item("&File", "Open", 1, 1, "1"), item("Main", "Loose", 2, 1, "2"), row("Main", "Separator", 2, 2),
        row("Main", "Bar", 2, 3), row("Main", "Break", 2, 4), row("mAIN", "&File", 2, 5) },
      "ABC", "&File[Open#8001/128]", {} },
    { "SeparatorBarAndBreakInAnyCase",
      inPopup({ item("&P", "One", 1, 1, "1"), row("&P", "separator", 1, 2), row("&P", "BAR", 1, 3),
                row("&P", "Break", 1, 4), item("&P", "Two", 1, 5, "2") }),
      "ABC", "&P[One#8001/128,-,|,~,Two#8002/128]", {} },
    // Popup names compare exactly: "&file" is another popup, never attached.
    { "PopupNamesCompareExactly",
      { item("&File", "Open", 1, 1, "1"), item("&file", "Lost", 1, 2, "2"), row("Main", "&File", 2, 1) },
      "ABC", "&File[Open#8001/128]", {} },

    { "AcceleratorTextAfterATabAndFourSpaces",
      inPopup({ withKeys(item("&P", "&Cut", 1, 1, "1"), "Ctrl+X"), item("&P", "&Plain", 1, 2, "2") }), "ABC",
      "&P[&Cut\t    Ctrl+X#8001/128,&Plain#8002/128]", {} },

    // D 64, G 32, H 512, letter case ignored; blank is enabled (128); C and other
    // letters set nothing.
    { "InitialStates",
      inPopup({ item("&P", "DG", 1, 1, "1", {}, "DG"), item("&P", "H", 1, 2, "2", {}, "H"),
                item("&P", "Blank", 1, 3, "3"), item("&P", "X", 1, 4, "4", {}, "X"),
                item("&P", "C", 1, 5, "5", {}, "C"), item("&P", "dg", 1, 6, "6", {}, "dg") }),
      "ABC", "&P[DG#8001/96,H#8002/512,Blank#8003/128,X#8004/0,C#8005/0,dg#8006/96]", {} },

    { "TagLimitIs2000AndTheScanGoesOnAfterABadRow",
      inPopup({ item("&P", "Last", 1, 1, "2000"), item("&P", "Over", 1, 2, "2001"), item("&P", "After", 1, 3, "3") }),
      "ABC", "&P[Last#10000/128,After#8003/128]", { kDeveloperError + "2001" } },
    { "UnknownConstantShowsTheTag",
      inPopup({ withConstant(item("&P", "Bogus", 1, 1, "4"), "MenuEditCrop"),
                withConstant(item("&P", "Untagged", 1, 2, ""), "NoSuchThing"), item("&P", "After", 1, 3, "3") }),
      "ABC", "&P[After#8003/128]", { kDeveloperError + "4", kDeveloperError } },
    // Constants that are no host command: their ids would run an application row or
    // make a dead item.
    { "ConstantsThatAreNoCommands",
      inPopup({ withConstant(item("&P", "Max", 1, 1, "7"), "UserMenuMax"),
                withConstant(item("&P", "User", 1, 2, "8"), "UserMenu"),
                withConstant(item("&P", "Enabled", 1, 3, "9"), "MenuEnabled"),
                withConstant(item("&P", "Hilited", 1, 4, ""), "menuhilited"), item("&P", "After", 1, 5, "3") }),
      "ABC", "&P[After#8003/128]", { kDeveloperError + "7", kDeveloperError + "8", kDeveloperError + "9", kDeveloperError } },
    // A constant's row takes the constant's value; its tag is not read, bad or not.
    { "HostConstantsInAnyCase",
      inPopup({ withConstant(item("&P", "Cu&t", 1, 1, ""), "MenuEditCut"),
                withConstant(item("&P", "&Copy", 1, 2, "abc"), "menueditcopy"),
                withConstant(item("&P", "&Paste", 1, 3, "2001"), "MENUEDITPASTE") }),
      "ABC", "&P[Cu&t#102/128,&Copy#103/128,&Paste#104/128]", {} },
    // A hidden row is skipped before its tag is looked at.
    { "BadTagsOnApplicationItems",
      inPopup({ item("&P", "Zero", 1, 1, "0"), item("&P", "Negative", 1, 2, "-5"), item("&P", "Fraction", 1, 3, "12.5"),
                item("&P", "Word", 1, 4, "abc"), item("&P", "Blank", 1, 5, ""), item("&P", "Hidden", 1, 6, "abc", "D"),
                item("&P", "Good", 1, 7, "1") }),
      "ABC", "&P[Good#8001/128]",
      { kDeveloperError + "0", kDeveloperError + "-5", kDeveloperError + "12.5", kDeveloperError + "abc",
        kDeveloperError } },

    { "NestedPopups",
      { item("&Deeper", "Bottom", 1, 1, "3"), item("&More", "Inner", 2, 1, "2"), row("&More", "&Deeper", 2, 2),
        item("&File", "Outer", 3, 1, "1"), row("&File", "&More", 3, 2), row("Main", "&File", 4, 1),
        item("&Help", "About", 3, 5, "9"), row("Main", "&Help", 4, 2) },
      "ABC", "&File[Outer#8001/128,&More[Inner#8002/128,&Deeper[Bottom#8003/128]]],&Help[About#8009/128]", {} },
    // The bar holds the popup as it stood when its row was reached.
    { "RowsAfterTheAttachingRowDoNotShow",
      { item("&File", "Early", 1, 1, "1"), row("Main", "&File", 2, 1), item("&File", "Late", 3, 1, "2") },
      "ABC", "&File[Early#8001/128]", {} },
};

// The generator replaces the numeric suffix with the case's name, so a single case can be picked
// with a test filter.
INSTANTIATE_TEST_SUITE_P(Rows, MenuBuilderCaseTest, ::testing::ValuesIn(kBuildCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuBuilderTest, TableWithoutTheIndexIsRefused)
{
    // Only the index is left out, so the refusal cannot come from a missing field or a bad row. No
    // build came before, which is why the bar reads "(none)" and not "".
    work.writeMenu({ item("&File", "Open", 1, 1, "1"), row("Main", "&File", 2, 1) }, { .withIndex = false, .omitField = {}, .tableName = "MENU", .textField = {} });
    ASSERT_NO_FATAL_FAILURE(openMenu());
    EXPECT_FALSE(lBuildMenu("ABC"));
    EXPECT_EQ(boxes(), (std::vector<std::string> { "!Error: Unable to use MENU->Parent-Item-Order index." }));
    EXPECT_EQ(shownMenu(), "(none)");
}

TEST_F(MenuBuilderTest, RefusedTableLeavesTheCurrentBar)
{
    work.writeMenu({ item("&File", "Open", 1, 1, "1"), row("Main", "&File", 2, 1) });
    // The same rows in a table of another name that carries no index.
    work.sql("CREATE TABLE \"Plain\" AS SELECT * FROM \"MENU\"");
    // Both tables exist before the host starts. The fixture's cursor stays on the indexed "MENU",
    // and the copy gets a cursor of its own below.
    ASSERT_NO_FATAL_FAILURE(openMenu());
    // A good build first gives the refused one a bar that it could damage.
    ASSERT_TRUE(lBuildMenu("ABC"));
    ASSERT_EQ(shownMenu(), "&File[Open#8001/128]");

    host::TCursor tcPlain(*host);
    // The name is typed in lower case on purpose: the box below says "Plain", so the message
    // carries the table's own spelling and not the caller's.
    ASSERT_TRUE(tcPlain.open("plain")) << host->errorMessage();
    EXPECT_FALSE(lBuildMenu(tcPlain, "ABC"));
    EXPECT_EQ(boxes(), (std::vector<std::string> { "!Error: Unable to use Plain->Parent-Item-Order index." }));
    EXPECT_EQ(shownMenu(), "&File[Open#8001/128]");
}

// A table that lacks a field the builder reads is refused before anything is built.
class MenuBuilderFieldTest : public MenuBuilderTest, public ::testing::WithParamInterface<std::string> { };

// Runs once for each field name. The table is otherwise valid, so a single box naming just that
// field shows that the builder stops at the missing field and reports nothing more.
TEST_P(MenuBuilderFieldTest, MissingFieldIsOneErrorBox)
{
    work.writeMenu({ item("&File", "Open", 1, 1, "1"), row("Main", "&File", 2, 1) }, { .omitField = GetParam() });
    ASSERT_NO_FATAL_FAILURE(openMenu());
    EXPECT_FALSE(lBuildMenu("ABC"));
    EXPECT_EQ(boxes(), (std::vector<std::string> { "!Error: Table \"MENU\" has no field \"" + GetParam() + "\"." }));
    EXPECT_EQ(shownMenu(), "(none)");
}

INSTANTIATE_TEST_SUITE_P(Fields, MenuBuilderFieldTest,
                         ::testing::Values("Parent", "Item", "Host constant", "Initial state", "Accelerator keys",
                                           "Security", "Menu tag", "Exec", "Multi_Instance?", "Lib", "Param"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so other
                             // characters are dropped: "Multi_Instance?" becomes "MultiInstance".
                             // The cast to unsigned char is needed because isalnum is undefined
                             // for negative char values.
                             std::string name;
                             for (char c : info.param)
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// Numbers kept as text sort as text ("10" before "2"): such a table is refused.
class MenuBuilderTextNumberTest : public MenuBuilderTest, public ::testing::WithParamInterface<std::string> { };

// The field exists but is declared as text. The builder must refuse the table by the field's type,
// as the stored values here are ordinary numbers and would give no sign of trouble.
TEST_P(MenuBuilderTextNumberTest, NumberFieldOfTextIsOneErrorBox)
{
    work.writeMenu({ item("&File", "Open", 1, 1, "1"), row("Main", "&File", 2, 1) }, { .textField = GetParam() });
    ASSERT_NO_FATAL_FAILURE(openMenu());
    EXPECT_FALSE(lBuildMenu("ABC"));
    EXPECT_EQ(boxes(), (std::vector<std::string> { "!Error: Table \"MENU\": field \"" + GetParam()
                                                   + "\" is no number field; its numbers sort as text." }));
    EXPECT_EQ(shownMenu(), "(none)");
}

// The two order fields decide the sequence of the rows and the tag gives the id. These are the
// fields checked for being numbers, in contrast to the text fields of the list above.
INSTANTIATE_TEST_SUITE_P(Fields, MenuBuilderTextNumberTest, ::testing::Values("Parent order", "Item order", "Menu tag"),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param)
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// Popups each inside the next, `depth` levels, on the bar.
std::vector<MenuRow> chain(int depth)
{
    // Every popup is attached at a higher parent order than its own rows, so it is complete by
    // then. chain(3) gives P1 holding Leaf at order 0, P2 holding P1 at 1, P3 holding P2 at 2, and
    // Main holding P3 at 3: depth + 1 rows in all.
    std::vector<MenuRow> rows { item("P1", "Leaf", 0, 0, "1") };
    for (int i = 1; i < depth; ++i)
        rows.push_back(row("P" + std::to_string(i + 1), "P" + std::to_string(i), i, 0));
    rows.push_back(row("Main", "P" + std::to_string(depth), depth, 0));
    return rows;
}

// Popups A_i and B_i that each hold A_(i-1) and B_(i-1): 2^n entries from 4n rows.
std::vector<MenuRow> doubling(int levels)
{
    // The row count so far serves as item order, which keeps the rows of a popup in the order they
    // were added. Level 1 gives A1 holding A0 and B0 at orders 2 and 3, and B1 the same at 4 and
    // 5. Only the topmost A popup is put on the bar; the B popup of that level stays unattached.
    std::vector<MenuRow> rows { item("A0", "x", 0, 0, "1"), item("B0", "y", 0, 1, "2") };
    for (int i = 1; i <= levels; ++i)
        for (const char* p : { "A", "B" })
            for (const char* q : { "A", "B" })
                rows.push_back(row(p + std::to_string(i), q + std::to_string(i - 1), i, double(rows.size())));
    rows.push_back(row("Main", "A" + std::to_string(levels), levels + 1, 0));
    return rows;
}

TEST_F(MenuBuilderTest, PopUpsNestUpToTheLimit)
{
    // Exactly the limit must still build. The case one past it is the check's "PopupsNestTooDeep",
    // and "DeepChain" below goes far beyond.
    work.writeMenu(chain(menu::kMaxPopUpDepth));
    ASSERT_NO_FATAL_FAILURE(openMenu());
    EXPECT_TRUE(lBuildMenu("ABC"));
    EXPECT_EQ(boxes(), std::vector<std::string>());
    // Finding the innermost item is enough: it can be on the bar only if all levels around it are.
    EXPECT_NE(shownMenu().find("Leaf#8001"), std::string::npos);
}

// A table shape that passes a limit, with the part of the message that follows the table's name.
struct LimitCase {
    const char* name;
    std::vector<MenuRow> rows;
    std::string box;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class MenuBuilderLimitTest : public MenuBuilderTest, public ::testing::WithParamInterface<LimitCase> { };

// Builds a small good bar, swaps the table's rows for the oversized ones, and expects one box and
// the old bar untouched. The refusal must come early, since the full tree of the doubling case
// would hold more than 2^40 entries.
TEST_P(MenuBuilderLimitTest, TableBeyondALimitBuildsNothing)
{
    work.writeMenu({ item("&File", "Open", 1, 1, "1"), row("Main", "&File", 2, 1) });
    // Collects the rows as one SQL VALUES list. The names go in unescaped, so they must hold no
    // single quote, and an empty tag is written as NULL to leave the number field blank.
    std::string values;
    for (const MenuRow& r : GetParam().rows)
        values += std::string(values.empty() ? "" : ",") + "('" + r.parent + "','" + r.item + "',"
            + std::to_string(r.parentOrder) + "," + std::to_string(r.itemOrder) + "," + (r.tag.empty() ? "NULL" : r.tag) + ")";
    ASSERT_NO_FATAL_FAILURE(openMenu());
    ASSERT_TRUE(lBuildMenu("ABC"));
    // The table changes while the host runs; a cursor opened afterwards reads the new rows.
    work.sql("DELETE FROM \"MENU\"; INSERT INTO \"MENU\" (\"Parent\", \"Item\", \"Parent order\", \"Item order\", "
             "\"Menu tag\") VALUES " + values);
    // The fixture's cursor was opened on the old rows, so the oversized table needs a new one.
    host::TCursor tcHostile(*host);
    ASSERT_TRUE(tcHostile.open("MENU"));
    EXPECT_FALSE(lBuildMenu(tcHostile, "ABC"));
    // One box, although in the 2000-level chain a great many rows lie beyond the limit: the build
    // ends at the first one.
    EXPECT_EQ(boxes(), std::vector<std::string> { "!Error: Table \"MENU\": " + GetParam().box });
    EXPECT_EQ(shownMenu(), "&File[Open#8001/128]");
}

// The rows named in the boxes show where each limit strikes. A chain first breaks the depth limit
// when P33 takes in P32. Counting popups and items alike, A15 holds 3 * 2^15 - 2 = 98302 entries,
// so A16 still fits after taking in A15 and passes 100000 with B15.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MenuBuilderLimitTest,
    ::testing::Values(LimitCase { "DeepChain", chain(2000), "popups nest more than 32 levels deep (\"P32\" in \"P33\")." },
                      LimitCase { "Doubling", doubling(40),
                                  "a menu holds more than 100000 entries (\"B15\" in \"A16\")." }),
    [](const auto& info) { return std::string(info.param.name); });

// The choice is passed as a 16-bit id, and the callers spell out std::int16_t so that the argument
// has exactly the declared type.
constexpr host::Declared<void(std::int16_t)> kHandleMenu { "HandleMenu" };

TEST_F(MenuBuilderTest, AChoiceAfterAFailedBuildSaysTheTableCannotBeUsed)
{
    work.writeMenu({ item("&File", "Open", 1, 1, "1"), row("Main", "&File", 2, 1) });
    work.sql("CREATE TABLE \"Plain\" AS SELECT * FROM \"MENU\"");
    ASSERT_NO_FATAL_FAILURE(openMenu());
    ASSERT_TRUE(lBuildMenu("ABC"));
    host::TCursor tcPlain(*host);
    ASSERT_TRUE(tcPlain.open("Plain"));
    // The refused build leaves the old bar up, so a user could still choose 8001 from it. That is
    // the state the next call imitates.
    EXPECT_FALSE(lBuildMenu(tcPlain, "ABC"));
    libMenu->call(kHandleMenu, std::int16_t(8001));
    // The second box names "Plain", not "MENU": the handler answers from the table of the last
    // build attempted, even though the bar on screen came from the one before it.
    EXPECT_EQ(boxes(), (std::vector<std::string> {
                           "!Error: Unable to use Plain->Parent-Item-Order index.",
                           "!Menu Handler Error: The menu table cannot be used: Table \"Plain\" has no index "
                           "\"Parent-Item-Order\".\n Item: 8001" }));
}

TEST_F(MenuBuilderTest, ALookupThatTheTableLayerFailsCarriesItsMessage)
{
    // On the server, a locked table is ServerStoreTest.ReadThatWaitsGivesUpAfterTheConnectTimeout.
    if (backend() != Backend::SQLite)
        GTEST_SKIP() << "SQLite only: a file locked by another program";
    work.writeMenu({ item("&File", "Open", 1, 1, "1"), row("Main", "&File", 2, 1) });
    ASSERT_NO_FATAL_FAILURE(openMenu());
    ASSERT_TRUE(lBuildMenu("ABC"));
    // Another program holds the database locked.
    sqlite3* other = nullptr;
    // A second connection to the same file plays the other program. The exclusive transaction
    // begins only after the build, which needs to read the table.
    ASSERT_EQ(sqlite3_open(work.file("tables.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    libMenu->call(kHandleMenu, std::int16_t(8001));
    // The lock is released and the connection closed before the next ASSERT, which would leave the
    // test at once if it failed.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, "Menu Handler Error");
    EXPECT_NE(responder.boxes[0].text.find("locked"), std::string::npos) << responder.boxes[0].text;
    // A lookup that could not be made must not be reported as a row that does not exist, as that
    // would send the reader to look for a missing tag.
    EXPECT_EQ(responder.boxes[0].text.find("Cannot locate"), std::string::npos) << responder.boxes[0].text;
}

TEST_F(MenuBuilderTest, MissingFieldLeavesTheCurrentBar)
{
    work.writeMenu({ item("&File", "Open", 1, 1, "1"), row("Main", "&File", 2, 1) });
    ASSERT_NO_FATAL_FAILURE(openMenu());
    ASSERT_TRUE(lBuildMenu("ABC"));
    ASSERT_EQ(shownMenu(), "&File[Open#8001/128]");

    // The table loses a field while the host runs; a cursor opened afterwards sees that.
    tcMenu->close();
    work.sql("ALTER TABLE \"MENU\" DROP COLUMN \"Security\"");
    // The earlier cursor was opened while the field was still there, so only a new one can meet
    // the changed table.
    host::TCursor tcChanged(*host);
    ASSERT_TRUE(tcChanged.open("MENU")) << host->errorMessage();
    EXPECT_FALSE(lBuildMenu(tcChanged, "ABC"));
    EXPECT_EQ(boxes(), (std::vector<std::string> { "!Error: Table \"MENU\" has no field \"Security\"." }));
    // The field is missed before the old bar is touched, so the user keeps a working menu.
    EXPECT_EQ(shownMenu(), "&File[Open#8001/128]");
}

TEST_F(MenuBuilderTest, SecondBuildReplacesTheFirstBar)
{
    // The row that puts "&Only A" on the bar carries code "A" itself, and the two items of "&File"
    // carry different codes. The two builds therefore differ both in popups and in items.
    work.writeMenu({ item("&Only A", "A item", 1, 1, "1"), row("Main", "&Only A", 2, 1, "A"),
                     item("&File", "For A", 3, 1, "2", "A"), item("&File", "For C", 3, 2, "3", "C"),
                     row("Main", "&File", 4, 1) });
    ASSERT_NO_FATAL_FAILURE(openMenu());
    ASSERT_TRUE(lBuildMenu("A"));
    EXPECT_EQ(shownMenu(), "&Only A[A item#8001/128],&File[For A#8002/128]");
    ASSERT_TRUE(lBuildMenu("C"));
    // Nothing of the first build may stay behind: "&Only A" is gone, and "&File" holds only its
    // own row for "C" instead of both items.
    EXPECT_EQ(shownMenu(), "&File[For C#8003/128]");
    EXPECT_EQ(boxes(), std::vector<std::string>());
}

TEST_F(MenuBuilderTest, GetMenuTableFailsBeforeTheFirstBuild)
{
    work.writeMenu({ item("&File", "Open", 1, 1, "1"), row("Main", "&File", 2, 1) });
    ASSERT_NO_FATAL_FAILURE(openMenu());
    // The cursor is deliberately left unopened, since the library is expected to attach it to the
    // table.
    host::TCursor tcRead(*host);
    // Having "MENU" open in the fixture's cursor is not enough. The library learns its table from
    // lBuildMenu, which has not been called yet, so the call fails and leaves the caller's cursor
    // unassigned.
    EXPECT_FALSE(libMenu->call(kGetMenuTable, tcRead));
    EXPECT_FALSE(tcRead.isAssigned());
    EXPECT_EQ(boxes(), (std::vector<std::string> { "iSystem Error: Could not open menu table." }));
}

TEST_F(MenuBuilderTest, GetMenuTableAfterABuildReadsTheTable)
{
    MenuRow form = item("&File", "Form &A", 1, 2, "12");
    // The parameter does not appear on the bar, so reading it back proves that the cursor reaches
    // the table's rows.
    form.param = "FORMA|Form A";
    work.writeMenu({ item("&File", "Open", 1, 1, "1"), form, row("Main", "&File", 2, 1) });
    ASSERT_NO_FATAL_FAILURE(openMenu());
    ASSERT_TRUE(lBuildMenu("ABC"));

    // A cursor of another form, reaching the table through the library alone.
    host::TCursor tcRead(*host);
    ASSERT_TRUE(libMenu->call(kGetMenuTable, tcRead));
    EXPECT_EQ(tcRead.tableName(), "MENU");
    // The tag was written from the string "12" but is looked up as a number, as "Menu tag" is a
    // number field.
    ASSERT_TRUE(tcRead.locate("Menu tag", 12.0)) << host->errorMessage();
    EXPECT_EQ(tcRead["Param"], "FORMA|Form A");
    EXPECT_EQ(boxes(), std::vector<std::string>());
}

} // namespace
} // namespace test
