// Libraries and form code in scripts, end to end through the real host: the fixture
// folder tests/fixtures/scripts beside a small menu table.
#include "TestSupport.h"

#include "Deliverables.h"
#include "FormWindow.h"
#include "Windows.h"
#include "HostPrivate.h"
#include "host/Form.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

#include <chrono>
#include <thread>

namespace test {
namespace {

// The tag decides the menu id the tests use: tag "21" becomes choice 8021. For a method row, lib
// names the library and param the method to run in it.
MenuRow methodRow(std::string text, double order, std::string tag, std::string lib, std::string method)
{
    MenuRow r = item("&Tools", std::move(text), 1, order, std::move(tag));
    r.exec = "Method";
    r.lib = std::move(lib);
    r.param = std::move(method);
    return r;
}

// The spec holds the form's file and its window title around a bar: "BADCODE|Bad" opens BADCODE
// under the title "Bad", and both parts turn up in the loader's error text.
MenuRow formRow(std::string text, double order, std::string tag, std::string formSpec)
{
    MenuRow r = item("&Tools", std::move(text), 1, order, std::move(tag));
    r.exec = "Form";
    r.param = std::move(formSpec);
    return r;
}

class ScriptTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // A skip or failure in the base SetUp returns from that function alone, so without this
        // check the setup would go on after a skip.
        if (IsSkipped())
            return;
        work.copySampleFiles();
        const QDir fixtures(MENUDESK_SCRIPT_FIXTURES);
        // QFile::copy does not overwrite, so a fixture named like a sample file already copied
        // fails the setup here.
        for (const QString& name : fixtures.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(fixtures.filePath(name), work.qpath() + "/" + name));
        // Tags 11 and 21 to 27 give the ids 8011 and 8021 to 8027 that the cases below choose by
        // number. The last row hangs "&Tools" on the bar; the others are its items.
        work.writeMenu({
            formRow("Form &A", 1, "11", "FORMA|Form A"),
            methodRow("&Bump", 2, "21", "COUNTER", "Bump"),
            methodRow("&Fails", 3, "22", "COUNTER", "fails"),
            methodRow("&Syntax", 4, "23", "SYNTAX", "fine"),
            methodRow("&No function", 5, "24", "COUNTER", "nothing"),
            formRow("&Panel", 6, "25", "PANEL|Panel"),
            formRow("&Bad code", 7, "26", "BADCODE|Bad"),
            formRow("&Top fails", 8, "27", "TOPCODE|Top"),
            row("Main", "&Tools", 9, 1),
        });
        host::HostOptions options;
        options.workDir = work.path();
        // Short, so that the endless loops end quickly.
        options.scriptTimeLimitMs = 300;
        host = std::make_unique<host::Host>(options);
        // Gives the host its compiled libraries and forms before a test opens one by name.
        registerDeliverables(*host);
        host->setDialogResponder(&responder);
    }
    // The handler's way in: a menu choice delivered by the command handler.
    void handle(int id)
    {
        // A failed ASSERT here leaves this helper but not the calling test, which then goes on to
        // compare its boxes. The menu is built anew for each choice, before the id is handed over.
        host::Library menu(*host);
        ASSERT_TRUE(menu.open("MENU"));
        host::TCursor tc(*host);
        ASSERT_TRUE(tc.open("MENU"));
        ASSERT_TRUE(menu.call(host::Declared<bool(host::TCursor&, const std::string&)> { "lBuildMenu" }, tc, std::string("ABC")));
        menu.call(host::Declared<void(std::int16_t)> { "HandleMenu" }, std::int16_t(id));
        processEvents();
    }
    // Each box becomes one string: a mark for its kind (i, ! or ?), the caption, a colon and the
    // text. The list grows until a test clears it, so loops over cases clear it first.
    std::vector<std::string> boxes() const { return describe(responder.boxes); }
    std::string path(const std::string& file) const { return work.file(file); }
    // Looks the window up by its present title, so a form renamed with setTitle is found under the
    // new name. Gives null when there is no such window, which click() turns into a test failure.
    host::FormWindow* form(const std::string& title) const
    {
        const host::WindowEntry* w = host->d().window(host->d().findWindow(host::WindowEntry::Kind::Form, title));
        return w ? w->form : nullptr;
    }
    // The handler runs inside b->click(); the events it queued are handled before this returns, so
    // a test can look at fields and boxes straight after.
    void click(host::FormWindow* window, const char* button)
    {
        ASSERT_TRUE(window);
        auto* b = qobject_cast<QPushButton*>(window->object(button));
        ASSERT_TRUE(b) << button;
        b->click();
        processEvents();
    }
};

