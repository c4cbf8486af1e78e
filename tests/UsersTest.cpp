// Who the user is: the user commands, the sign-in (the dialog by its keys, and
// scripted runs), the bar built for the user's codes, and every way of choosing an
// item checked again against the bar shown, with the refusals logged.
#include "TestSupport.h"

#include "Deliverables.h"
#include "Desktop.h"
#include "FinderModel.h"
#include "FormWindow.h"
#include "Windows.h"
#include "HostPrivate.h"
#include "SignInDialog.h"
#include "Users.h"
#include "host/Constants.h"
#include "host/Form.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>

#include <libpq-fe.h>
#include <map>
#include <sqlite3.h>

#include <QUrl>
#include <QUuid>

namespace test {
namespace {

// Builds a row that runs something when chosen. The rows here use two popups, so the parent's
// order follows from its name: 1 for "&File", 2 for anything else. A third popup would need its
// own case here, or it would share 2 with "&Forms".
MenuRow run(std::string parent, std::string text, double order, std::string tag, std::string exec, std::string param,
            std::string security, std::string state = {}, std::string lib = {})
{
    // Read before the next statement moves parent away; comparing afterwards would look at a
    // moved-from string.
    const double parentOrder = parent == "&File" ? 1 : 2;
    MenuRow r = item(std::move(parent), std::move(text), parentOrder, order, std::move(tag), std::move(security),
                     std::move(state));
    // These three fields are not parameters of item(), so they are filled in afterwards. exec says
    // what kind of thing runs, param what to run, and lib the library for a method.
    r.exec = std::move(exec);
    r.param = std::move(param);
    r.lib = std::move(lib);
    return r;
}

// Form A for code A, Form B for code B, a disabled row of code A that opens Form B,
// a method for everybody, the launcher for everybody.
std::vector<MenuRow> codedRows()
{
    // A row's tag gives the id that the tests choose by: the id is 8000 plus the tag, so tag 11 is
    // item 8011 (Form A), 12 is 8012 (Form B), 13 is 8013 (the disabled row) and 21 is 8021
    // (Method A). Changing a tag here means changing the numbers in the cases below. An empty
    // security string shows the row to every code.
    std::vector<MenuRow> rows {
        run("&File", "&Launcher", 1, "1", "Form", "LAUNCHER|Launcher", ""),
        run("&Forms", "Form &A", 1, "11", "Form", "FORMA|Form A", "A"),
        run("&Forms", "Form &B", 2, "12", "Form", "FORMB|Form B", "B"),
        run("&Forms", "Form B (&disabled)", 3, "13", "Form", "FORMB|Form B", "A", "D"),
        run("&Forms", "Method &A", 4, "21", "Method", "DoMethodA", "", {}, "AUXLIB"),
        row("Main", "&File", 9, 1),
        row("Main", "&Forms", 9, 2),
    };
    // Index 4 is the Method A row, so a row inserted above it would move the key to another item.
    // The key test presses Ctrl+M, and the bar's expected text includes it.
    rows[4].keys = "Ctrl+M";
    return rows;
}

// The box in the form describe() gives it: "i" for an info box, the caption "A", then the text. It
// is compared as a whole string, so its spelling has to match the box letter for letter.
const char* kMethodA = "iA: You've executed Method A in the Auxilary Library.";

// The refusal log goes to a folder of the test's own.
class StateFolder {
public:
    // The old value is read in the initializer list, before the body overwrites the variable.
    // Child processes started from this process's environment inherit the new folder, so their
    // refusals are read back here too.
    StateFolder()
        : m_saved(qgetenv("XDG_STATE_HOME"))
    {
        qputenv("XDG_STATE_HOME", m_dir.path().toUtf8());
    }
    // The body runs before the members are destroyed, so the variable has stopped naming the
    // temporary directory by the time that directory is deleted.
    ~StateFolder() { qputenv("XDG_STATE_HOME", m_saved); }
    QStringList lines() const
    {
        // A log that cannot be opened counts as no lines. A test in which nothing was refused, and
        // where no file may exist, therefore reads an empty list instead of failing.
        QFile log(m_dir.path() + "/menudesk/refusals.log");
        if (!log.open(QIODevice::ReadOnly))
            return {};
        // Empty parts are dropped, so the newline that ends the last entry does not count as one
        // more refusal.
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

// The user's login and item of each refusal logged, with a time that parses.
QStringList refusals(const StateFolder& state)
{
    // An entry is three fields separated by tabs: time, login, item. The time differs on every
    // run, so it is checked for its format and then left out: time, "ann", "item 8012" becomes
    // "ann item 8012", which the tests can compare exactly.
    QStringList seen;
    for (const QString& line : state.lines()) {
        const QStringList fields = line.split('\t');
        EXPECT_EQ(fields.size(), 3) << line.toStdString();
        // EXPECT_EQ records a failure but does not leave the function, so a malformed line has to
        // be skipped here before fields[1] and fields[2] are read.
        if (fields.size() != 3)
            continue;
        EXPECT_TRUE(QDateTime::fromString(fields[0], Qt::ISODateWithMs).isValid()) << line.toStdString();
        seen << fields[1] + " " + fields[2];
    }
    return seen;
}

// Base of the identity tests on both stores. It writes the coded menu into the working folder,
// keeps the refusal log in a folder of its own, and offers the two ways to an item that the cases
// compare: a menu choice delivered to the host, and a direct call of the library's "HandleMenu".
// The state member is constructed with the fixture, before SetUp, so the log's folder is in place
// before a host or a child process starts.
class IdentityTest : public HostTest {
protected:
    void SetUp() override
    {
        // The sample forms and the menu are written before any host exists. A host in this process
        // and a menudesk run on the same folder therefore both start from codedRows().
        HostTest::SetUp();
        work.copySampleFiles();
        work.writeMenu(codedRows());
    }
    void choose(int id)
    {
        // Goes in where a choice on the bar arrives, without a click, so a test can also send an
        // id that the bar does not show. Events are processed before returning, so that windows
        // and boxes are there when the test looks.
        host->d().deliverMenuChoice(std::int16_t(id));
        processEvents();
    }
    // Builds the bar for a code string as any form may, through the library "MENU".
    bool build(const std::string& codes)
    {
        // The library function takes the menu table as an open cursor. The result is its own
        // answer: false when the build was refused, as it is for a signed-in user when the codes
        // go beyond the user's.
        host::TCursor tc(*host);
        EXPECT_TRUE(tc.open("MENU"));
        const bool built = library().call(host::Declared<bool(host::TCursor&, const std::string&)> { "lBuildMenu" }, tc, codes);
        processEvents();
        return built;
    }
    void handleMenu(int id)
    {
        // Skips the host's delivery of a choice and calls the handler as a script could. The
        // handler therefore has to check the item against the bar by itself, and its refusals
        // carry texts of its own.
        library().call(host::Declared<void(std::int16_t)> { "HandleMenu" }, std::int16_t(id));
        processEvents();
    }
    host::Library& library()
    {
        // Opened on first use and then kept, so build() and handleMenu() speak to the same library
        // instance and the handler sees the bar that the build made. The handle also stays open
        // across a sign-out, which one test below depends on.
        if (!m_library) {
            m_library = std::make_unique<host::Library>(*host);
            EXPECT_TRUE(m_library->open("MENU"));
        }
        return *m_library;
    }
    void TearDown() override
    {
        // The library was made from *host, so it is released before the base fixture tears down.
        m_library.reset();
        HostTest::TearDown();
    }
    // Titles in the host's order, which the tests compare as it stands: "Form A" comes before
    // "Launcher" after Form A was opened from the launcher.
    std::vector<std::string> windows() const { return host->d().windowTitles(); }
    std::vector<std::string> boxes() const { return describe(responder.boxes); }

    StateFolder state;

private:
    std::unique_ptr<host::Library> m_library;
};

// Every way a choice reaches the handler, on both stores: only what the bar built
// for the code string shows, enabled, runs.
enum class Path { Choice, HandleMenu };
// One way to an item and all that may come of it. The boxes and windows are the complete expected
// lists, so an extra box or window fails the case as much as a missing one does. refused defaults
// to false, which means that nothing may be logged.
struct PathCase {
    const char* name;
    Path path;
    int id;
    std::vector<std::string> boxes;
    std::vector<std::string> windows;
    bool refused = false; // and logged
};

// Combines the fixture with a parameter, so each PathCase runs as a test of its own with a fresh
// folder, host and log.
class EveryPathTest : public IdentityTest, public ::testing::WithParamInterface<PathCase> { };

// Each case starts from the launcher with a bar rebuilt for code A. On that bar 8011 and 8021 can
// be chosen, 8012 is hidden because it needs B, and 8013 is shown but disabled.
TEST_P(EveryPathTest, RunsOnlyWhatTheBarShowsEnabled)
{
    const PathCase& c = GetParam();
    startHost();
    ASSERT_TRUE(host->d().openForm("LAUNCHER"));
    ASSERT_TRUE(build("A"));
    // Drops whatever opening the launcher and building the bar may have reported, so the
    // comparison below sees the boxes of this choice alone.
    responder.boxes.clear();
    if (c.path == Path::Choice)
        choose(c.id);
    else
        handleMenu(c.id);
    EXPECT_EQ(boxes(), c.boxes);
    EXPECT_EQ(windows(), c.windows);
    // Counts the log as well as the boxes: a refusal has to leave exactly one entry, and an
    // allowed item, or an id without a row, none.
    EXPECT_EQ(refusals(state).size(), c.refused ? 1 : 0) << refusals(state).join("; ").toStdString();
}

// Stands above the case table on purpose: objects at namespace scope in one file are initialized
// in the order they are defined, and the table appends item numbers to this string while it is
// being built.
const std::string kNotOnMenu = "!Not Available: This item is not on your menu.\n Item: ";
// The two paths differ in what they say. A choice gives the same "Not Available" text for a hidden
// and for a disabled item, while HandleMenu has a "Menu Handler Error" text for each. Both paths
// log both refusals. Id 8099 would be tag 99, which no row has.
const std::vector<PathCase> kPathCases {
    { "ChoiceOfAShownItem", Path::Choice, 8011, {}, { "Form A", "Launcher" } },
    { "ChoiceOfAMethodForEverybody", Path::Choice, 8021, { kMethodA }, { "Launcher" } },
    { "ChoiceOfAHiddenItem", Path::Choice, 8012, { kNotOnMenu + "8012" }, { "Launcher" }, true },
    { "ChoiceOfADisabledItem", Path::Choice, 8013, { kNotOnMenu + "8013" }, { "Launcher" }, true },
    { "HandleMenuOfAShownItem", Path::HandleMenu, 8011, {}, { "Form A", "Launcher" } },
    { "HandleMenuOfAHiddenItem", Path::HandleMenu, 8012,
      { "!Menu Handler Error: This item is not on your menu.\n Item: 8012" }, { "Launcher" }, true },
    { "HandleMenuOfADisabledItem", Path::HandleMenu, 8013,
      { "!Menu Handler Error: This item is disabled.\n Item: 8013" }, { "Launcher" }, true },
    // No row carries the tag: nothing to refuse, the handler's own box.
    { "HandleMenuOfNoRow", Path::HandleMenu, 8099,
      { "!Menu Handler Error: Cannot locate this item in menu table\n Item: 8099" }, { "Launcher" } },
};

// Names each test after its case instead of its index. GoogleTest requires these names to be
// unique and made of letters, digits and underscores, so a new case's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Paths, EveryPathTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Follows one item set through two builds: the method's key runs it while it is shown, and after a
// rebuild for B the id of Form A, good under the bar for A, is refused.
TEST_F(IdentityTest, AKeyRunsItsShownItemAndNoneAfterARebuildHidesIt)
{
    startHost();
    host::Desktop& desktop = host->d().desktop();
    // The window has to be visible, since Qt offers a key press to the shortcuts of a shown
    // window.
    desktop.show();
    ASSERT_TRUE(host->d().openForm("LAUNCHER"));
    ASSERT_TRUE(build("A"));
    responder.boxes.clear();
    QTest::keyClick(&desktop, Qt::Key_M, Qt::ControlModifier);
    processEvents();
    EXPECT_EQ(boxes(), std::vector<std::string> { kMethodA });
    // Form B shows for B; its key, the same as a choice, does not run the hidden Form A.
    ASSERT_TRUE(build("B"));
    // Method A's box is still recorded from the key press; without this the comparison below would
    // find two boxes.
    responder.boxes.clear();
    choose(8011);
    EXPECT_EQ(boxes(), std::vector<std::string> { kNotOnMenu + "8011" });
    // Checks the effect as well as the message: the refused choice opened no window beside the
    // launcher.
    EXPECT_EQ(windows(), std::vector<std::string> { "Launcher" });
}

// The same check in a separate menudesk process. The refused 8013 comes before the permitted 8011,
// so the run also shows that a refusal does not stop the choices after it.
TEST_F(IdentityTest, AScriptedRunRefusesAChoiceOffTheBarAndLogsIt)
{
    // The launcher builds for "ABC" in an application without users: Form B (disabled)
    // is on the bar but cannot be chosen.
    const Finished run = runMenudesk({ "--work", work.qpath(), "--choose", "8013", "--choose", "8011", "--screenshot",
                                       work.qpath() + "/shot.png" }, Display::Offscreen);
    // A refused choice is not a failed run: the status stays 0, and the refusal shows in the
    // output and the log.
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The output is JSON, so the line break in the box's text appears as a backslash and an n, and
    // the quotes belong to the output.
    EXPECT_TRUE(run.out.contains("\"text\":\"This item is not on your menu.\\n Item: 8013\"")) << run.out.toStdString();
    // The last line describes the final state. It has no "user" key, as this folder has no users;
    // the runs in a folder with users below print one, null before a sign-in.
    EXPECT_TRUE(run.out.trimmed().endsWith("{\"active\":\"Form A\",\"bar\":[\"&File\",\"&Forms\"],\"windows\":[\"Form A\",\"Launcher\"]}"))
        << run.out.toStdString();
    // Without users there is no login to record, and the log has "-" in its place.
    EXPECT_EQ(refusals(state), QStringList { "- item 8013" });
}

// The users of a local folder: tables.db only.
class UsersTest : public IdentityTest {
protected:
    // On a PostgreSQL run these cases are skipped, because users are login roles there.
    // ServerUsersTest below covers them.
    void SetUp() override
    {
        IdentityTest::SetUp();
        if (backend() != Backend::SQLite)
            GTEST_SKIP() << "users of a local folder live in tables.db";
    }
    void addUser(const std::string& login, const std::string& codes, const std::string& password,
                 const std::string& name = {})
    {
        // The password goes in on standard input with a newline, not among the arguments. An empty
        // name is passed on as an empty --name value.
        const Finished added = runUserCommand({ "add", QString::fromStdString(login), "--codes", QString::fromStdString(codes),
                                                "--name", QString::fromStdString(name), "--password-stdin" },
                                              password + "\n");
        // ASSERT_EQ returns from this helper alone. The test that called it carries on, so a
        // failed add shows up here first and then in whatever depends on the user.
        ASSERT_EQ(added.status, 0) << added.err.toStdString();
    }
    Finished runUserCommand(QStringList arguments, const std::string& input = {})
    {
        // Runs "menudesk user ..." on the working folder: "user" goes in front of the caller's
        // arguments and --work behind them. The offscreen platform lets it run without a display.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        arguments.prepend("user");
        arguments << "--work" << work.qpath();
        process.start(MENUDESK_BINARY, arguments);
        // QProcess buffers this until the child has started. Closing the channel after it gives
        // the child an end of input, so a command that reads a password cannot wait forever for
        // more.
        process.write(QByteArray::fromStdString(input));
        process.closeWriteChannel();
        Finished finished;
        // After a minute the result goes back with its initial status of -1, which none of the
        // expected statuses equals.
        if (!process.waitForFinished(60000))
            return finished;
        finished.status = process.exitCode();
        finished.out = QString::fromUtf8(process.readAllStandardOutput());
        finished.err = QString::fromUtf8(process.readAllStandardError());
        return finished;
    }
    Finished runSignedIn(const QStringList& arguments, const std::string& password)
    {
        // A scripted run with the caller's options between --work and --screenshot. The password
        // is written exactly as given, so callers add the newline themselves.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.start(MENUDESK_BINARY, QStringList { "--work", work.qpath() } + arguments
                          + QStringList { "--screenshot", work.qpath() + "/shot.png" });
        process.write(QByteArray::fromStdString(password));
        process.closeWriteChannel();
        Finished finished;
        if (!process.waitForFinished(60000))
            return finished;
        finished.status = process.exitCode();
        finished.out = QString::fromUtf8(process.readAllStandardOutput());
        finished.err = QString::fromUtf8(process.readAllStandardError());
        return finished;
    }
    // Every field of the table USERS as text, rows joined by ";".
    std::string usersTable()
    {
        // Reads the file directly instead of asking the program, so the test sees what is really
        // stored. Opening read-only also means that looking at a missing tables.db does not create
        // one.
        sqlite3* db = nullptr;
        sqlite3_open_v2(work.file("tables.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        std::string text;
        // Column 1 is the login, which fixes the order of the rows. If the statement cannot be
        // prepared, for instance because there is no such table, the result is empty.
        if (sqlite3_prepare_v2(db, "SELECT * FROM \"USERS\" ORDER BY 1", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    text += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))) + "|";
                text += ";";
            }
        // sqlite3_finalize accepts a null statement, so the failed case leaves through the same
        // two calls and the connection is closed either way.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return text;
    }
    // Starts the host as the desktop does: the sign-in first, then the launcher.
    void startSignIn()
    {
        // The launcher is opened from the callback given to signIn, so it appears once a sign-in
        // has succeeded and not before. The tests add their users before they call this, so the
        // dialog has someone to sign in.
        startHost();
        host->d().desktop().show();
        host->d().signIn([this] { host->d().openForm("LAUNCHER"); });
        processEvents();
    }
    // Looked up afresh on every call, as a sign-in after a sign-out may bring another dialog. It
    // gives null when there is none, which input() passes on. message() does not check, so it
    // needs a dialog.
    host::SignInDialog* dialog() const { return host->d().desktop().findChild<host::SignInDialog*>(); }
    QLineEdit* input(const char* name) const { return dialog() ? dialog()->findChild<QLineEdit*>(name) : nullptr; }
    QString message() const { return dialog()->findChild<QLabel*>("signInMessage")->text(); }
    // Types a login and a password and presses Enter, as a user does; the time since
    // Enter was pressed.
    QElapsedTimer typeSignIn(const QString& login, const QString& password)
    {
        // The timer starts just before Enter is sent, so work done inside the key press counts
        // too. Without a dialog the timer comes back unstarted.
        QElapsedTimer sinceEnter;
        EXPECT_TRUE(dialog() && dialog()->isVisible());
        if (!dialog())
            return sinceEnter;
        // A second attempt finds the earlier login still in the field, and typing would add to it.
        // The password field is not cleared here: the dialog empties it after a refusal, as the
        // test of wrong sign-ins checks.
        input("signInLogin")->clear();
        QTest::keyClicks(input("signInLogin"), login);
        QTest::keyClicks(input("signInPassword"), password);
        sinceEnter.start();
        QTest::keyClick(input("signInPassword"), Qt::Key_Return);
        return sinceEnter;
    }
    // Waits for the refused sign-in's text; how long it took from Enter.
    qint64 refusedAfter(const QElapsedTimer& timer)
    {
        // Right after Enter the answer must not be there yet: the message is empty, also when an
        // earlier attempt had left one, and the login field is disabled, so nothing can be changed
        // during the wait.
        EXPECT_TRUE(message().isEmpty());
        EXPECT_FALSE(input("signInLogin")->isEnabled());
        // qWaitFor keeps the event loop running while it waits; a plain sleep would hold up the
        // very timers and events that bring the answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !message().isEmpty(); }, 10000));
        return timer.elapsed();
    }
    QStringList openFormList()
    {
        // Reads the first entry of the desktop's own first menu, so the application's bar must be
        // gone when this is called.
        QMenu* file = host->d().desktop().menuBar()->actions().front()->menu();
        QMenu* openForm = file->actions().front()->menu();
        // Qt emits this signal just before a menu shows. Emitting it by hand lets a list that is
        // filled at that moment be read without opening the menu.
        emit openForm->aboutToShow();
        QStringList names;
        for (QAction* action : openForm->actions())
            names << action->text();
        return names;
    }
};

// Drives the user commands from outside and then checks their result from inside, through the
// host's Users. The table is read between the two to show that passwords reach it as hashes.
TEST_F(UsersTest, TheCommandsKeepUsersWithHashesOnly)
{
    addUser("ann", "ba", "correct horse", "Ann Lee");
    addUser("bob", "c", "battery staple");
    const std::string table = usersTable();
    // The fields are login, name, codes and password hash. Codes are stored in capitals but in the
    // order given: "ba" becomes "BA", not "AB".
    EXPECT_TRUE(table.starts_with("ann|Ann Lee|BA|$argon2id$")) << table;
    EXPECT_EQ(table.find("correct horse"), std::string::npos);
    EXPECT_EQ(table.find("battery staple"), std::string::npos);

    struct Case {
        QStringList arguments;
        std::string input;
        int status;
        QString out;
    };
    // The cases run in order on one table and build on each other: bob's codes change from C to AB
    // on the way, which the second list shows. Status 1 means that the user already exists or is
    // not there, as with "ANN", which matches ann in any case. Status 2 means that the command
    // itself is not acceptable: a digit among the codes, a login starting with "-", no password
    // option, an empty password or an unknown word.
    const std::vector<Case> cases {
        { { "list" }, {}, 0, "ann\tBA\tAnn Lee\nbob\tC\t\n" },
        { { "add", "ANN", "--codes", "A", "--password-stdin" }, "x\n", 1, "" },
        { { "add", "carl", "--codes", "A1", "--password-stdin" }, "x\n", 2, "" },
        { { "add", "-carl", "--codes", "A", "--password-stdin" }, "x\n", 2, "" },
        { { "add", "carl", "--codes", "A" }, {}, 2, "" },
        { { "add", "carl", "--codes", "A", "--password-stdin" }, "\n", 2, "" },
        { { "codes", "bob", "ab" }, {}, 0, "changed bob\n" },
        { { "codes", "nobody", "A" }, {}, 1, "" },
        { { "passwd", "bob", "--password-stdin" }, "new one\n", 0, "changed bob\n" },
        { { "remove", "nobody" }, {}, 1, "" },
        { { "frobnicate" }, {}, 2, "" },
        { { "list" }, {}, 0, "ann\tBA\tAnn Lee\nbob\tAB\t\n" },
    };
    for (const Case& c : cases) {
        const Finished done = runUserCommand(c.arguments, c.input);
        EXPECT_EQ(done.status, c.status) << c.arguments.join(' ').toStdString() << ": " << done.err.toStdString();
        EXPECT_EQ(done.out, c.out) << c.arguments.join(' ').toStdString();
        // Both streams are checked, so a stored hash cannot slip out in an error message either.
        EXPECT_FALSE(done.out.contains("argon2") || done.err.contains("argon2"));
    }

    startHost();
    host::Users& users = host->d().users();
    // The passwd command above replaced this password, so the old one must have stopped working.
    EXPECT_FALSE(users.verify("bob", "battery staple"));
    // The login is found in any case, but the user returned carries the login as it was stored,
    // "bob".
    const std::optional<host::User> bob = users.verify("BOB", "new one");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->login, "bob");
    EXPECT_EQ(bob->codes, "AB");

