// The desktop end to end, offscreen: the launcher, menu choices carried out by the
// command handler and the form loader, the sample forms in front.
#include "TestSupport.h"

#include "Desktop.h"
#include "FormWindow.h"
#include "Windows.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace test {
namespace {

// Runs the application from the menu table to the windows and message boxes it produces. The row
// builders make a menu, startLauncher() writes it and opens the launcher, and choose() hands a
// menu id to the host. The outcome is read from the window titles, topmost first, and from the
// boxes that the responder recorded. An application item's id is 8000 plus its row's tag, so tag
// 11 is chosen as 8011; host commands have ids of their own, such as 301. The last test does the
// same through the real program in a process of its own.
MenuRow formRow(std::string text, double order, std::string tag, std::string formSpec, std::string multi = {},
                std::string security = {})
{
    MenuRow r = item("&Forms", std::move(text), 1, order, std::move(tag), std::move(security));
    r.exec = "Form";
    r.param = std::move(formSpec);
    r.multi = std::move(multi);
    return r;
}

// The library goes into lib and the method's name into param, the field that holds the form
// specification in a form row. An empty security leaves the item visible for any code string.
MenuRow methodRow(std::string text, double order, std::string tag, std::string lib, std::string method,
                  std::string security = {})
{
    MenuRow r = item("&Forms", std::move(text), 1, order, std::move(tag), std::move(security));
    r.exec = "Method";
    r.lib = std::move(lib);
    r.param = std::move(method);
    return r;
}

// The row has no tag and no exec: the constant names the host command that the item stands for.
MenuRow commandRow(std::string text, double order, std::string constant)
{
    MenuRow r = item("&Forms", std::move(text), 1, order, {});
    r.constant = std::move(constant);
    return r;
}

// A small application: forms once and many times, methods that run and fail, and
// rows the loader refuses.
std::vector<MenuRow> applicationRows()
{
    // The tags are chosen for their ids: 2000 gives 10000, the highest one in use. The last row
    // hangs the popup &Forms on the bar, and without it none of the items above would be shown.
    return {
        formRow("Form &A", 1, "11", "FORMA|Form A"),
        formRow("Form &B", 2, "12", "FORMB|Form B", "Y"),
        formRow("No bar", 3, "13", "FORMA"),
        formRow("No file", 4, "14", "NOFORM|Nothing"),
        methodRow("Method &A", 5, "21", "AUXLIB", "DoMethodA"),
        methodRow("No library", 6, "22", "NOLIB", "DoMethodA"),
        methodRow("No method", 7, "23", "AUXLIB", "NoSuchMethod"),
        methodRow("Only B", 8, "24", "AUXLIB", "DoMethodB", "B"),
        methodRow("Last tag", 9, "2000", "AUXLIB", "DoMethodB"),
        [] { MenuRow r = methodRow("Lower-case exec", 10, "25", "AUXLIB", "DoMethodA"); r.exec = "method"; return r; }(),
        [] { MenuRow r = methodRow("Blank exec", 11, "26", "AUXLIB", "DoMethodA"); r.exec = ""; return r; }(),
        commandRow("Speed bar", 12, "MenuViewSpeedBar"),
        row("Main", "&Forms", 9, 1),
    };
}

class DesktopTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        work.copySampleFiles();
    }

    // The rows must be in the table before the launcher opens, because it builds the bar from
    // them. The local Form is just a handle: the window stays open after it is gone.
    void startLauncher(const std::vector<MenuRow>& rows = applicationRows())
    {
        work.writeMenu(rows);
        startHost();
        host::Form launcher(*host);
        ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
        processEvents();
    }
    // The id goes straight to the host without passing a menu action, so a test can also send ids
    // that no item on the bar carries.
    void choose(int id)
    {
        host->d().deliverMenuChoice(std::int16_t(id));
        processEvents();
    }
    std::vector<std::string> windows() const { return host->d().windowTitles(); }
    std::vector<std::string> boxes() const { return describe(responder.boxes); }
    // The launcher is looked up by title, so this works with another form in front. It must be
    // open, for the result of the lookup is used unchecked.
    host::FieldEdit* securityField() const
    {
        host::FormWindow* launcher = host->d().window(host->d().findWindow(host::WindowEntry::Kind::Form, "Launcher"))->form;
        return launcher->object("fldSecurity")->findChild<host::FieldEdit*>();
    }
    // The form with that title must be open. The result is null if the named object is not a push
    // button.
    QPushButton* button(const std::string& title, const char* name) const
    {
        const std::uint64_t id = host->d().findWindow(host::WindowEntry::Kind::Form, title);
        return qobject_cast<QPushButton*>(host->d().window(id)->form->object(name));
    }
};

