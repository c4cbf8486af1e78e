// The applications delivered as examples, as their users meet them: each role's menu
// through `menudesk menu`, and the lending desk's scripts on its own tables.
#include "TestSupport.h"

#include "Deliverables.h"
#include "FormWindow.h"
#include "HostPrivate.h"
#include "host/Form.h"
#include "host/Library.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

#include <algorithm>

namespace test {
namespace {

// A bar as popup[item#id,...], separators "-", bars "|", breaks "~", from the JSON
// document's "menu"; only the bar's popups named in `only` when it names any.
std::string compact(const QJsonArray& entries, const std::vector<std::string>& only = {})
{
    // Works down the menu by calling itself for a popup's entries, so nesting shows as brackets
    // within brackets: a popup holding nothing but a bar reads "&More[|]".
    std::string out;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        // Tested at the bar's level only. The inner call passes no names, so the entries of a
        // popup that was picked are compared in full.
        if (!only.empty() && std::find(only.begin(), only.end(), entry["text"].toString().toStdString()) == only.end())
            continue;
        // Placed after the filter, so that a popup left out leaves no stray comma.
        if (!out.empty())
            out += ",";
        const QString kind = entry["kind"].toString();
        if (kind == "popup")
            out += entry["text"].toString().toStdString() + "[" + compact(entry["entries"].toArray()) + "]";
        else if (kind == "item")
            out += entry["text"].toString().toStdString() + "#" + std::to_string(entry["id"].toInt());
        else
            out += kind == "bar" ? "|" : kind == "break" ? "~" : "-";
    }
    return out;
}

struct MenuCase {
    const char* folder;
    // Handed to --security as it is; the sample has a case with an empty one.
    const char* security;
    std::string menu;
    std::vector<std::string> only; // the bar's popups compared; all when empty
};

class ExampleMenuTest : public ::testing::TestWithParam<MenuCase> { };

TEST_P(ExampleMenuTest, EachCodeSeesItsOwnMenu)
{
    const MenuCase& c = GetParam();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the program run where there is no display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(MENUDESK_BINARY, { "menu", "--work", QString(MENUDESK_APPLICATIONS) + "/" + c.folder, "--security",
                                     c.security, "--json" });
    // Waits up to a minute, as the program is started anew for each case.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Output that is not JSON gives an empty object, and the check of "built" then fails; bad
    // output cannot pass as an empty menu.
    const QJsonObject doc = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    EXPECT_EQ(doc["built"], QJsonValue(true));
    // The delivered menu tables must build without a single remark, not merely build.
    EXPECT_EQ(doc["messages"].toArray().size(), 0);
    EXPECT_EQ(compact(doc["menu"].toArray(), c.only), c.menu);
}

// The parts end and begin so that a role's own item fits between them: with "&Due Today#8003," in
// the middle for A, and joined directly for B and C, where the separator follows Member Loans.
const std::string desk = "&Desk[&Book Lookup#8001,&Member Loans#8002,";
const std::string deskEnd = "-,&Close Form#8004,E&xit#8005],&Loans[&Lend or Return#8006,&Members#8007,Overdue &Grid#8008,Loan &Records#8009]";
const std::string windowAndHelp = ",&Window[&Tile#401,&Cascade#402],&Help[&About menudesk#501]";

// Each code has one thing the others lack: A the item Due Today, B the popup Reports, C the popup
// Admin. Stock Figures is in both popups under different ids, 8012 and 8023.
INSTANTIATE_TEST_SUITE_P(Lending, ExampleMenuTest, ::testing::Values(
    MenuCase { "examples/lending", "A", desk + "&Due Today#8003," + deskEnd + windowAndHelp },
    MenuCase { "examples/lending", "B", desk + deskEnd + ",&Reports[&Overdue Loans#8011,&Stock Figures#8012]" + windowAndHelp },
    MenuCase { "examples/lending", "C", desk + deskEnd
                   + ",&Admin[&Menu Table#8021,Close &All#8022,&Stock Figures#8023,-,S&peed Bar#301]" + windowAndHelp }));

// The sample's scripted rows are there for every code, beside each code's own.
const std::vector<std::string> formsAndTools { "F&orms", "&Tools" };
// The first three cases compare only the two popups that differ by code. The last names none, so
// the whole bar is compared, shortcuts included; the tab in an item's text parts its name from its
// shortcut.
INSTANTIATE_TEST_SUITE_P(Sample, ExampleMenuTest, ::testing::Values(
    MenuCase { "sample", "A", "F&orms[Form &A#8011,-,&More[|],~,&Scripted Form#8015],"
                              "&Tools[Method &A#8031,-,Method B, the &last tag#10000,&Scripted Library#8033]", formsAndTools },
    MenuCase { "sample", "B", "F&orms[Form &B#8012,-,&More[|],~,&Scripted Form#8015],"
                              "&Tools[Method &B#8032,-,Method B, the &last tag#10000,&Scripted Library#8033]", formsAndTools },
    MenuCase { "sample", "C", "F&orms[-,&More[|,Method &B again#8023],~,Form A (&disabled)#8013,&Scripted Form#8015],"
                              "&Tools[-,Method B, the &last tag#10000,&Scripted Library#8033]", formsAndTools },
    MenuCase { "sample", "", "&File[&Launcher#8001,&Close Form\t    Ctrl+F4#8002,-,|,E&xit#8005],&Edit[&Undo\t    Ctrl+Z#101,-,Cu&t\t    Ctrl+X#102,"
                             "&Copy\t    Ctrl+C#103,&Paste\t    Ctrl+V#104],F&orms[-,&More[|],~,&Scripted Form#8015],"
                             "&Tools[-,Method B, the &last tag#10000,&Scripted Library#8033],"
                             "&Window[&Tile#401,&Cascade#402,&Next\t    Ctrl+F6#403,-],&Help[&About menudesk#501]" }));

// The lending desk's forms and library (and the sample's scripts), on the assembled
// folders (the host opens their tables read-only).
class LendingTest : public HostTest {
protected:
    // Replaces the base SetUp without calling it: the host opens the delivered folder itself, not
    // a work folder filled by the test.
    void SetUp() override { start(MENUDESK_APPLICATIONS "/examples/lending"); }
    void start(const char* folder)
    {
        // The deliverables are registered and the responder set before a form opens. The responder
        // collects the message boxes, which the tests then read through boxes().
        host = std::make_unique<host::Host>(host::HostOptions { folder, false });
        registerDeliverables(*host);
        host->setDialogResponder(&responder);
    }
    host::FormWindow* open(const char* name)
    {
        // This handle ends with the function while the window stays open, so the tests go on with
        // the window returned. Events are processed first, to let the form finish opening.
        host::Form form(*host);
        EXPECT_TRUE(form.open(name)) << host->errorMessage();
        processEvents();
        return host->d().topForm();
    }
    void press(host::FormWindow* form, const char* button)
    {
        // The name must be that of a push button, as the cast gives null for anything else. Work
        // that the click puts in the event queue is done before press returns.
        qobject_cast<QPushButton*>(form->object(button))->click();
        processEvents();
    }
    void type(host::FormWindow* form, const char* field, const QString& text)
    {
        // The editor is a child of the named object. It is cleared first so that the text replaces
        // the old value, and the text is typed rather than set, so the field's own rules on keys
        // apply.
        host::FieldEdit* edit = form->object(field)->findChild<host::FieldEdit*>();
        edit->clear();
        edit->typeText(text);
    }
    std::vector<std::string> boxes() const { return describe(responder.boxes); }
};

TEST_F(LendingTest, TheDeskSignsInEachRole)
{
    host::FormWindow* desk = open("LAUNCHER");
    ASSERT_TRUE(desk);
    EXPECT_EQ(shownMenu().substr(0, 6), "&Desk[");
    // The x is dropped and the b becomes a capital, leaving "B", the code whose menu has the
    // Reports popup.
    type(desk, "fldRole", "xb");
    EXPECT_EQ(desk->objectValue("fldRole"), "B");
    press(desk, "btnSignIn");
    EXPECT_EQ(desk->objectValue("txtSignedIn"), "Signed in as Manager.");
    EXPECT_NE(shownMenu().find("&Reports[&Overdue Loans#8011"), std::string::npos) << shownMenu();
    // A choice in front of the desk goes through the script to HandleMenu.
    host->d().deliverMenuChoice(8012);
    processEvents();
    EXPECT_EQ(boxes(), std::vector<std::string> { "iStock Figures: 6 books, 4 on loan, 3 members." });
}

TEST_F(LendingTest, BookLookupFillsTheFieldsFromTheTables)
{
    host::FormWindow* book = open("BOOK");
    ASSERT_TRUE(book);
    struct Case {
        const char* number;
        std::string title, status;
    };
    // One form answers the three in turn, so a later answer has to replace the earlier one: book 1
    // must read "On the shelf." after book 3 has shown a loan.
    const Case cases[] { { "3", "Middlemarch", "On loan to Ada Brooks, due 2026-12-22." },
                         { "1", "The Wind in the Willows", "On the shelf." },
                         { "6", "Great Expectations", "On loan to Tom Okafor, due 2027-01-23." } };
    for (const Case& c : cases) {
        type(book, "fldBook", c.number);
        press(book, "btnFind");
        EXPECT_EQ(book->objectValue("txtTitle"), c.title);
        EXPECT_EQ(book->objectValue("txtStatus"), c.status);
    }
    // The field takes digits only, so the number looked up is 9. The single box expected also
    // shows that the three books found before raised none.
    type(book, "fldBook", "9x");
    EXPECT_EQ(book->objectValue("fldBook"), "9");
    press(book, "btnFind");
    EXPECT_EQ(boxes(), std::vector<std::string> { "!Book Lookup: No book has the number 9." });
}

TEST_F(LendingTest, MemberLoansListsThemInABox)
{
    host::FormWindow* member = open("MEMBER");
    ASSERT_TRUE(member);
    type(member, "fldMember", "101");
    press(member, "btnShow");
    // The box lists past loans as well as current ones, with the date of return or the date due.
    EXPECT_EQ(boxes(), std::vector<std::string> {
                           "iMember Loans: Ada Brooks:\nThe Wind in the Willows (returned 2026-11-20)\nMiddlemarch (due 2026-12-22)" });
}

// The same helpers on another folder; only the start differs.
class SampleScriptsTest : public LendingTest {
protected:
    void SetUp() override { start(MENUDESK_APPLICATIONS "/sample"); }
};

TEST_F(SampleScriptsTest, TheScriptedFormGreetsWithWhatTheLibraryCounts)
{
    host::FormWindow* form = open("MYFORM");
    ASSERT_TRUE(form);
    // The digit is refused but the blank before it stays in the field. The greeting reads "Ada."
    // without it, so the script trims the name.
    type(form, "fldName", "Ada 1");
    EXPECT_EQ(form->objectValue("fldName"), "Ada ");
    press(form, "btnGreet");
    EXPECT_EQ(form->objectValue("txtAnswer"), "Hello, Ada. The menu has 7 form rows.");
    host::Library myLib(*host);
    ASSERT_TRUE(myLib.open("MYLIB"));
    // Called once on a library opened just above, hence the "1 time(s)" in the box. Its count of 7
    // form rows agrees with the one in the form's greeting.
    myLib.execMethod("ShowSummary");
    EXPECT_EQ(boxes(), std::vector<std::string> { "iScripted Library: Open forms: Scripted Form\nThe menu table holds 7 "
                                                  "form rows and 11 method rows.\nThis method has run 1 time(s) since "
                                                  "MYLIB was opened." });
}

TEST_F(SampleScriptsTest, TheScriptedFormInFrontHandsMenuChoicesOn)
{
    ASSERT_TRUE(open("LAUNCHER"));
    ASSERT_TRUE(open("MYFORM"));
    // The scripted form was opened last and is in front, so the choice meets its script first.
    // Form A opening shows that the script passes on a choice it does not handle itself.
    host->d().deliverMenuChoice(8011);
    processEvents();
    // Titles run from the front window to the back one, the reverse of the order in which they
    // were opened.
    EXPECT_EQ(host->d().windowTitles(), (std::vector<std::string> { "Form A", "Scripted Form", "Launcher" }));
    EXPECT_TRUE(boxes().empty());
}

} // namespace
} // namespace test