    EXPECT_EQ(runUserCommand({ "remove", "ann" }).status, 0);
    // Removing the last user is reported with a second line, since it changes how the desktop
    // starts: without a sign-in.
    const Finished last = runUserCommand({ "remove", "bob" });
    EXPECT_EQ(last.out, "removed bob\nno users left: the desktop starts without a sign-in\n");
}

// Walks through a whole sign-in: nothing opens before it, the bar after it follows the user's
// codes, and a build asking for more than those codes is refused without touching the bar.
TEST_F(UsersTest, TheDialogSignsInByItsKeysAndBuildsForTheUsersCodes)
{
    addUser("ann", "A", "correct horse", "Ann Lee");
    startSignIn();
    // Nothing of the application before the sign-in.
    EXPECT_EQ(windows(), std::vector<std::string> {});
    // Calling openForm directly must not get round the dialog: it returns 0 instead of a window,
    // and the error code gives the reason.
    EXPECT_EQ(host->d().openForm("FORMA"), 0u);
    EXPECT_EQ(host->errorCode(), host::ErrorCode::NotSignedIn);

    typeSignIn("ann", "correct horse");
    // The password check ends some time after Enter, so the test waits for the launcher's window
    // instead of expecting it at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windows().empty(); }, 10000));
    EXPECT_EQ(windows(), std::vector<std::string> { "Launcher" });
    EXPECT_EQ(host->d().desktop().userText().toStdString(), "User: ann (Ann Lee)");
    EXPECT_EQ(host->d().desktop().codeStringText().toStdString(), "Security code: A");
    // Attribute 128 stands on the rows that can be chosen and 64 on the disabled one. The enabled
    // Form B row needs code B and is missing altogether, while the disabled row of code A stays
    // visible.
    EXPECT_EQ(shownMenu(), "&File[&Launcher#8001/128],&Forms[Form &A#8011/128,Form B (&disabled)#8013/64,"
                           "Method &A\t    Ctrl+M#8021/128]");
    EXPECT_EQ(boxes(), std::vector<std::string> {});

    // A build beyond the user's letters: a box, and the bar stays.
    EXPECT_FALSE(build("AB"));
    // The box names just the letter that is too much: of "AB", ann holds A, so B is reported.
    EXPECT_EQ(boxes(), std::vector<std::string> { "!Security: The security code string \"AB\" holds B, which is not one of "
                                                  "your codes (A). The menu stays as it was." });
    EXPECT_EQ(host->d().desktop().codeStringText().toStdString(), "Security code: A");
    // A refused build is logged like a refused item, with the code string asked for in place of an
    // item number.
    EXPECT_EQ(refusals(state), QStringList { "ann menu for the code string \"AB\"" });
}

// An answer that differed in text or came sooner for an unknown login would tell which logins
// exist. So both refusals are compared with each other and with the same least delay.
TEST_F(UsersTest, AWrongLoginAndAWrongPasswordReadAlikeAfterASecond)
{
    addUser("ann", "A", "correct horse");
    startSignIn();
    // The inner call types and starts the clock, the outer one waits for the text. The lower bound
    // is the program's own constant, so the test follows if the delay is changed.
    EXPECT_GE(refusedAfter(typeSignIn("ann", "wrong horse")), host::kRefusedSignInMs);
    const QString wrongPassword = message();
    // The refused password is gone from the field, so the next attempt is typed into an empty one.
    EXPECT_TRUE(input("signInPassword")->text().isEmpty());

    // The password is ann's real one, so only the unknown login can be the cause of this refusal.
    EXPECT_GE(refusedAfter(typeSignIn("nobody", "correct horse")), host::kRefusedSignInMs);
    EXPECT_EQ(message(), wrongPassword);
    EXPECT_EQ(message().toStdString(), host::kSignInRefused);
    EXPECT_EQ(windows(), std::vector<std::string> {});
    EXPECT_EQ(host->signedInUser(), nullptr);

    typeSignIn("ANN", "correct horse");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windows().empty(); }, 10000));
    // ASSERT, because the next line reads through the pointer.
    ASSERT_NE(host->signedInUser(), nullptr);
    EXPECT_EQ(host->signedInUser()->login, "ann");
}