// Opening a compiled form and a compiled library must leave the engine off; COUNTER, a script from
// the folder, is what starts it.
TEST_F(ScriptTest, TheEngineStartsWithTheFirstScriptOnly)
{
    host::Form launcher(*host);
    ASSERT_TRUE(launcher.open("LAUNCHER"));
    host::Library aux(*host);
    ASSERT_TRUE(aux.open("AUXLIB"));
    EXPECT_FALSE(host->d().scriptsStarted());
    host::Library counter(*host);
    ASSERT_TRUE(counter.open("COUNTER"));
    EXPECT_TRUE(host->d().scriptsStarted());
}

TEST_F(ScriptTest, NamesResolveToCompiledCodeFirstThenToTheFolderScript)
{
    host::Library aux(*host);
    ASSERT_TRUE(aux.open("AUXLIB"));
    aux.execMethod("DoMethodA");
    EXPECT_EQ(boxes(), std::vector<std::string> { "iA: You've executed Method A in the Auxilary Library." });

    struct Case {
        std::string name;
        bool opens;
    };
    // Letter case and a ".js" ending do not matter, but a path is refused. The length 9 keeps the
    // NUL and the x in the name: without it the string would end at "COUNTER", which does open.
    const Case cases[] { { "counter", true }, { "Counter.js", true }, { "../scripts/COUNTER", false },
                         { std::string("COUNTER\0x", 9), false }, { "NOSUCH", false } };
    for (const Case& c : cases) {
        host::Library lib(*host);
        EXPECT_EQ(lib.open(c.name), c.opens) << c.name;
        if (!c.opens) {
            // A path, an embedded NUL and an unknown name are all refused with the same code.
            EXPECT_EQ(host->errorCode(), host::ErrorCode::LibraryNotRegistered) << c.name;
        }
    }
}

TEST_F(ScriptTest, ScriptsReachTheHostsObjectsAndNothingElse)
{
    host::Library sandbox(*host);
    ASSERT_TRUE(sandbox.open("SANDBOX"));
    sandbox.execMethod("reach");
    // The script reports ten values in a fixed order: eight must be undefined and the last two
    // functions. Something newly exposed to scripts shows up by its position.
    EXPECT_EQ(boxes(), std::vector<std::string> { "iReach: undefined,undefined,undefined,undefined,undefined,"
                                                  "undefined,undefined,undefined,function,function" });
}

TEST_F(ScriptTest, ScriptsOpenFindAndCloseWindowsAndShowAMenu)
{
    host::Library sandbox(*host);
    ASSERT_TRUE(sandbox.open("SANDBOX"));
    sandbox.execMethod("windows");
    processEvents();
    EXPECT_EQ(boxes(), std::vector<std::string> { "iWindows: true,false,false,205" });
    EXPECT_TRUE(host->d().windowTitles().empty());
    // Items read as text#id/number inside the brackets of their menu, and a lone "-" is an entry
    // without an id.
    EXPECT_EQ(shownMenu(), "&Mine[&One#8001/128,-,&Cut#102/32]");
}

TEST_F(ScriptTest, LibraryVariablesAreSharedWhileAHandleIsOpen)
{
    // Both spellings name one library with one set of variables, so the second handle counts on to
    // 2. Once both are closed the variables are gone, and a new handle starts at 1 again.
    host::Library first(*host), second(*host);
    ASSERT_TRUE(first.open("COUNTER"));
    ASSERT_TRUE(second.open("counter"));
    first.execMethod("Bump");
    second.execMethod("bump");
    first.close();
    second.close();
    host::Library again(*host);
    ASSERT_TRUE(again.open("COUNTER"));
    again.execMethod("Bump");
    EXPECT_EQ(boxes(), (std::vector<std::string> { "iCounter: Count is 1", "iCounter: Count is 2", "iCounter: Count is 1" }));
    // Compiled callers reach script functions as parameterless methods.
    EXPECT_THROW(again.call(host::Declared<double()> { "total" }), host::Failure);
    // This code tells a refused signature from a script that ran and threw, which gives
    // ScriptFailed.
    EXPECT_EQ(host->errorCode(), host::ErrorCode::MethodSignatureMismatch);
}