TEST_F(DesktopTest, LauncherBuildsTheMenuForABCAndShowsItsCode)
{
    startLauncher({ formRow("Form &A", 1, "11", "FORMA|Form A", {}, "A"), formRow("Hidden", 2, "12", "FORMA|X", {}, "D"),
                    row("Main", "&Forms", 9, 1) });
    EXPECT_EQ(windows(), std::vector<std::string> { "Launcher" });
    // The launcher starts with the code ABC. That contains A but not D, so the second row is left
    // out.
    EXPECT_EQ(shownMenu(), "&Forms[Form &A#8011/128]");
    EXPECT_EQ(securityField()->text().toStdString(), "ABC");
    EXPECT_TRUE(securityField()->hasFocus() || host->d().topForm()->focusedObject() == "fldSecurity");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(DesktopTest, FormOnceOnlyOpensUnderTheRowsTitleThenComesToTop)
{
    startLauncher();
    choose(8011);
    // The title comes from the part after the bar in "FORMA|Form A", not from the form file.
    EXPECT_EQ(windows(), (std::vector<std::string> { "Form A", "Launcher" }));
    host::Form launcher(*host);
    ASSERT_TRUE(launcher.attach("Launcher"));
    // With the launcher on top, the second choice has to raise the open Form A. A new window would
    // make the list three long.
    launcher.bringToTop();
    EXPECT_EQ(windows(), (std::vector<std::string> { "Launcher", "Form A" }));
    choose(8011);
    EXPECT_EQ(windows(), (std::vector<std::string> { "Form A", "Launcher" }));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(DesktopTest, FormOnceOnlyFindsAWindowOfThatTitleNotOpenedByTheLoader)
{
    startLauncher();
    host::Form other(*host);
    ASSERT_TRUE(other.open("FORMB"));
    // The match goes by title alone: this window holds FORMB, yet the choice settles for it and
    // FORMA is not opened.
    ASSERT_TRUE(other.setTitle("Form A"));
    choose(8011);
    EXPECT_EQ(windows(), (std::vector<std::string> { "Form A", "Launcher" }));
}

TEST_F(DesktopTest, FormMultiInstanceOpensOneMoreWindowEachTime)
{
    startLauncher();
    choose(8012);
    choose(8012);
    EXPECT_EQ(windows(), (std::vector<std::string> { "Form B", "Form B", "Launcher" }));
}

// A chosen item is delivered once, by its own popup, also when it sits in a nested
// popup whose parents hear of it too.
TEST_F(DesktopTest, ItemsTriggeredThroughQtAreDeliveredOnce)
{
    MenuRow nested = formRow("Form &B", 1, "12", "FORMB|Form B", "Y");
    nested.parent = "&More";
    nested.parentOrder = 0;
    // Both items may open many times, so a choice delivered twice would show as two new windows. A
    // once-only form would hide the mistake.
    startLauncher({ nested, formRow("Form &A", 1, "11", "FORMB|Form B", "Y"), row("&Forms", "&More", 1, 2),
                    row("Main", "&Forms", 9, 1) });
    host::Desktop& desktop = host->d().desktop();
    QMenu* forms = desktop.menuBar()->actions().front()->menu();
    ASSERT_NE(forms, nullptr);
    const auto actionOf = [](QWidget* menu, int id) -> QAction* {
        // The popup puts in its actions when it is filled, so a search before that could miss the
        // item.
        if (auto* lazy = qobject_cast<host::LazyMenu*>(menu))
            lazy->fill();
        for (QAction* action : menu->actions())
            if (host::menuItemId(action) == id)
                return action;
        return nullptr;
    };
    QAction* formA = actionOf(forms, 8011);
    QMenu* morePopup = nullptr;
    for (QAction* action : forms->actions())
        if (action->menu())
            morePopup = action->menu();
    ASSERT_NE(morePopup, nullptr);
    std::size_t expected = windows().size();
    // The item of the outer popup is triggered before and after the nested one, and the window
    // count must grow by exactly one each time.
    for (QAction* action : { formA, actionOf(morePopup, 8012), formA }) {
        ASSERT_NE(action, nullptr);
        action->trigger();
        processEvents();
        EXPECT_EQ(windows().size(), ++expected) << action->text().toStdString();
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(DesktopTest, FailuresEndInOneMenuHandlerErrorBox)
{
    struct Case {
        int id;
        std::string box;
    };
    const std::string missingFile = "!Menu Handler Error: Cannot open: \"Nothing\"\nFile: NOFORM.\nHost error:  201->No form file \"NOFORM\" in "
        + work.path() + ".\n Item: 8014";
    // 8013 has no bar in its form specification, 8014 names a missing file, 8022 an unknown
    // library and 8023 an unknown method. Whatever the cause, the user gets one box that ends with
    // the item's id.
    const std::vector<Case> cases {
        { 8013, "!Menu Handler Error: \"FORMA\": \nImproper form name specification.  See system administrator.\n Item: 8013" },
        { 8014, missingFile },
        { 8022, "!Menu Handler Error: Unable to open library:  NOLIB\n Item: 8022" },
        { 8023, "!Menu Handler Error: Unable to run NoSuchMethod in AUXLIB.\n Item: 8023" },
        // No item of the bar carries it: the host refuses it before the handler looks.
        { 8099, "!Not Available: This item is not on your menu.\n Item: 8099" },
    };
    startLauncher();
    for (const Case& c : cases) {
        // The responder keeps adding to its list, so it is emptied to see that this choice alone
        // gives exactly one box.
        responder.boxes.clear();
        choose(c.id);
        EXPECT_EQ(boxes(), std::vector<std::string> { c.box }) << c.id;
    }
    EXPECT_EQ(windows(), std::vector<std::string> { "Launcher" });
}

TEST_F(DesktopTest, MethodRowsRunTheirMethodAndOtherChoicesDoNothing)
{
    startLauncher();
    choose(8021);
    choose(10000); // the last tag is a live item too
    EXPECT_EQ(boxes(), (std::vector<std::string> { "iA: You've executed Method A in the Auxilary Library.",
                                                   "iB: You've executed Method B in the Auxilary Library." }));
    responder.boxes.clear();
    // 8000 and 10001 lie just outside the ids for tags 1 to 2000, and they pass without even the
    // refusal box. 8025 and 8026 are on the bar but run nothing: exec must read exactly Method, so
    // "method" and a blank do not count.
    for (int id : { 8000, 10001, 5, -1, 8025, 8026 })
        choose(id);
    EXPECT_EQ(boxes(), std::vector<std::string> {});
}

TEST_F(DesktopTest, AShownItemRunsItsOwnRowAndAnIdOffTheBarIsRefused)
{
    std::vector<MenuRow> rows = applicationRows();
    // Two rows share tag 30: the first is hidden from "A", the second is not.
    rows.push_back(methodRow("Shared hidden", 20, "30", "AUXLIB", "DoMethodB", "B"));
    // Both rows get the id 8030. A search of the table by tag alone would meet the hidden row
    // first and run method B.
    rows.push_back(methodRow("Shared shown", 21, "30", "AUXLIB", "DoMethodA", "A"));
    startLauncher(rows);
    securityField()->setText("A");
    // The new code takes effect on the bar when it is rebuilt. With A, both the first row of tag
    // 30 and the row of tag 24 drop out, as they need B.
    QTest::mouseClick(button("Launcher", "btnRebuild"), Qt::LeftButton);
    processEvents();
    choose(8030); // on the bar: its own row, never the hidden one
    choose(8024); // no item of the bar: refused, though a row carries tag 24
    EXPECT_EQ(boxes(), (std::vector<std::string> { "iA: You've executed Method A in the Auxilary Library.",
                                                   "!Not Available: This item is not on your menu.\n Item: 8024" }));
    // For "B" the hidden row is the shown one and runs.
    responder.boxes.clear();
    securityField()->setText("B");
    QTest::mouseClick(button("Launcher", "btnRebuild"), Qt::LeftButton);
    processEvents();
    choose(8030);
    EXPECT_EQ(boxes(), std::vector<std::string> { "iB: You've executed Method B in the Auxilary Library." });
}

TEST_F(DesktopTest, ASampleFormInFrontForwardsChoices)
{
    startLauncher();
    choose(8011);
    ASSERT_EQ(windows().front(), "Form A");
    // Form A is in front and receives the choice, so the box shows that a sample form passes it on
    // as the launcher does.
    choose(8021);
    EXPECT_EQ(boxes(), std::vector<std::string> { "iA: You've executed Method A in the Auxilary Library." });
    choose(8012);
    EXPECT_EQ(windows().front(), "Form B");
    choose(8011); // once only: the open Form A comes to the top
    EXPECT_EQ(windows(), (std::vector<std::string> { "Form A", "Form B", "Launcher" }));
}

TEST_F(DesktopTest, HostCommandsReachTheHostFromEveryForm)
{
    startLauncher();
    ASSERT_TRUE(host->isSpeedBarShowing());
    choose(301); // MenuViewSpeedBar from the launcher: its prefilter hands it on
    EXPECT_FALSE(host->isSpeedBarShowing());
    choose(8011);
    choose(301); // from Form A: left to the default
    EXPECT_TRUE(host->isSpeedBarShowing());

    // Two windows are open, so the first step brings up the launcher and the second returns to
    // Form A.
    choose(403); // MenuWindowNext
    EXPECT_EQ(windows().front(), "Launcher");
    choose(403);
    EXPECT_EQ(windows().front(), "Form A");
    choose(501); // MenuHelpAbout
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, "About menudesk");
}

TEST_F(DesktopTest, SampleFormButtonCloses)
{
    startLauncher();
    choose(8011);
    QTest::mouseClick(button("Form A", "btnClose"), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(windows(), std::vector<std::string> { "Launcher" });
}

TEST_F(DesktopTest, SecurityFieldTakesOnlyABCAndSpaces)
{
    startLauncher();
    host::FieldEdit* field = securityField();
    field->clear();
    QTest::keyClicks(field, "b");
    // The filter also turns letters into capitals.
    EXPECT_EQ(field->text().toStdString(), "B");
    EXPECT_EQ(host->d().beeps, 0);
    QTest::keyClicks(field, "x");
    EXPECT_EQ(field->text().toStdString(), "B");
    // A refused key leaves the text alone, beeps once and puts the hint on the status line.
    EXPECT_EQ(host->d().beeps, 1);
    EXPECT_EQ(host->d().desktop().statusText().toStdString(), "Please enter either A, B, or C");
    QTest::keyClicks(field, " c");
    EXPECT_EQ(field->text().toStdString(), "B C");

    // Pasted text is typed: only what the filter lets through arrives.
    QApplication::clipboard()->setText("a1;b");
    // Paste works on the field that has the focus. Of "a1;b" the digit and the semicolon are
    // dropped and AB is added to "B C".
    field->setFocus();
    choose(104); // MenuEditPaste
    EXPECT_EQ(field->text().toStdString(), "B CAB");
    // The paste key must go through the same filter as the menu command, so AB is added once more.
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_EQ(field->text().toStdString(), "B CABAB");
}

TEST_F(DesktopTest, RebuildShowsWhatEachCodeUnlocks)
{
    startLauncher({ formRow("A", 1, "1", "FORMA|A", {}, "A"), formRow("C", 2, "2", "FORMA|C", {}, "C"),
                    formRow("CA", 3, "3", "FORMA|CA", {}, "CA"), formRow("AC", 4, "4", "FORMA|AC", {}, "AC"),
                    formRow("All", 5, "5", "FORMA|All"), row("Main", "&Forms", 9, 1) });
    // A row shows when its security is a connected part of the code string. ABC contains A and C,
    // but neither CA nor AC, although both letters are there.
    EXPECT_EQ(shownMenu(), "&Forms[A#8001/128,C#8002/128,All#8005/128]");
    host::FieldEdit* field = securityField();
    field->clear();
    QTest::keyClicks(field, "ca");
    QTest::mouseClick(button("Launcher", "btnRebuild"), Qt::LeftButton);
    processEvents();
    // With CA typed, the row for CA appears, while AC stays hidden because the order counts.
    EXPECT_EQ(shownMenu(), "&Forms[A#8001/128,C#8002/128,CA#8003/128,All#8005/128]");
    field->clear();
    QTest::mouseClick(button("Launcher", "btnRebuild"), Qt::LeftButton);
    processEvents();
    // An empty code string leaves just the rows without security.
    EXPECT_EQ(shownMenu(), "&Forms[All#8005/128]");
}

TEST_F(DesktopTest, LauncherClosesWhenItsTableCannotBeOpened)
{
    // The table exists under another name, so the launcher finds the database but not its menu.
    work.writeMenu({}, MenuTableOptions { .tableName = "OTHER" });
    startHost();
    host::Form launcher(*host);
    // Opening succeeds even so: the launcher shows its box and closes itself, which the empty
    // window list shows once the events have run.
    EXPECT_TRUE(launcher.open("LAUNCHER"));
    processEvents();
    EXPECT_EQ(boxes(), std::vector<std::string> { "!System Error: Cannot open menu table. Hit OK to close window." });
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(shownMenu(), "(none)");
}

TEST_F(DesktopTest, LauncherClosesWhenItsLibraryCannotBeOpened)
{
    work.writeMenu(applicationRows());
    startHost();
    // The factories belong to the running host, so the entry can be removed only after the start
    // and must be gone before the form opens.
    host->d().libraryFactories.erase("MENU");
    host::Form launcher(*host);
    EXPECT_TRUE(launcher.open("LAUNCHER"));
    processEvents();
    EXPECT_EQ(boxes(), std::vector<std::string> { "!System Error: Cannot open utility library. Hit OK to close window." });
    EXPECT_TRUE(windows().empty());
}

TEST_F(DesktopTest, SampleFormWithoutTheLibraryShowsTheBoxAndStays)
{
    work.writeMenu(applicationRows());
    startHost();
    host->d().libraryFactories.erase("MENU");
    host::Form form(*host);
    EXPECT_TRUE(form.open("FORMA"));
    EXPECT_EQ(boxes(), std::vector<std::string> { "!System Error: Unable to open menu library.  Hit Ok to close." });
    // Unlike the launcher, the sample form stays open. It was not opened from a menu row, so it
    // bears the title from its own file.
    EXPECT_EQ(windows(), std::vector<std::string> { "Form A's Title" });
}

TEST_F(DesktopTest, FormFilesThatCannotOpenSayWhy)
{
    struct Case {
        std::string name, content;
        host::ErrorCode code;
        std::string says;
    };
    // The cases go from no file, through a name that leads out of the folder, text that is not
    // JSON and an object without a type, to a sound file whose code is not registered.
    const std::vector<Case> cases {
        { "MISSING", {}, host::ErrorCode::FormFileNotFound, "No form file \"MISSING\"" },
        { "../FORMA", {}, host::ErrorCode::FormFileNotFound, "No form file" },
        { "BROKEN", "{ \"title\": ", host::ErrorCode::FormFileMalformed, "is malformed: not JSON" },
        { "NOTYPE", R"({"title": "T", "code": "FORMA", "page": {"width": 10, "height": 10, "objects": [{"name": "x"}]}})",
          host::ErrorCode::FormFileMalformed, "has no text \"type\"" },
        { "STRANGER", R"({"title": "T", "code": "NOBODY", "page": {"width": 10, "height": 10}})",
          host::ErrorCode::FormCodeNotRegistered, "names form code \"NOBODY\", which is not registered" },
    };
    work.writeMenu({});
    startHost();
    for (const Case& c : cases) {
        // Empty content means that no file is written, which makes the first two cases the missing
        // ones.
        if (!c.content.empty())
            work.writeFile(c.name + ".form", c.content);
        host::Form form(*host);
        EXPECT_FALSE(form.open(c.name)) << c.name;
        EXPECT_EQ(host->errorCode(), c.code) << c.name;
        EXPECT_NE(host->errorMessage().find(c.says), std::string::npos) << host->errorMessage();
    }
    EXPECT_TRUE(windows().empty());
}

TEST_F(DesktopTest, ScriptedRunPrintsBoxesAndSavesThePicture)
{
    work.writeMenu(applicationRows());
    const QString shot = work.qpath() + "/desktop.png";
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child process needs no display this way, and the rest of the environment is passed on
    // unchanged.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(env);
    run.start(MENUDESK_BINARY, { "--work", work.qpath(), "--choose", "8011", "--choose", "8021", "--screenshot", shot });
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Opening Form A prints nothing by itself. The first line is the box of choice 8021, and the
    // second is the state at the end, with Form A still active.
    EXPECT_EQ(lines, (QStringList { R"({"box":"info","caption":"A","text":"You've executed Method A in the Auxilary Library."})",
                                    R"({"active":"Form A","bar":["&Forms"],"windows":["Form A","Launcher"]})" }))
        << lines.join('\n').toStdString();
    QImage picture(shot);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 400);
}

} // namespace
} // namespace test