// Gathers things that belong to ann (windows, a table password, recent finder items, her bar),
// signs out from the menu, and checks that none of them is left when bob signs in.
TEST_F(UsersTest, SignOutClosesEveryWindowAndSignsInAgain)
{
    addUser("ann", "A", "correct horse");
    addUser("bob", "B", "battery staple");
    startSignIn();
    typeSignIn("ann", "correct horse");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windows().empty(); }, 10000));
    choose(8011);
    ASSERT_EQ(windows(), (std::vector<std::string> { "Form A", "Launcher" }));
    // Added so that the count of 0 after the sign-out means something: there was a password to
    // forget.
    host->addPassword("table secret");
    // The finder's recent items are ann's own.
    host->d().desktop().finderState().used("Forms \u203a Form A");
    // Kept for comparison after bob signs in, when the finder has to use a different file.
    const QString annsFile = host->d().desktop().finderState().file();

    // File › Sign Out on the application's own bar.
    QMenu* file = host->d().desktop().menuBar()->actions().front()->menu();
    ASSERT_TRUE(file);
    // Emitted by hand so that entries added when the menu is about to show are there. Sign Out is
    // then the last of them.
    emit file->aboutToShow();
    QAction* signOut = file->actions().back();
    ASSERT_EQ(signOut->text().toStdString(), "Sign &Out");
    EXPECT_EQ(file->actions().size(), 3); // the launcher, a separator, Sign Out
    signOut->trigger();
    // Lets the closing of the windows and anything posted by it finish before the state is
    // checked.
    processEvents();
    EXPECT_EQ(windows(), std::vector<std::string> {});
    EXPECT_EQ(host->signedInUser(), nullptr);
    EXPECT_EQ(host->passwordCount(), 0);
    EXPECT_EQ(host->d().desktop().userText(), QString());
    EXPECT_FALSE(host->d().desktop().applicationMenuShown());
    ASSERT_TRUE(dialog());
    EXPECT_TRUE(dialog()->isVisible());

    typeSignIn("bob", "battery staple");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windows().empty(); }, 10000));
    EXPECT_EQ(host->d().desktop().codeStringText().toStdString(), "Security code: B");
    // A different file and an empty list: bob neither sees nor writes to what ann used.
    EXPECT_NE(host->d().desktop().finderState().file(), annsFile);
    EXPECT_TRUE(host->d().desktop().finderState().recent().isEmpty());
    // Form A was open to ann minutes of use ago, but bob holds only B, so the same id is refused
    // now and the log names bob.
    choose(8011);
    EXPECT_EQ(boxes(), std::vector<std::string> { kNotOnMenu + "8011" });
    EXPECT_EQ(refusals(state), QStringList { "bob item 8011" });
}