TEST_F(ScriptTest, TwoScriptedFormsShareTheLibraryVariables)
{
    host::Form one(*host), two(*host);
    ASSERT_TRUE(one.open("PANEL")) << host->errorMessage();
    // The second form opens under the title "Panel" too; renaming the first lets form() tell them
    // apart.
    ASSERT_TRUE(one.setTitle("One"));
    click(form("One"), "btnAdd");
    click(form("One"), "btnAdd");
    ASSERT_TRUE(two.open("PANEL"));
    EXPECT_EQ(form("Panel")->objectValue("fldCount"), "2");
    click(form("Panel"), "btnAdd");
    EXPECT_EQ(form("Panel")->objectValue("fldCount"), "3");
    // The count is shared but the display is not: two clicks in One make 2, the second form opens
    // showing 2 and its click makes 3, while One still shows what its own last click wrote.
    EXPECT_EQ(form("One")->objectValue("fldCount"), "2");
    // front() is evaluated only when the expectation fails, and then there is a box to show.
    EXPECT_TRUE(boxes().empty()) << boxes().front();
}

TEST_F(ScriptTest, AKeyCharHandlerFiltersTyping)
{
    host::Form panel(*host);
    ASSERT_TRUE(panel.open("PANEL"));
    host::FieldEdit* edit = form("Panel")->object("fldCount")->findChild<host::FieldEdit*>();
    edit->clear();
    // The handler sees each key by itself: 4 and 2 pass, 0 and x are dropped.
    edit->typeText("40x2");
    EXPECT_EQ(edit->text().toStdString(), "42");
    EXPECT_TRUE(boxes().empty()) << boxes().front();
}

// Each failing handler shows one box and leaves the form usable.
TEST_F(ScriptTest, AFailingHandlerShowsOneErrorBoxAndTheFormStaysUsable)
{
    const std::string panel = path("PANEL.js");
    const std::string counter = path("COUNTER.js");
    struct Case {
        const char* button;
        std::string box;
    };
    // The line numbers are those of the fixture scripts, so a line added above a handler in
    // PANEL.js or COUNTER.js changes the expected text. An error thrown in the library names the
    // library's file, not the form's, and a thrown plain string has no line to report.
    const Case cases[] {
        { "btnFail", "!Error: " + panel + ", line 7: TypeError: Cannot read property 'x' of null" },
        { "btnLoop", "!Error: Script " + panel + " ran longer than 300 ms and was stopped." },
        { "btnMissing", "!Error: " + panel + ", line 9: Error: Library \"COUNTER\" has no method \"nothing\"." },
        { "btnWrong", "!Error: " + panel + ", line 10: TypeError: host.msgStop(caption, text): 1 argument given" },
        { "btnThrows", "!Error: " + counter + ", line 6: Error: counting failed" },
        { "btnPlain", "!Error: " + panel + ": uncaught exception: just text" },
    };
    host::Form opened(*host);
    ASSERT_TRUE(opened.open("PANEL"));
    for (const Case& c : cases) {
        responder.boxes.clear();
        click(form("Panel"), c.button);
        EXPECT_EQ(boxes(), std::vector<std::string> { c.box }) << c.button;
        // A working click after each failure: it must add no box, hence still exactly one.
        click(form("Panel"), "btnAdd");
        EXPECT_EQ(boxes().size(), 1u) << c.button;
    }
    // One successful click for each case, so six cases leave the field at 6.
    EXPECT_EQ(form("Panel")->objectValue("fldCount"), std::to_string(std::size(cases)));
}

TEST_F(ScriptTest, MethodRowsRunScriptMethodsAndReportTheirFailures)
{
    const std::string counter = path("COUNTER.js");
    struct Case {
        int id;
        std::vector<std::string> boxes;
    };
    // A method that throws and one that does not exist give the same single box, without the
    // script's own message. A library that does not parse gives two: first the syntax error, then
    // the handler's.
    const Case cases[] {
        { 8021, { "iCounter: Count is 1" } },
        { 8022, { "!Menu Handler Error: Unable to run fails in COUNTER.\n Item: 8022" } },
        { 8023,
          { "!Error: " + path("SYNTAX.js") + ", line 3: SyntaxError: Expected token `identifier'",
            "!Menu Handler Error: Unable to open library:  SYNTAX\n Item: 8023" } },
        { 8024, { "!Menu Handler Error: Unable to run nothing in COUNTER.\n Item: 8024" } },
    };
    for (const Case& c : cases) {
        responder.boxes.clear();
        handle(c.id);
        EXPECT_EQ(boxes(), c.boxes) << c.id;
    }
}

