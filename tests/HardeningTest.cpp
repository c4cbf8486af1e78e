// What a careless or hostile user can throw at the host: keys with every modifier,
// names with a NUL, form and report files that are not files or never end, forms
// with too many objects.
#include "TestSupport.h"

#include "ApplicationFile.h"
#include "Desktop.h"
#include "FormFile.h"
#include "FormWindow.h"
#include "Windows.h"
#include "HostPrivate.h"
#include "host/Form.h"
#include "host/Library.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace test {
namespace {

using namespace std::string_literals;

// SetUp only copies files and leaves the host stopped, so a test can first write its own menu
// table, forms or reports. It then starts the host itself, through startLauncher() or startHost().
class HardeningTest : public HostTest {
protected:
    // The samples supply LAUNCHER, FORMA, AUXLIB and MENUITEMS. The NUL test needs the real ones
    // present: with no FORMA at all, "FORMA\0x" would be refused whether or not the host cuts
    // names at the NUL.
    void SetUp() override { work.copySampleFiles(); }

    // Returns void because gtest's ASSERT_ macros may only stand in a function that returns
    // nothing.
    void startLauncher()
    {
        MenuRow method = item("&Forms", "Method &A", 1, 1, "21");
        method.exec = "Method";
        method.lib = "AUXLIB";
        method.param = "DoMethodA";
        // A copy of the working row, so that apart from its text, order and tag only the NUL in
        // the parameter sets it apart. Tag 22 is the row that choice 8022 picks later.
        MenuRow nul = method;
        nul.item = "NUL method";
        nul.itemOrder = 2;
        nul.tag = "22";
        // The s suffix builds the string with its full length: nine letters, the NUL and an "x". A
        // plain literal turned into a std::string would end at the NUL and equal the valid name.
        nul.param = "DoMethodA\0x"s;
        work.writeMenu({ method, nul, row("Main", "&Forms", 9, 1) });
        startHost();
        host::Form launcher(*host);
        ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
        processEvents();
        // Each test starts from an empty field, whatever opening the form left in it.
        field()->clear();
    }
    // Looks the edit up afresh through the window entry titled "Launcher" (the title, not the file
    // name LAUNCHER). The launcher must be open, since no step of the chain is checked for null.
    host::FieldEdit* field() const
    {
        host::FormWindow* launcher = host->d().window(host->d().findWindow(host::WindowEntry::Kind::Form, "Launcher"))->form;
        return launcher->object("fldSecurity")->findChild<host::FieldEdit*>();
    }
    std::string text() const { return field()->text().toStdString(); }
    std::vector<std::string> boxes() const { return describe(responder.boxes); }
};

// Only what the launcher's keyChar lets through (A, B, C and blanks, upper-cased)
// may ever stand in the field; a character that went past it shows as itself.
TEST_F(HardeningTest, EveryKeyWithEveryModifierGoesThroughKeyChar)
{
    startLauncher();
    // A std::string and not a char array: a range loop over an array would also type the literal's
    // closing NUL.
    const std::string characters = "abcdxzABCDXZ0159 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    const Qt::KeyboardModifier modifiers[] = { Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier,
                                               Qt::KeypadModifier, Qt::GroupSwitchModifier };
    // Each bit of the counter holds one modifier of the array, so six bits give 64 sets.
    // Combination 5, binary 000101, holds Shift and Alt; combination 0 holds none.
    for (int combination = 0; combination < 64; ++combination) {
        Qt::KeyboardModifiers held;
        for (int i = 0; i < 6; ++i)
            if (combination & (1 << i))
                held |= modifiers[i];
        for (char c : characters) {
            // setText, unlike clear(), leaves nothing for Ctrl+Z to bring back.
            field()->setText({});
            QTest::keyClick(field(), c, held);
            const std::string got = text();
            // toupper is undefined for negative values, hence the cast to unsigned char.
            const char typed = char(std::toupper(static_cast<unsigned char>(c)));
            const bool allowed = typed == 'A' || typed == 'B' || typed == 'C' || typed == ' ';
            const std::string where = "'"s + c + "' with modifiers " + std::to_string(combination);
            // Holds for all 64 sets. A key held with Ctrl, Alt or Meta may act as a shortcut and
            // type nothing, so empty passes; "a" may otherwise give only "A", and "z" nothing.
            EXPECT_TRUE(got.empty() || (allowed && got == std::string(1, typed))) << where << ": " << got;
            // Without those three modifiers the result must be exact: "b" has to give "B", so a
            // field that swallowed every key would fail here.
            if (!(held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                EXPECT_EQ(got, allowed ? std::string(1, typed) : std::string()) << where;
            }
        }
    }
    // The case that was found: Alt+d no longer puts "d" in the field.
    field()->clear();
    QTest::keyClick(field(), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(text(), "");
}

TEST_F(HardeningTest, KeysThatMoveOrEditKeepWorking)
{
    startLauncher();
    QTest::keyClicks(field(), "abc");
    ASSERT_EQ(text(), "ABC");
    QTest::keyClick(field(), Qt::Key_Home);
    QTest::keyClick(field(), Qt::Key_Delete);
    EXPECT_EQ(text(), "BC");
    QTest::keyClick(field(), Qt::Key_End);
    QTest::keyClick(field(), Qt::Key_Backspace);
    EXPECT_EQ(text(), "B");
    // The cursor steps from behind the "B" to before it, so the next "c" gives "CB" and not "BC".
    QTest::keyClick(field(), Qt::Key_Left);
    QTest::keyClicks(field(), "c");
    EXPECT_EQ(text(), "CB");
    QTest::keyClick(field(), Qt::Key_Right);
    QTest::keyClicks(field(), "a");
    EXPECT_EQ(text(), "CBA");
    QTest::keyClick(field(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field()->selectedText().toStdString(), "CBA");
    // With all three letters selected, one Backspace removes them in a single edit, which the one
    // Ctrl+Z below brings back whole.
    QTest::keyClick(field(), Qt::Key_Backspace);
    EXPECT_EQ(text(), "");
    QTest::keyClick(field(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(), "CBA");
}

TEST_F(HardeningTest, InputMethodsDropsAndPastesAreTyped)
{
    startLauncher();
    QInputMethodEvent commit;
    // The text arrives as one commit with no key events, yet each character must meet the same
    // filter: "a" becomes "A", "1" is dropped, "b" becomes "B".
    commit.setCommitString("a1b");
    QApplication::sendEvent(field(), &commit);
    EXPECT_EQ(text(), "AB");

    // Drops are off, so Qt delivers none to the field.
    field()->clear();
    QMimeData data;
    data.setText("x;a");
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field(), &drop);
    EXPECT_EQ(text(), "");
    EXPECT_FALSE(field()->acceptDrops());

    field()->clear();
    QApplication::clipboard()->setText("b?c");
    // Shift+Insert pastes. Of "b?c" the question mark is dropped and the letters around it are
    // kept.
    QTest::keyClick(field(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(text(), "BC");
}

TEST_F(HardeningTest, NamesWithANulAreNotFound)
{
    startLauncher();
    host::Library aux(*host);
    ASSERT_TRUE(aux.open("AUXLIB"));
    // execMethod reports an unknown method by throwing, while the open calls below return false
    // and leave their code in the host. Without ADD_FAILURE a call that returned normally would
    // pass unnoticed.
    try {
        aux.execMethod("DoMethodA\0x"s);
        ADD_FAILURE() << "a method name with a NUL ran";
    } catch (const host::Failure& failure) {
        EXPECT_EQ(failure.code(), host::ErrorCode::MethodNotFound);
    }
    host::Library other(*host);
    EXPECT_FALSE(other.open("AUXLIB\0x"s));
    EXPECT_EQ(host->errorCode(), host::ErrorCode::LibraryNotRegistered);
    host::Form form(*host);
    EXPECT_FALSE(form.open("FORMA\0x"s));
    EXPECT_EQ(host->errorCode(), host::ErrorCode::FormFileNotFound);
    host::Report report(*host);
    EXPECT_FALSE(report.open("MENUITEMS\0x"s));
    EXPECT_EQ(host->errorCode(), host::ErrorCode::ReportFileNotFound);
    // The refusals above are silent. This also makes sure that the single box counted below comes
    // from the menu choice.
    EXPECT_TRUE(boxes().empty());

    // A menu row whose method name holds a NUL runs nothing.
    host->d().deliverMenuChoice(8022);
    processEvents();
    ASSERT_EQ(responder.boxes.size(), 1u);
    // The expected text needs the s suffix too, or the comparison would end at the method name and
    // miss the rest of the message.
    EXPECT_EQ(responder.boxes[0].text, "Unable to run DoMethodA\0x in AUXLIB.\n Item: 8022"s);
}

// A text object line of a form file.
std::string textObjects(int count)
{
    // The comma goes before each object but the first, so a count of 2 gives t0, one comma and t1,
    // and a count of 0 gives an empty list.
    std::string objects;
    for (int i = 0; i < count; ++i)
        objects += std::string(i ? "," : "") + R"({"type":"text","name":"t)" + std::to_string(i)
            + R"(","x":0,"y":0,"width":100,"height":100,"text":"x"})";
    return objects;
}

std::string formFile(const std::string& objects)
{
    // The objects are pasted in as they are, so the caller must pass them already separated by
    // commas.
    return R"({"title":"Big","code":"FORMA","page":{"width":1000,"height":1000,"objects":[)" + objects + "]}}";
}

std::string nestedBoxes(int depth)
{
    // Built from the inside out: each pass wraps what is there in one more box. Depth 2 gives b1
    // around b0 around the text, and depth 0 the bare text.
    std::string inner = R"({"type":"text","name":"t","x":0,"y":0,"width":1,"height":1,"text":"x"})";
    for (int i = 0; i < depth; ++i)
        inner = R"({"type":"box","name":"b)" + std::to_string(i) + R"(","x":0,"y":0,"width":1,"height":1,"objects":[)"
            + inner + "]}";
    return inner;
}

TEST_F(HardeningTest, FormsOpenUpToTheObjectLimitAndNoFurther)
{
    work.writeMenu({});
    // Each pair straddles a limit by one. For nesting, MaxFormNesting boxes around the text are
    // already refused and one fewer still opens.
    work.writeFile("ATLIMIT.form", formFile(textObjects(host::MaxFormObjects)));
    work.writeFile("OVER.form", formFile(textObjects(host::MaxFormObjects + 1)));
    work.writeFile("DEEP.form", formFile(nestedBoxes(host::MaxFormNesting - 1)));
    work.writeFile("DEEPER.form", formFile(nestedBoxes(host::MaxFormNesting)));
    startHost();
    // DEEPER must stay last: the check after the loop reads the error message that its failed open
    // left in the host.
    for (const char* name : { "OVER", "DEEPER" }) {
        host::Form form(*host);
        EXPECT_FALSE(form.open(name)) << name;
        EXPECT_EQ(host->errorCode(), host::ErrorCode::FormTooManyObjects) << name;
        EXPECT_NE(host->errorMessage().find(std::string(name) + ".form"), std::string::npos) << host->errorMessage();
    }
    EXPECT_NE(host->errorMessage().find("nests boxes more than 16 deep"), std::string::npos) << host->errorMessage();
    // Opened again because DEEPER's message has replaced the one about the object count.
    host::Form over(*host);
    over.open("OVER");
    EXPECT_NE(host->errorMessage().find("has more than 2000 objects"), std::string::npos) << host->errorMessage();
    EXPECT_TRUE(host->d().windowTitles().empty());

    for (const char* name : { "ATLIMIT", "DEEP" }) {
        host::Form form(*host);
        ASSERT_TRUE(form.open(name)) << host->errorMessage();
        processEvents();
        // Painting every object is what overflowed the stack before.
        EXPECT_FALSE(host->d().desktop().grab().isNull());
        form.close();
        processEvents();
    }
}

TEST_F(HardeningTest, OnlyRegularFilesWithinTheSizeLimitOpen)
{
    struct Case {
        std::string name;
        host::ErrorCode formCode, reportCode;
        std::string says;
    };
    work.writeMenu({});
    const std::string dir = work.path();
    // One byte over the limit: 4 * 1024 * 1024 + 1 = 4194305, the number the message must quote.
    const std::string huge(std::size_t(host::MaxApplicationFileBytes) + 1, ' ');
    for (const char* suffix : { ".form", ".report" }) {
        // The link leads to a device that never reports an end, so reading until the end of the
        // file would not finish.
        std::filesystem::create_symlink("/dev/zero", dir + "/ZERO" + suffix);
        std::filesystem::create_symlink("/dev/urandom", dir + "/RANDOM" + suffix);
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
        ASSERT_EQ(mkfifo((dir + "/FIFO" + suffix).c_str(), 0600), 0);
        std::filesystem::create_directory(dir + "/FOLDER" + suffix);
        work.writeFile("HUGE"s + suffix, huge);
    }
    // The links and the FIFO count as unreadable, but a folder counts as not found, so its message
    // starts differently.
    const std::vector<Case> cases {
        { "ZERO", host::ErrorCode::FormFileUnreadable, host::ErrorCode::ReportFileUnreadable, "it is not a regular file" },
        { "RANDOM", host::ErrorCode::FormFileUnreadable, host::ErrorCode::ReportFileUnreadable, "it is not a regular file" },
        { "FIFO", host::ErrorCode::FormFileUnreadable, host::ErrorCode::ReportFileUnreadable, "it is not a regular file" },
        { "FOLDER", host::ErrorCode::FormFileNotFound, host::ErrorCode::ReportFileNotFound, "No " },
        { "HUGE", host::ErrorCode::FormFileTooLarge, host::ErrorCode::ReportFileTooLarge,
          "is too large: 4194305 bytes, more than the 4 MiB a file may hold" },
    };
    startHost();
    for (const Case& c : cases) {
        host::Form form(*host);
        EXPECT_FALSE(form.open(c.name)) << c.name;
        EXPECT_EQ(host->errorCode(), c.formCode) << c.name;
        EXPECT_NE(host->errorMessage().find(c.says), std::string::npos) << host->errorMessage();
        host::Report report(*host);
        EXPECT_FALSE(report.open(c.name)) << c.name;
        EXPECT_EQ(host->errorCode(), c.reportCode) << c.name;
        EXPECT_NE(host->errorMessage().find(c.says), std::string::npos) << host->errorMessage();
    }
    EXPECT_TRUE(host->d().windowTitles().empty());
    // The desktop's File menu lists the regular files (the huge ones too), nothing else.
    for (const char* suffix : { "form", "report" }) {
        const QStringList listed = host::applicationFileNames(work.qpath(), suffix);
        EXPECT_TRUE(listed.contains("HUGE")) << suffix;
        // Comparing with a std::string compares the characters; two plain literals would compare
        // addresses.
        EXPECT_TRUE(listed.contains(suffix == "form"s ? "LAUNCHER" : "MENUITEMS")) << suffix;
        for (const char* name : { "ZERO", "RANDOM", "FIFO", "FOLDER" })
            EXPECT_FALSE(listed.contains(name)) << name << "." << suffix;
    }
}

struct Startup {
    const char* name;
    std::function<void(WorkDir&)> prepare;
    QString form;
    std::string stdoutHas, stderrHas;
};

// A scripted run that could not start says why on standard error and exits with 1;
// the boxes stay as they are.
TEST(ScriptedStartup, FailuresExitWithOneAndTheReason)
{
    // The first three cases share this box on standard output and are told apart only by the
    // reason on standard error: 103, 101 and 110.
    const std::string launcherBox = R"({"box":"stop","caption":"System Error","text":"Cannot open menu table. Hit OK to close window."})";
    const std::vector<Startup> cases {
        { "no menu table", [](WorkDir& w) { w.writeMenu({}, MenuTableOptions { true, {}, "OTHER" }); }, "LAUNCHER", launcherBox,
          "menudesk: the form LAUNCHER closed while opening: error 103: No table \"MENU\"" },
        { "no database", [](WorkDir&) { }, "LAUNCHER", launcherBox,
          "menudesk: the database cannot be read: error 101: No database" },
        { "database is a folder", [](WorkDir& w) { QDir(w.qpath()).mkdir("tables.db"); }, "LAUNCHER", launcherBox,
          "error 110: The database " },
        { "no such form", [](WorkDir& w) { w.writeMenu({}); }, "NOSUCH", R"({"box":"stop","caption":"Error","text":"No form file)",
          "menudesk: the form NOSUCH cannot open: error 201: No form file \"NOSUCH\"" },
    };
    for (const Startup& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a table or a tables.db folder made for one cannot reach
        // the next.
        WorkDir work;
        work.copySampleFiles();
        c.prepare(work);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run where there is no display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        run.setProcessEnvironment(env);
        run.start(MENUDESK_BINARY, { "--work", work.qpath(), c.form, "--screenshot", work.qpath() + "/shot.png" });
        // A run that hangs fails after 30 seconds, and the ASSERT stops there because the exit
        // code means nothing before the process ends.
        ASSERT_TRUE(run.waitForFinished(30000));
        const std::string out = run.readAllStandardOutput().toStdString();
        const std::string err = run.readAllStandardError().toStdString();
        EXPECT_EQ(run.exitCode(), 1) << err;
        EXPECT_NE(out.find(c.stdoutHas), std::string::npos) << out;
        EXPECT_NE(err.find(c.stderrHas), std::string::npos) << err;
    }
}

} // namespace
} // namespace test