// A bar must count for the user it was built for. The handler is called with bob signed in while
// the library instance still has ann's bar, on which 8011 would be allowed.
TEST_F(UsersTest, ABarBuiltBeforeASignOutRunsNothingForTheNextUser)
{
    addUser("ann", "A", "correct horse");
    addUser("bob", "B", "battery staple");
    startSignIn();
    typeSignIn("ann", "correct horse");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windows().empty(); }, 10000));
    // A handle that outlives the windows (a script library's) keeps the instance and
    // its bar of Ann's.
    library();
    // Signs out directly instead of through the menu. The library handle stays open, since the
    // fixture releases it in TearDown.
    host->d().signOut();
    processEvents();
    // Bob starts with a form that builds no bar: the library still has Ann's.
    host->d().signIn([this] { host->d().openForm("FORMB"); });
    typeSignIn("bob", "battery staple");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windows().empty(); }, 10000));
    // Goes through HandleMenu because that is what uses the library's own idea of the bar.
    handleMenu(8011);
    EXPECT_EQ(boxes(), std::vector<std::string> { "!Menu Handler Error: This item is not on your menu.\n Item: 8011" });
    // The title is "Test Form B" because the form was opened by name. Opened from its menu row it
    // would take the title in the row's parameter, "Form B".
    EXPECT_EQ(windows(), std::vector<std::string> { "Test Form B" });
    // HandleMenu has the row at hand and logs its popup and text as well; a refused choice logs
    // the number alone.
    EXPECT_EQ(refusals(state), QStringList { "bob item 8011 (&Forms, Form &A)" });
}