TEST_F(ScriptTest, AFormWhoseScriptDoesNotLoadDoesNotOpenAndTheLoaderSaysWhy)
{
    struct Case {
        int id;
        std::string box;
    };
    // Unlike a library row, a form row folds the script's error into the loader's one box, behind
    // the host error number. The first script does not parse; the second parses but throws while
    // its top level runs.
    const Case cases[] {
        { 8026, "!Menu Handler Error: Cannot open: \"Bad\"\nFile: BADCODE.\nHost error:  311->" + path("SYNTAX.js")
                    + ", line 3: SyntaxError: Expected token `identifier'\n Item: 8026" },
        { 8027, "!Menu Handler Error: Cannot open: \"Top\"\nFile: TOPCODE.\nHost error:  311->" + path("TOPFAIL.js")
                    + ", line 2: TypeError: Cannot read property 'rows' of null\n Item: 8027" },
    };
    for (const Case& c : cases) {
        responder.boxes.clear();
        handle(c.id);
        EXPECT_EQ(boxes(), std::vector<std::string> { c.box }) << c.id;
    }
    // Neither failed form may leave a window behind.
    EXPECT_TRUE(host->d().windowTitles().empty());
}

TEST_F(ScriptTest, AScriptBuildsTheMenuAndCarriesOutAChoice)
{
    host::Library counter(*host);
    ASSERT_TRUE(counter.open("COUNTER"));
    counter.execMethod("buildAndChoose");
    processEvents();
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    // The ids are 8000 plus the row's tag, so tag 11 gives 8011; the items follow the order
    // column.
    EXPECT_EQ(shownMenu(), "&Tools[Form &A#8011/128,&Bump#8021/128,&Fails#8022/128,&Syntax#8023/128,"
                           "&No function#8024/128,&Panel#8025/128,&Bad code#8026/128,&Top fails#8027/128]");
    EXPECT_EQ(host->d().windowTitles(), std::vector<std::string> { "Form A" });
}

TEST_F(ScriptTest, WrongArgumentsToACompiledMethodAreATypeError)
{
    host::Library counter(*host);
    ASSERT_TRUE(counter.open("COUNTER"));
    EXPECT_THROW(counter.execMethod("wrongArguments"), host::Failure);
    EXPECT_EQ(host->errorCode(), host::ErrorCode::ScriptFailed);
    // The caller caught the failure: the box is its to show.
    EXPECT_TRUE(boxes().empty());
    // The host counts the arguments against the compiled declaration, here a cursor and a string
    // as handle() passes them, and blames the script line that made the call.
    EXPECT_EQ(host->errorMessage(), path("COUNTER.js") + ", line 19: TypeError: Method \"lBuildMenu\" of library \"MENU\" "
                                                         "takes 2 arguments, 1 given");
}

TEST_F(ScriptTest, AnEndlessLibraryMethodIsStopped)
{
    host::Library counter(*host);
    ASSERT_TRUE(counter.open("COUNTER"));
    EXPECT_THROW(counter.execMethod("spins"), host::Failure);
    // The 300 is the limit set in SetUp; changing it there changes this text and the one for
    // btnLoop.
    EXPECT_EQ(host->errorMessage(), "Script " + path("COUNTER.js") + " ran longer than 300 ms and was stopped.");
    // The engine runs again after a stop.
    counter.execMethod("Bump");
    EXPECT_EQ(boxes(), (std::vector<std::string> { "iCounter: Count is 1" }));
}

// Answers after longer than the scripts' time limit, as a user reading the box would.
class SlowResponder : public RecordingResponder {
public:
    std::string answer(const host::Box& box) override
    {
        // One wait of 450 ms is already past the limit of 300, so a single box counted as running
        // time would stop the script.
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        return RecordingResponder::answer(box);
    }
};

TEST_F(ScriptTest, TimeWithABoxUpDoesNotCountAgainstTheLimit)
{
    SlowResponder slow;
    slow.answers = { "Yes" };
    host->setDialogResponder(&slow);
    host::Library counter(*host);
    ASSERT_TRUE(counter.open("COUNTER"));
    counter.execMethod("askFirst");
    EXPECT_EQ(describe(slow.boxes), (std::vector<std::string> { "?Counter: Count?", "iCounter: Count is 1" }));
    slow.boxes.clear();
    slow.answers = { "Yes" };
    counter.execMethod("askInside");
    // The count goes on from askFirst's 1 because the handle is still open: after the question the
    // script counts twice, to 2 and 3.
    EXPECT_EQ(describe(slow.boxes),
              (std::vector<std::string> { "?Counter: Count?", "iCounter: Count is 2", "iCounter: Count is 3" }));
}

} // namespace
} // namespace test