// The desktop's own File menu is another way to a form. It has to keep to the same rows: a form
// counts as the user's if an enabled row visible to the user opens it.
TEST_F(UsersTest, TheDesktopsOpenFormOffersOnlyTheUsersForms)
{
    addUser("ann", "A", "correct horse");
    startSignIn();
    typeSignIn("ann", "correct horse");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windows().empty(); }, 10000));
    host::Form launcher(*host);
    // Attaches to the launcher that is already open, by its window title, in order to close it.
    // With no application bar left, the desktop shows its own menus, which openFormList() reads.
    ASSERT_TRUE(launcher.attach("Launcher"));
    launcher.close();
    processEvents();
    ASSERT_FALSE(host->d().desktop().applicationMenuShown());

    // Form B is opened only by a row hidden from A and by a disabled one.
    EXPECT_EQ(openFormList(), (QStringList { "FORMA", "LAUNCHER" }));
    // Asks for the form by name, past the list, so the check cannot rest on the list having left
    // it out.
    host->d().openFormFromDesktop("FORMB");
    processEvents();
    EXPECT_EQ(boxes(), std::vector<std::string> { "!Not Available: The form FORMB is not on your menu." });
    EXPECT_EQ(windows(), std::vector<std::string> {});
    // Lower case on purpose: the form is found, and allowed, in any case. Its title is the form's
    // own, as no menu row supplied another.
    host->d().openFormFromDesktop("forma");
    processEvents();
    EXPECT_EQ(windows(), std::vector<std::string> { "Form A's Title" });
    // A single entry: the permitted form left nothing in the log.
    EXPECT_EQ(refusals(state), QStringList { "ann form FORMB (File, Open Form)" });
}

// The launcher's security field lets a user build the bar for some of their codes. It starts with
// all of them and accepts no other letter.
TEST_F(UsersTest, TheLauncherTakesOnlyTheUsersLetters)
{
    addUser("ann", "AC", "correct horse");
    startSignIn();
    typeSignIn("ann", "correct horse");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windows().empty(); }, 10000));
    // findWindow gives a handle and window() the entry for it. Both the entry and its form are
    // checked before they are used.
    const host::WindowEntry* launcher = host->d().window(host->d().findWindow(host::WindowEntry::Kind::Form, "Launcher"));
    ASSERT_TRUE(launcher && launcher->form);
    auto* field = launcher->form->object("fldSecurity")->findChild<host::FieldEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text().toStdString(), "AC");
    field->clear();
    QTest::keyClicks(field, "cab");
    // Of the keys c, a, b the first two are taken and capitalized in the order typed, and the b is
    // dropped, since ann's codes are A and C.
    EXPECT_EQ(field->text().toStdString(), "CA");
    EXPECT_EQ(host->d().desktop().statusText().toStdString(), "Please enter one of your security codes: AC");
}

// A scripted run cannot show a dialog, so the user comes from the options. Every run that fails to
// sign in ends with status 2 and opens nothing, whatever it was told to choose.
TEST_F(UsersTest, AScriptedRunSignsInWithItsOptionsOnly)
{
    addUser("ann", "A", "correct horse");
    struct Case {
        const char* name;
        QStringList arguments;
        std::string input;
        int status;
        QString last;
        QString err;
    };
    // Here "user" is part of the last line, null when nobody signed in. A wrong password and an
    // unknown login give the same message, as in the dialog. The empty err of the last case
    // matches any text, as every string contains the empty one.
    const std::vector<Case> cases {
        { "without a user", { "--choose", "8011" }, {}, 2, "{\"active\":null,\"bar\":[],\"user\":null,\"windows\":[]}",
          "sign in with --user LOGIN --password-stdin" },
        { "with a wrong password", { "--user", "ann", "--password-stdin", "--choose", "8011" }, "wrong\n", 2,
          "{\"active\":null,\"bar\":[],\"user\":null,\"windows\":[]}", host::kSignInRefused },
        { "with an unknown login", { "--user", "nobody", "--password-stdin" }, "correct horse\n", 2,
          "{\"active\":null,\"bar\":[],\"user\":null,\"windows\":[]}", host::kSignInRefused },
        { "signed in", { "--user", "ann", "--password-stdin", "--choose", "8011", "--choose", "8012" }, "correct horse\n", 0,
          "{\"active\":\"Form A\",\"bar\":[\"&File\",\"&Forms\"],\"user\":\"ann\",\"windows\":[\"Form A\",\"Launcher\"]}", "" },
    };
    for (const Case& c : cases) {
        const Finished done = runSignedIn(c.arguments, c.input);
        EXPECT_EQ(done.status, c.status) << c.name << ": " << done.err.toStdString();
        EXPECT_EQ(done.out.trimmed().split('\n').last().toStdString(), c.last.toStdString()) << c.name;
        EXPECT_TRUE(done.err.contains(c.err)) << c.name << ": " << done.err.toStdString();
        // Checked for every case, including the one in which the password given is right.
        EXPECT_FALSE(done.out.contains("correct horse") || done.err.contains("correct horse")) << c.name;
    }
    // The runs that did not sign in left no entry: their choices were never delivered. Of the last
    // run, 8011 was allowed and 8012 refused.
    EXPECT_EQ(refusals(state), QStringList { "ann item 8012" });
    // --user is for scripted runs alone, and needs its password.
    EXPECT_EQ(runMenudesk({ "--work", work.qpath(), "--user", "ann", "--screenshot", work.qpath() + "/shot.png" },
                          Display::Offscreen).status, 2);
}

// tables.db grants nothing: access says so in its text, and has no grants elsewhere.
TEST_F(IdentityTest, AccessOnAFolderSaysItsTablesHaveNoGrants)
{
    // A server does have grants, which AccessShowsTheTablesEachCodeStringsRolesMayReadAndWrite
    // covers.
    if (backend() == Backend::PostgreSQL)
        GTEST_SKIP() << "concerns tables.db";
    const QStringList access { "access", "--codes", "A", "--work", work.qpath() };
    const Finished text = runMenudesk(access, Display::None);
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.endsWith("\nNo grants: the tables are in tables.db, which whoever may read the file reads whole.\n"))
        << text.out.toStdString();
    const Finished json = runMenudesk(access + QStringList { "--json" }, Display::None);
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
    // The key must be present and null. contains() separates that from a key left out, so a reader
    // of the JSON can tell "no grants here" from "not reported".
    EXPECT_TRUE(document.contains("grants") && document["grants"].isNull()) << json.out.toStdString();
    const Finished csv = runMenudesk(access + QStringList { "--csv" }, Display::None);
    // The rows about tables have "table" in the third column, so this text would appear if any
    // were written.
    EXPECT_FALSE(csv.out.contains(",table,")) << csv.out.toStdString();
}

// Users on a server are its login roles; real roles on the test server. Roles are
// the whole server's, shared by the cases that run at the same time: each case has
// logins of its own, and the code roles are made where missing.
class ServerUsersTest : public IdentityTest {
protected:
    // The login is made up after the skip check, so it is there for every case that runs. Twelve
    // hexadecimal digits of a fresh UUID keep cases running at the same time apart, and the
    // leading "u" makes the name start with a letter.
    void SetUp() override
    {
        IdentityTest::SetUp();
        if (backend() != Backend::PostgreSQL || serverUrl().empty())
            GTEST_SKIP() << "the server's roles: the PostgreSQL run";
        login = "u" + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
    }
    // Runs menudesk with exactly the arguments given. Unlike the helper for local users it adds
    // nothing, since these cases use several commands and name either the folder or a database
    // URL.
    Finished menudesk(QStringList arguments, const std::string& input = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.start(MENUDESK_BINARY, arguments);
        process.write(QByteArray::fromStdString(input));
        process.closeWriteChannel();
        Finished finished;
        if (!process.waitForFinished(60000))
            return finished;
        finished.status = process.exitCode();
        finished.out = QString::fromUtf8(process.readAllStandardOutput());
        finished.err = QString::fromUtf8(process.readAllStandardError());
        return finished;
    }
    // The folder's database on the server as another login.
    QString urlAs(const std::string& role)
    {
        // The test server's URL with two parts replaced: the user, and the path, which names the
        // database. serverDatabase() creates that database if this is its first use.
        QUrl url(QString::fromStdString(serverUrl()));
        url.setUserName(QString::fromStdString(role));
        url.setPath("/" + QString::fromStdString(work.serverDatabase()));
        return url.toString();
    }
    // The first field of the first row, as the server's own user reads it.
    std::string value(const std::string& sql)
    {
        // Connects as the server's own user, so the answer does not depend on the rights under
        // test. Booleans arrive as "t" and "f".
        QUrl url(QString::fromStdString(serverUrl()));
        url.setPath("/" + QString::fromStdString(work.serverDatabase()));
        PGconn* conn = PQconnectdb(url.toString().toUtf8().constData());
        PGresult* result = PQexec(conn, sql.c_str());
        // A failed query yields the server's message in brackets. It cannot equal an expected
        // value, and the failed comparison then prints the reason. The value is copied into text
        // before PQclear frees the memory it points to.
        std::string text = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0)
                                                                                                : "(" + std::string(PQerrorMessage(conn)) + ")";
        PQclear(result);
        PQfinish(conn);
        return text;
    }
    QStringList workArgs() const { return { "--work", work.qpath() }; }
    std::string login;
};

// The setup makes one role for each code in the menu, here A and B. Those roles may read the menu
// table and not change it.
TEST_F(ServerUsersTest, SetUpMakesTheCodeRolesWhichReadTheMenuAndWriteNothing)
{
    const Finished setup = menudesk(QStringList { "import", "--server-setup" } + workArgs());
    ASSERT_EQ(setup.status, 0) << setup.err.toStdString();
    EXPECT_TRUE(setup.out.contains("Code roles for AB:")) << setup.out.toStdString();
    for (const char* role : { "menudesk_code_a", "menudesk_code_b" }) {
        const std::string r = role;
        // The inner double quotes keep the table's capitals; PostgreSQL would otherwise look for a
        // table named menu.
        EXPECT_EQ(value("SELECT has_table_privilege('" + r + "', '\"MENU\"', 'SELECT')"), "t") << r;
        EXPECT_EQ(value("SELECT has_table_privilege('" + r + "', '\"MENU\"', 'UPDATE')"), "f") << r;
        EXPECT_EQ(value("SELECT has_table_privilege('" + r + "', '\"MENU\"', 'INSERT')"), "f") << r;
    }
    // Rights given to PUBLIC would reach every role and make the checks above worth little, so
    // anything beyond SELECT must be absent.
    EXPECT_EQ(value("SELECT count(*) FROM information_schema.role_table_grants WHERE table_name = 'MENU' "
                    "AND grantee = 'PUBLIC' AND privilege_type <> 'SELECT'"), "0");
}

// On a server a user is a login role, the codes are its memberships in the code roles, and the
// password is whatever the server stores. The test reads all three from the catalogs.
TEST_F(ServerUsersTest, TheUserCommandsKeepLoginRolesWithScramPasswords)
{
    const QString l = QString::fromStdString(login);
    const Finished added = menudesk(QStringList { "user", "add", l, "--codes", "ab", "--password-stdin" } + workArgs(),
                                    "correct horse\n");
    ASSERT_EQ(added.status, 0) << added.err.toStdString();
    // The prefix is exactly 14 characters long, so left() returns all of it. pg_authid is open to
    // superusers only, which the server's own user must therefore be.
    EXPECT_EQ(value("SELECT left(rolpassword, 14) FROM pg_authid WHERE rolname = '" + login + "'"), "SCRAM-SHA-256$");
    // Follows the memberships from the login to the roles it belongs to. They are sorted so that
    // the answer does not depend on the order in which they were granted.
    EXPECT_EQ(value("SELECT string_agg(r.rolname, ',' ORDER BY r.rolname) FROM pg_auth_members m JOIN pg_roles r ON "
                    "r.oid = m.roleid JOIN pg_roles u ON u.oid = m.member WHERE u.rolname = '" + login + "'"),
              "menudesk_code_a,menudesk_code_b");
    // Kept so that the passwd case can be seen to have replaced it.
    const std::string verifier = value("SELECT rolpassword FROM pg_authid WHERE rolname = '" + login + "'");

    struct Case {
        QStringList arguments;
        std::string input;
        int status;
    };
    // Status 1 again stands for a user who already exists or does not. The codes case replaces A
    // and B with C and does not add to them, as the list shows afterwards.
    const std::vector<Case> cases {
        { { "add", l, "--codes", "A", "--password-stdin" }, "x\n", 1 },
        { { "codes", l, "C" }, {}, 0 },
        { { "passwd", l, "--password-stdin" }, "battery staple\n", 0 },
        { { "passwd", "nobody_here", "--password-stdin" }, "x\n", 1 },
        { { "remove", "nobody_here" }, {}, 1 },
    };
    for (const Case& c : cases) {
        const Finished done = menudesk(QStringList { "user" } + c.arguments + workArgs(), c.input);
        EXPECT_EQ(done.status, c.status) << c.arguments.join(' ').toStdString() << ": " << done.err.toStdString();
    }
    EXPECT_NE(value("SELECT rolpassword FROM pg_authid WHERE rolname = '" + login + "'"), verifier);
    const Finished list = menudesk(QStringList { "user", "list" } + workArgs());
    // Searched for instead of compared whole: other cases may have users on the same server at
    // this moment.
    EXPECT_TRUE(list.out.contains(l + "\tC\t\n")) << list.out.toStdString();
    EXPECT_EQ(menudesk(QStringList { "user", "remove", l } + workArgs()).status, 0);
    // Removing the user drops the role itself, not just its codes.
    EXPECT_EQ(value("SELECT count(*) FROM pg_roles WHERE rolname = '" + login + "'"), "0");
}

// Each case checks the rights after the command, so a refused command is also shown to have
// changed nothing.
TEST_F(ServerUsersTest, GrantGivesACodesRoleReadOrWrite)
{
    work.sql("CREATE TABLE \"LOANS\" (\"Id\" integer PRIMARY KEY)");
    struct Case {
        QStringList arguments;
        int status;
        std::string select, update;
    };
    // The letter and the table are taken in any case. The second case narrows: --read after
    // --write takes UPDATE away again (t, then f). The other three are refused with status 2 and
    // leave the t and f of the second: no right named, two letters, no such table.
    const std::vector<Case> cases {
        { { "q", "loans", "--write" }, 0, "t", "t" },
        { { "Q", "LOANS", "--read" }, 0, "t", "f" },
        { { "Q", "LOANS" }, 2, "t", "f" },
        { { "QR", "LOANS", "--read" }, 2, "t", "f" },
        { { "Q", "NO_SUCH_TABLE", "--read" }, 2, "t", "f" },
    };
    for (const Case& c : cases) {
        const Finished done = menudesk(QStringList { "grant" } + c.arguments + workArgs());
        EXPECT_EQ(done.status, c.status) << c.arguments.join(' ').toStdString() << ": " << done.err.toStdString();
        EXPECT_EQ(value("SELECT has_table_privilege('menudesk_code_q', '\"LOANS\"', 'SELECT')"), c.select);
        EXPECT_EQ(value("SELECT has_table_privilege('menudesk_code_q', '\"LOANS\"', 'UPDATE')"), c.update);
    }
    // The menu table: read as every code role does, written by its owner alone.
    const Finished menuWrite = menudesk(QStringList { "grant", "Q", "menu", "--write" } + workArgs());
    // Writing the menu would let a code role change what its own bar offers, so grant refuses
    // this. Reading it is allowed.
    EXPECT_EQ(menuWrite.status, 2);
    EXPECT_TRUE(menuWrite.err.contains("menu is the menu table: only its owner writes it")) << menuWrite.err.toStdString();
    EXPECT_EQ(value("SELECT has_table_privilege('menudesk_code_q', '\"MENU\"', 'UPDATE')"), "f");
    EXPECT_EQ(menudesk(QStringList { "grant", "Q", "MENU", "--read" } + workArgs()).status, 0);
    EXPECT_EQ(value("SELECT has_table_privilege('menudesk_code_q', '\"MENU\"', 'SELECT')"), "t");
}

// access on a server: beside each code string, what its roles may do with each table,
// as the server's catalogs say, whoever made the grant.
TEST_F(ServerUsersTest, AccessShowsTheTablesEachCodeStringsRolesMayReadAndWrite)
{
    // Sets up tables whose rights differ by role and by origin, then reads the same answer in all
    // three output forms: JSON for every right, CSV and text for their layout.
    ASSERT_EQ(menudesk(QStringList { "import", "--server-setup" } + workArgs()).status, 0);
    work.sql("CREATE TABLE \"LOANS\" (\"Id\" integer PRIMARY KEY); CREATE TABLE \"SECRET\" (\"Id\" integer);"
             "CREATE TABLE \"NOTICES\" (\"Id\" integer); CREATE SCHEMA archive; CREATE TABLE archive.\"OLD\" (\"Id\" integer)");
    // From here on A writes LOANS and B reads it. Someone holding both has the sum of the two,
    // which the "ab" column checks.
    ASSERT_EQ(menudesk(QStringList { "grant", "A", "LOANS", "--write" } + workArgs()).status, 0);
    ASSERT_EQ(menudesk(QStringList { "grant", "B", "LOANS", "--read" } + workArgs()).status, 0);
    // Grants made by hand: a mix that grant does not make, PUBLIC's, and a table whose
    // schema only another role may use.
    serverSql(work.serverDatabase(), "GRANT SELECT ON \"SECRET\" TO menudesk_code_a; GRANT INSERT ON \"SECRET\" TO "
                                     "menudesk_code_b; GRANT USAGE ON SCHEMA public TO PUBLIC;"
                                     "GRANT SELECT ON \"NOTICES\" TO PUBLIC; GRANT SELECT ON archive.\"OLD\" TO "
                                     "menudesk_code_a; GRANT USAGE ON SCHEMA archive TO menudesk_code_b");
    // No test makes the role of J.
    ASSERT_EQ(value("SELECT count(*) FROM pg_roles WHERE rolname = 'menudesk_code_j'"), "0");
    // Five code strings, each a column of its own. The quoted empty one stands for a user without
    // codes, and J is a letter whose role does not exist.
    const QStringList access = QStringList { "access", "--codes", "A,B,ab,\"\",J" } + workArgs();

    struct Case {
        std::string table;
        std::vector<std::string> rights; // A, B, ab, "", J
    };
    // Rights add up over the roles of a code string. On SECRET, A has SELECT and B has INSERT: a
    // mix that is neither read nor write is given by its privileges. On archive.OLD, A may select
    // but not use the schema, B the reverse, so neither reads it alone and ab does. PUBLIC's grant
    // on NOTICES reaches even the empty string and J.
    const std::vector<Case> cases {
        { "MENU", { "read", "read", "read", "none", "none" } },
        { "LOANS", { "write", "read", "write", "none", "none" } },
        { "SECRET", { "read", "INSERT", "SELECT INSERT", "none", "none" } },
        { "NOTICES", { "read", "read", "read", "read", "read" } },
        { "archive.OLD", { "none", "none", "read", "none", "none" } },
    };
    const Finished json = menudesk(access + QStringList { "--json" });
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QJsonObject grants = QJsonDocument::fromJson(json.out.toUtf8()).object()["grants"].toObject();
    // Keyed by table, so the check does not depend on the order in which tables are listed. A
    // table that is missing looks up as an empty list and fails the comparison.
    std::map<std::string, std::vector<std::string>> rightsOf;
    for (const QJsonValue& table : grants["tables"].toArray()) {
        std::vector<std::string>& rights = rightsOf[table["table"].toString().toStdString()];
        for (const QJsonValue& right : table["rights"].toArray())
            rights.push_back(right.toString().toStdString());
    }
    for (const Case& c : cases)
        EXPECT_EQ(rightsOf[c.table], c.rights) << c.table;
    // A missing role is named instead of quietly showing as a column of "none".
    EXPECT_EQ(grants["missingRoles"].toArray(), QJsonArray { "menudesk_code_j" });

    const Finished csv = menudesk(access + QStringList { "--csv" });
    ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
    // The empty code string is labelled with two quote characters. CSV doubles each and encloses
    // the field in two more, which makes the six here.
    EXPECT_TRUE(csv.out.startsWith("Path,Id,Tag or command,A,B,ab,\"\"\"\"\"\",J,Row\r\n")) << csv.out.toStdString();
    EXPECT_TRUE(csv.out.contains("\r\nLOANS,,table,write,read,write,none,none,\r\n")) << csv.out.toStdString();
    EXPECT_TRUE(csv.out.contains("\r\nSECRET,,table,read,INSERT,SELECT INSERT,none,none,\r\n")) << csv.out.toStdString();

    const Finished text = menudesk(access);
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    // In the text form r is read, w is write, + is a mix of other rights and a dot is none, each
    // lined up under its code string.
    for (const char* line : { "\nA B ab \"\" J  table\n", "\nr r r  .  .  MENU\n", "\nw r w  .  .  LOANS\n",
                              "\nr + +  .  .  SECRET\n", "\nno role menudesk_code_j on the server: its letter grants nothing\n" })
        EXPECT_TRUE(text.out.contains(line)) << line << " in " << text.out.toStdString();
}

// A login's codes are worked out from its roles, not read from a table. The test gives A directly
// and B by way of a group, and expects both to count.
TEST_F(ServerUsersTest, ADesktopsCodesAreTheRolesOfItsLoginAndTheServerRefusesTheRest)
{
    ASSERT_EQ(menudesk(QStringList { "import", "--server-setup" } + workArgs()).status, 0);
    const QString l = QString::fromStdString(login);
    ASSERT_EQ(menudesk(QStringList { "user", "add", l, "--codes", "A", "--password-stdin" } + workArgs(), "pw\n").status, 0);
    // B through a group role the login belongs to.
    const std::string group = login + "_group";
    // Makes the chain from the login to the group to menudesk_code_b. A look at direct memberships
    // alone would find A and miss B.
    serverSql(work.serverDatabase(), "CREATE ROLE \"" + group + "\" NOLOGIN; GRANT menudesk_code_b TO \"" + group
                                         + "\"; GRANT \"" + group + "\" TO \"" + login + "\"");
    work.sql("CREATE TABLE \"SECRET\" (\"Id\" integer PRIMARY KEY)");

    // The test server lets its logins in without a password (trust): the login is the URL's.
    const Finished run = menudesk({ "--database", urlAs(login), "--choose", "8012", "--choose", "8013", "--screenshot",
                                    work.qpath() + "/shot.png" });
    // 8012 opens Form B, which needs the inherited code B. 8013 is the disabled row and is
    // refused, which leaves the status at 0.
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("This item is not on your menu.\\n Item: 8013")) << run.out.toStdString();
    EXPECT_EQ(run.out.trimmed().split('\n').last().toStdString(),
              ("{\"active\":\"Form B\",\"bar\":[\"&File\",\"&Forms\"],\"user\":\"" + l + "\",\"windows\":[\"Form B\",\"Launcher\"]}").toStdString());

    // In process: the bar for AB, and the server's refusal of a table no code grants.
    host::HostOptions options(work.path());
    // startHost() takes no options, so the host is put together here, connected as the login
    // instead of as the server's own user.
    options.database = urlAs(login).toStdString();
    host = std::make_unique<host::Host>(options);
    registerDeliverables(*host);
    host->setDialogResponder(&responder);
    const std::optional<host::User> user = host->d().users().serverLogin();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->codes, "AB");
    host::TCursor secret(*host);
    // The refusal may come on opening the table or on the first read from it; either one satisfies
    // the test.
    EXPECT_FALSE(secret.open("SECRET") && secret.home());
    EXPECT_NE(host->errorMessage().find("permission denied"), std::string::npos) << host->errorMessage();
    // The server's own user holds no code: the desktop works for it as without users.
    host::HostOptions owner(work.path());
    // No database is set in these options, so this host connects as the folder itself says, not as
    // the login.
    auto ownHost = std::make_unique<host::Host>(owner);
    EXPECT_FALSE(ownHost->d().hasUsers());
}

// A form's script, and a report, on a table that no code role of the login may read:
// the box that reports the failure gives the server's refusal, and the grant ends it.
TEST_F(ServerUsersTest, ATableTheRolesMayNotReadGetsTheServersRefusalInABox)
{
    ASSERT_EQ(menudesk(QStringList { "import", "--server-setup" } + workArgs()).status, 0);
    const QString l = QString::fromStdString(login);
    ASSERT_EQ(menudesk(QStringList { "user", "add", l, "--codes", "A", "--password-stdin" } + workArgs(), "pw\n").status, 0);
    // The row gives the form and the report something to read once the grant is made.
    work.sql("CREATE TABLE \"SECRET\" (\"Id\" integer PRIMARY KEY); INSERT INTO \"SECRET\" VALUES (7)");
    // As a script would be written that does not look at what home answers.
    work.writeFile("SECRETFORM.form", R"({ "title": "Secret", "code": "SECRETFORM", "page": { "width": 4000, "height": 2000,
        "objects": [ { "type": "text", "name": "txtId", "x": 100, "y": 100, "width": 3000, "height": 400, "text": "" } ] } })");
    // The answers of open and home are ignored, so the script goes on to tc.value on its sixth
    // line. That is the line the box has to name, so adding or removing a line here changes the
    // number checked below.
    work.writeFile("SECRETFORM.js", "function open(event) {\n"
                                    "    if (event.isPreFilter()) return;\n"
                                    "    var tc = new TCursor();\n"
                                    "    tc.open(\"SECRET\");\n"
                                    "    tc.home();\n"
                                    "    self.setObjectValue(\"txtId\", tc.value(\"Id\"));\n"
                                    "}\n");
    work.writeFile("SECRETS.report", R"({ "title": "Secrets", "table": "SECRET", "fields": ["Id"] })");

    // The refused round has to come first, since the grant stays in place afterwards.
    for (const bool granted : { false, true }) {
        if (granted) {
            ASSERT_EQ(menudesk(QStringList { "grant", "A", "SECRET", "--read" } + workArgs()).status, 0);
        }
        responder.boxes.clear();
        host::HostOptions options(work.path());
        options.database = urlAs(login).toStdString();
        // A fresh host for each round, so the second does not work with a connection or cursor
        // left from the first.
        host = std::make_unique<host::Host>(options);
        registerDeliverables(*host);
        host->setDialogResponder(&responder);
        // Signed in by the connection, as the desktop does for a login of code roles.
        const std::optional<host::User> user = host->d().users().serverLogin();
        ASSERT_TRUE(user);
        // Without this the host would count as not signed in, and openForm would refuse before the
        // table was ever asked for.
        host->d().signedIn(*user);
        host->d().openForm("SECRETFORM");
        host->d().openReportFromDesktop("SECRETS");
        processEvents();
        const std::vector<std::string> seen = boxes();
        if (granted) {
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(seen.empty()) << seen.front();
            std::vector<std::string> titles = windows();
            // Which window comes first does not matter here, so the titles are sorted before they
            // are compared.
            std::sort(titles.begin(), titles.end());
            EXPECT_EQ(titles, (std::vector<std::string> { "Secret", "Secrets" }));
            continue;
        }
        // One box each: the script's failing line, then the report's.
        ASSERT_EQ(seen.size(), 2u);
        for (const std::string& box : seen)
            EXPECT_NE(box.find("permission denied for table SECRET"), std::string::npos) << box;
        // The form is opened before the report, so the script's box is the first of the two.
        EXPECT_NE(seen[0].find("SECRETFORM.js, line 6"), std::string::npos) << seen[0];
    }
}

// The test server asks the members of menudesk_password_logins for their password.
TEST_F(ServerUsersTest, ASignInGivesTheServerThePasswordItAsksFor)
{
    // Covers a server that asks for a password, first in scripted runs and then in the dialog. The
    // password has to reach the server, which alone decides whether it is right.
    ASSERT_EQ(menudesk(QStringList { "import", "--server-setup" } + workArgs()).status, 0);
    const QString l = QString::fromStdString(login);
    ASSERT_EQ(menudesk(QStringList { "user", "add", l, "--codes", "A", "--password-stdin" } + workArgs(),
                       "correct horse\n").status, 0);
    // Cases running at the same time may all try to make this role. An existing role raises
    // duplicate_object, two creations at the same instant unique_violation; both are ignored, and
    // the grant then works either way.
    serverSql(work.serverDatabase(), "DO $$BEGIN CREATE ROLE menudesk_password_logins NOLOGIN; EXCEPTION WHEN "
                                     "duplicate_object OR unique_violation THEN NULL; END$$; GRANT menudesk_password_logins TO \""
                                         + login + "\"");
    struct Case {
        const char* name;
        QStringList arguments;
        std::string input;
        int status;
        QString err;
        QString last;
    };
    const QString none = "{\"active\":null,\"bar\":[],\"user\":null,\"windows\":[]}";
    // The URL names the login in every case, but without a password the server does not let it in
    // and the run asks for one. A wrong password gives the same refusal as for local users.
    const std::vector<Case> cases {
        { "no password", {}, {}, 2, "the server wants a password", none },
        { "a wrong one", { "--user", l, "--password-stdin" }, "wrong horse\n", 2, host::kSignInRefused, none },
        { "the right one", { "--user", l, "--password-stdin", "--choose", "8011" }, "correct horse\n", 0, "",
          "{\"active\":\"Form A\",\"bar\":[\"&File\",\"&Forms\"],\"user\":\"" + l + "\",\"windows\":[\"Form A\",\"Launcher\"]}" },
    };
    for (const Case& c : cases) {
        const Finished run = menudesk(QStringList { "--database", urlAs(login) } + c.arguments
                                          + QStringList { "--screenshot", work.qpath() + "/shot.png" },
                                      c.input);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << c.name << ": " << run.err.toStdString();
        EXPECT_EQ(run.out.trimmed().split('\n').last().toStdString(), c.last.toStdString()) << c.name;
        // "horse" is part of both the wrong and the right password, so one search covers every
        // case.
        EXPECT_FALSE(run.out.contains("horse") || run.err.contains("horse")) << c.name;
    }

    // The dialog, by its keys.
    host::HostOptions options(work.path());
    options.database = urlAs(login).toStdString();
    host = std::make_unique<host::Host>(options);
    registerDeliverables(*host);
    host->setDialogResponder(&responder);
    // The host has to know that a sign-in is needed before it can connect as this login, since no
    // password has been given yet.
    ASSERT_TRUE(host->d().hasUsers());
    host->d().desktop().show();
    host->d().signIn([this] { host->d().openForm("LAUNCHER"); });
    processEvents();
    // Looked up once and used for both attempts: a refusal keeps the same dialog open.
    auto* dialog = host->d().desktop().findChild<host::SignInDialog*>();
    ASSERT_TRUE(dialog);
    auto* loginInput = dialog->findChild<QLineEdit*>("signInLogin");
    auto* passwordInput = dialog->findChild<QLineEdit*>("signInPassword");
    auto* message = dialog->findChild<QLabel*>("signInMessage");
    QTest::keyClicks(loginInput, l);
    QTest::keyClicks(passwordInput, "wrong horse");
    QTest::keyClick(passwordInput, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !message->text().isEmpty(); }, 10000));
    EXPECT_EQ(message->text().toStdString(), host::kSignInRefused);
    // Typed straight away, without the login: the refusal left the login in its field and emptied
    // the password.
    QTest::keyClicks(passwordInput, "correct horse");
    QTest::keyClick(passwordInput, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windows().empty(); }, 10000));
    EXPECT_EQ(host->d().desktop().codeStringText().toStdString(), "Security code: A");
    // This user was added without a name, so the text ends after the login, with no name in
    // brackets.
    EXPECT_EQ(host->d().desktop().userText(), "User: " + l);
}

} // namespace
} // namespace test
