// Shapes that an application folder or its surroundings can hand the desktop to
// stop it or turn it against its user: a runtime folder planted in the temporary
// folder, texts of megabytes on menu items, forms whose open handlers open forms
// without end.
#include "TestSupport.h"

#include "ColumnMenu.h"
#include "MenuCheck.h"
#include "Desktop.h"
#include "Windows.h"
#include "HostPrivate.h"
#include "QtEnvironment.h"
#include "ReportWindow.h"
#include "host/Form.h"
#include "host/Menu.h"

#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test {
namespace {

// ---- The runtime folder ---------------------------------------------------------

struct FileState {
    bool exists = false, link = false, directory = false;
    mode_t mode = 0;
    uid_t owner = 0;
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return {};
    return { true, S_ISLNK(status.st_mode), S_ISDIR(status.st_mode), mode_t(status.st_mode & 07777), status.st_uid };
}

// The temporary folder as a hostile neighbour leaves it, and what of the user's the
// plant points at.
class PlantedTemp {
public:
    PlantedTemp()
    {
        EXPECT_TRUE(m_temp.isValid() && m_users.isValid());
        const std::string users = m_users.path().toStdString();
        m_file = users + "/notes.txt";
        m_folder = users + "/projects";
        const int fd = ::open(m_file.c_str(), O_CREAT | O_WRONLY, 0644);
        EXPECT_GE(fd, 0);
        ::close(fd);
        ::chmod(m_file.c_str(), 0644);
        ::mkdir(m_folder.c_str(), 0755);
        ::chmod(m_folder.c_str(), 0755);
    }
    std::string temp() const { return m_temp.path().toStdString(); }
    std::string runtimePath() const { return temp() + "/menudesk-runtime-" + std::to_string(::getuid()); }
    const std::string& usersFile() const { return m_file; }
    const std::string& usersFolder() const { return m_folder; }

private:
    QTemporaryDir m_temp, m_users;
    std::string m_file, m_folder;
};

struct RuntimeCase {
    const char* name;
    std::function<void(const PlantedTemp&)> plant;
    bool keepsTheName; // the folder made is temp/menudesk-runtime-UID itself
    bool needsRoot = false;
};

const std::vector<RuntimeCase>& runtimeCases()
{
    static const std::vector<RuntimeCase> cases {
        { "nothing there", [](const PlantedTemp&) {}, true },
        { "the user's own folder, open to everyone",
          [](const PlantedTemp& t) {
              ::mkdir(t.runtimePath().c_str(), 0777);
              ::chmod(t.runtimePath().c_str(), 0777);
          },
          true },
        { "a link to a file of the user's",
          [](const PlantedTemp& t) { ::symlink(t.usersFile().c_str(), t.runtimePath().c_str()); }, false },
        { "a link to a folder of the user's",
          [](const PlantedTemp& t) { ::symlink(t.usersFolder().c_str(), t.runtimePath().c_str()); }, false },
        { "a link to nowhere",
          [](const PlantedTemp& t) { ::symlink((t.temp() + "/nowhere").c_str(), t.runtimePath().c_str()); }, false },
        { "a file",
          [](const PlantedTemp& t) { ::close(::open(t.runtimePath().c_str(), O_CREAT | O_WRONLY, 0644)); }, false },
        { "a FIFO", [](const PlantedTemp& t) { ::mkfifo(t.runtimePath().c_str(), 0644); }, false },
        { "another user's folder",
          [](const PlantedTemp& t) {
              ::mkdir(t.runtimePath().c_str(), 0755);
              ::chmod(t.runtimePath().c_str(), 0755);
              EXPECT_EQ(::chown(t.runtimePath().c_str(), 65534, 65534), 0);
          },
          false, true },
    };
    return cases;
}

void expectPrivateFolder(const std::string& folder)
{
    const FileState state = stateOf(folder);
    EXPECT_TRUE(state.exists && state.directory && !state.link) << folder;
    EXPECT_EQ(state.owner, ::getuid()) << folder;
    EXPECT_EQ(state.mode, mode_t(0700)) << folder;
}

TEST(HostileRuntimeFolderTest, NoLinkIsFollowedAndNothingOfTheUsersChanges)
{
    for (const RuntimeCase& c : runtimeCases()) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::getuid() != 0)
            continue; // only root can give a folder to another user
        const PlantedTemp temp;
        c.plant(temp);
        const FileState planted = stateOf(temp.runtimePath());
        const FileState file = stateOf(temp.usersFile()), folder = stateOf(temp.usersFolder());

        const std::string made = host::makeRuntimeFolder(temp.temp());

        ASSERT_FALSE(made.empty());
        expectPrivateFolder(made);
        if (c.keepsTheName) {
            EXPECT_EQ(made, temp.runtimePath());
        } else {
            // A fresh folder beside it; what stood there stands as it was.
            EXPECT_EQ(made.rfind(temp.runtimePath() + "-", 0), 0u) << made;
            EXPECT_EQ(stateOf(temp.runtimePath()), planted);
        }
        EXPECT_EQ(stateOf(temp.usersFile()), file);
        EXPECT_EQ(stateOf(temp.usersFolder()), folder);
        EXPECT_FALSE(stateOf(temp.temp() + "/nowhere").exists);
    }
}

// What a program does at its start, with the session giving no runtime folder.
TEST(HostileRuntimeFolderTest, TheStartMakesItsOwnFolderBesideAPlantedLink)
{
    const PlantedTemp temp;
    ASSERT_EQ(::symlink(temp.usersFile().c_str(), temp.runtimePath().c_str()), 0);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), tmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QByteArray::fromStdString(temp.temp()));

    host::prepareQtEnvironment();
    const std::string given = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();

    qputenv("XDG_RUNTIME_DIR", runtime);
    if (tmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    EXPECT_NE(given, temp.runtimePath());
    expectPrivateFolder(given);
    EXPECT_EQ(stateOf(temp.usersFile()).mode, mode_t(0644));
}

// ---- Long texts on the menu -----------------------------------------------------

const std::string kBig(10 * 1024 * 1024, 'x');              // 10 MiB
const std::string kEllipsis = "\u2026";
const std::string kShownBig = std::string(host::MenuTextShown - 1, 'x') + kEllipsis;

MenuRow methodItem(std::string parent, std::string text, double order, std::string tag)
{
    MenuRow r = item(std::move(parent), std::move(text), 1, order, std::move(tag));
    r.exec = "Method";
    r.lib = "AUXLIB";
    r.param = "DoMethodA";
    return r;
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Each case: one row of its own in "&Forms", how the menu shows its text, and what its
// status line says.
struct LongTextCase {
    const char* name;
    MenuRow row;
    std::string shown;       // the item's text in the popup, as Qt holds it
    std::string statusText;  // empty: "Runs " and the item's text, shortened
};

MenuRow withKeys(MenuRow r, std::string keys)
{
    r.keys = std::move(keys);
    return r;
}

MenuRow withParam(MenuRow r, std::string exec, std::string param)
{
    r.exec = std::move(exec);
    r.param = std::move(param);
    return r;
}

std::vector<LongTextCase> longTextCases()
{
    const std::size_t n = host::MenuTextShown;
    return {
        { "a 10 MiB text", methodItem("&Forms", kBig, 1, "21"), kShownBig },
        { "a 10 MiB text with its key", withKeys(methodItem("&Forms", kBig, 1, "21"), "F5"), kShownBig + "\t    F5" },
        { "10 MiB of key text", withKeys(methodItem("&Forms", "Keys", 1, "21"), kBig),
          "Keys\t    " + std::string(n - 5, 'x') + kEllipsis },
        { "a text of exactly the length shown", methodItem("&Forms", std::string(n, 'y'), 1, "21"), std::string(n, 'y') },
        { "one character more", methodItem("&Forms", std::string(n + 1, 'y'), 1, "21"),
          std::string(n - 1, 'y') + kEllipsis },
        { "two-byte characters, cut between characters", methodItem("&Forms", repeated("\u00e9", 3 * n), 1, "21"),
          repeated("\u00e9", n - 1) + kEllipsis },
        { "four-byte characters", methodItem("&Forms", repeated("\U0001F600", n + 3), 1, "21"),
          repeated("\U0001F600", n - 1) + kEllipsis },
        { "a cut right after an ampersand", methodItem("&Forms", std::string(n - 2, 'y') + "&z" + kBig, 1, "21"),
          std::string(n - 2, 'y') + kEllipsis },
        { "a cut after an escaped ampersand", methodItem("&Forms", std::string(n - 3, 'y') + "&&z" + kBig, 1, "21"),
          std::string(n - 3, 'y') + "&&" + kEllipsis },
        { "a 10 MiB method name, which the status line leaves out",
          withParam(methodItem("&Forms", "Method", 1, "21"), "Method", kBig), "Method", "Runs Method" },
        { "a 10 MiB window title in the status line",
          withParam(methodItem("&Forms", "Form", 1, "21"), "Form", "FORMA|" + kBig), "Form",
          "Opens " + std::string(n - 7, 'x') + kEllipsis },
    };
}

class HostileShapesTest : public HostTest {
protected:
    void SetUp() override { work.copySampleFiles(); }
    void startLauncher(const std::vector<MenuRow>& rows)
    {
        work.writeMenu(rows);
        startHost();
        host::Form launcher(*host);
        ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
        desktop().show();
        processEvents();
    }
    host::Desktop& desktop() const { return host->d().desktop(); }
    QMenu* popup(const QString& title) const
    {
        for (QAction* action : desktop().menuBar()->actions())
            if (action->text() == title)
                return action->menu();
        return nullptr;
    }
    // Opens the popup from the bar, paints it and points at its entry `index`:
    // what freezes the desktop when a text is too long. The status line's text then.
    QString openAndHover(QMenu* menu, int index)
    {
        desktop().menuBar()->setActiveAction(menu->menuAction());
        processEvents();
        EXPECT_TRUE(menu->isVisible());
        menu->repaint();
        const QList<QAction*> actions = menu->actions();
        if (index >= actions.size())
            return {};
        QAction* a = actions[index];
        const auto* columns = qobject_cast<host::ColumnMenu*>(menu);
        const QRect place = columns ? columns->itemGeometry(a) : menu->actionGeometry(a);
        // Away from where the menu opened first, then onto the item in steps, as a hand moves.
        for (int step = 9; step >= 0; --step) {
            // Near its start: a long text may reach past the screen, where the menu is cut off.
            const QPoint at = step == 9 ? QPoint(1, 1) : QPoint(place.left() + 8, place.center().y() + step);
            QMouseEvent move(QEvent::MouseMove, at, menu->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(menu, &move);
            processEvents();
        }
        const QString status = desktop().statusText();
        menu->hide();
        processEvents();
        return status;
    }
    std::vector<std::string> boxes() const { return describe(responder.boxes); }
};

TEST_F(HostileShapesTest, AnItemShowsAtMostTheDocumentedLengthAndStillRuns)
{
    for (const LongTextCase& c : longTextCases()) {
        SCOPED_TRACE(c.name);
        startLauncher({ c.row, row("Main", "&Forms", 9, 1) });
        QMenu* forms = popup("&Forms");
        ASSERT_NE(forms, nullptr);
        const QString status = openAndHover(forms, 0);
        ASSERT_FALSE(forms->actions().isEmpty());
        QAction* shown = forms->actions().front();
        EXPECT_EQ(shown->text().toStdString(), c.shown);
        // The item's text as a user reads it: without the "&" marks, before the tab.
        std::string plain;
        const std::string& text = c.row.item;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] != '&' || (i + 1 < text.size() && text[i + 1] == '&' && ++i))
                plain += text[i];
        EXPECT_EQ(status.toStdString(), c.statusText.empty() ? host::shownStatusText("Runs " + plain) : c.statusText);
        // The bar as read back holds the same texts.
        EXPECT_NE(shownMenu().find(c.shown), std::string::npos);
        // The choice finds its row, whose text is the whole one.
        if (c.row.param == "DoMethodA") {
            responder.boxes.clear();
            host->d().deliverMenuChoice(8021);
            processEvents();
            EXPECT_EQ(boxes(), std::vector<std::string> { "iA: You've executed Method A in the Auxilary Library." });
        }
        host.reset();
        processEvents();
    }
}

TEST_F(HostileShapesTest, AKeyAfterALongTextStillBinds)
{
    startLauncher({ withKeys(methodItem("&Forms", kBig, 1, "21"), "F5"), row("Main", "&Forms", 9, 1) });
    EXPECT_EQ(desktop().boundKeys(), (std::map<QString, std::int16_t> { { "F5", 8021 } }));
}

// Popups whose own text is long, and popups shown in columns, open and show the
// shortened texts.
TEST_F(HostileShapesTest, APopUpOfALongTitleOrInColumnsOpensShortened)
{
    startLauncher({ methodItem(kBig, "Inside", 1, "21"), row("Main", kBig, 9, 1),
                    methodItem("&Columns", "Left", 1, "22"), row("&Columns", "Break", 1, 2),
                    methodItem("&Columns", kBig, 3, "23"), row("Main", "&Columns", 9, 2) });
    QMenu* big = popup(QString::fromStdString(kShownBig));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(openAndHover(big, 0), "Runs Inside");

    QMenu* columns = popup("&Columns");
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(openAndHover(columns, 0), "Runs Left");
    ASSERT_EQ(columns->actions().size(), 3);
    EXPECT_EQ(columns->actions()[2]->text().toStdString(), kShownBig);
    // Laid out in its own column, after the break.
    auto* laidOut = qobject_cast<host::ColumnMenu*>(columns);
    ASSERT_NE(laidOut, nullptr);
    EXPECT_EQ(laidOut->columnOf(columns->actions()[2]), 1);
    EXPECT_FALSE(laidOut->itemGeometry(columns->actions()[2]).isNull());
}

// The check names the rows whose text the menu shortens, and only those.
TEST_F(HostileShapesTest, CheckWarnsAboutARowWhoseTextIsShortened)
{
    const std::size_t n = host::MenuTextShown;
    work.writeMenu({ methodItem("&Forms", std::string(n, 'y'), 1, "21"), methodItem("&Forms", kBig, 2, "22"),
                     methodItem("&Forms", repeated("\u00e9", n), 3, "23"), row("Main", "&Forms", 9, 1) });
    startHost();
    std::vector<std::string> found;
    for (const Finding& finding : checkMenuTable(*host).findings)
        if (finding.message.find("longer than") != std::string::npos)
            found.push_back((finding.row ? finding.row->item.substr(0, 8) : "(table)") + ": " + finding.message);
    EXPECT_EQ(found, std::vector<std::string> { "xxxxxxxx: the text is longer than 100 characters: the menu shows its start and \"\u2026\"" });
}

// A form row's title is the window's: its frame shows the start of a long one, and
// the row finds its window again by the whole title.
TEST_F(HostileShapesTest, AWindowShowsAtMostTheDocumentedLengthOfItsTitle)
{
    const std::string title = repeated("\u00e9", 200) + kBig;
    startLauncher({ withParam(methodItem("&Forms", "Form", 1, "21"), "Form", "FORMA|" + title),
                    row("Main", "&Forms", 9, 1) });
    for (int choice = 0; choice < 2; ++choice) {
        host->d().deliverMenuChoice(8021);
        processEvents();
    }
    EXPECT_EQ(boxes(), std::vector<std::string> {});
    ASSERT_EQ(host->d().windowTitles(), (std::vector<std::string> { title, "Launcher" }));
    const host::WindowEntry* shown = host->d().window(host->d().findWindow(host::WindowEntry::Kind::Form, title));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->sub->windowTitle().toStdString(), repeated("\u00e9", host::WindowTitleShown - 1) + kEllipsis);
    shown->sub->repaint();
    host::Form form(*host);
    ASSERT_TRUE(form.attach(title));
    EXPECT_EQ(form.getTitle(), title);
}

// The sample's report lists the menu table's rows: a cell shows the start of a long field.
TEST_F(HostileShapesTest, AReportCellShowsAtMostTheDocumentedLength)
{
    startLauncher({ methodItem("&Forms", kBig, 1, "21"), row("Main", "&Forms", 9, 1) });
    const std::uint64_t id = host->d().openReport("MENUITEMS");
    ASSERT_NE(id, 0u) << host->errorMessage();
    processEvents();
    auto* report = qobject_cast<QTableWidget*>(host->d().window(id)->sub->widget());
    ASSERT_NE(report, nullptr);
    report->repaint();
    std::vector<std::string> items;
    for (int row = 0; row < report->rowCount(); ++row)
        items.push_back(report->item(row, 1)->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string> { std::string(host::ReportCellShown - 1, 'x') + kEllipsis, "&Forms" }));
}

// Message boxes shown for real, without the responder: a row's text reaches many of
// them ("Cannot open: ...", "Unable to run ...").
TEST_F(HostileShapesTest, ABoxShowsAtMostTheDocumentedLengthOfItsText)
{
    startLauncher({ methodItem("&Forms", "Method", 1, "21"), row("Main", "&Forms", 9, 1) });
    host->setDialogResponder(nullptr);
    const std::vector<std::function<void()>> boxes {
        [&] { host->msgStop("Stop", kBig); },
        [&] { host->msgInfo("Info", kBig); },
        [&] { EXPECT_EQ(host->msgQuestion("Question", kBig), "No"); },
    };
    for (const auto& show : boxes) {
        QString shownText;
        QTimer poll;
        // Polled: the box shows only once its own event loop runs.
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            shownText = box->text();
            box->reject();
        });
        poll.start(20);
        show();
        poll.stop();
        EXPECT_EQ(shownText.toStdString(), std::string(host::BoxTextShown - 1, 'x') + kEllipsis);
    }
    host->setDialogResponder(&responder);
}

// ---- Forms that open forms from their open handlers -----------------------------

std::string formFile(const std::string& title, const std::string& code)
{
    return R"({"title": ")" + title + R"(", "code": ")" + code
        + R"(", "page": {"width": 3000, "height": 1500, "objects": []}})";
}

struct NestedOpenCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> scripts; // code name, its open handler's body
    std::string first;                                     // the form opened
    std::size_t windows;                                   // forms open after it
    std::vector<std::string> boxes;
};

std::vector<NestedOpenCase> nestedOpenCases()
{
    const std::string tooDeep = "forms opened from open handlers, one inside another, more than 16 deep.";
    return {
        { "a form that opens itself", { { "SELF", "new Form().open('SELF');" } }, "SELF", 16,
          { "!Error: Form \"SELF\" was not opened: " + tooDeep } },
        { "a form that opens itself and goes on when it cannot",
          { { "SELF", "if (!new Form().open('SELF')) new Form().open('SELF');" } }, "SELF", 16,
          { "!Error: Form \"SELF\" was not opened: " + tooDeep } },
        { "two forms that open each other",
          { { "PING", "new Form().open('PONG');" }, { "PONG", "new Form().open('PING');" } }, "PING", 16,
          { "!Error: Form \"" + std::string("PING") + "\" was not opened: " + tooDeep } },
        { "a form that opens itself twice", { { "SELF", "new Form().open('SELF'); new Form().open('SELF');" } },
          "SELF", 100, { "!Error: Form \"SELF\" was not opened: " + tooDeep } },
        { "a form that opens 150 others",
          { { "FAN", "for (var i = 0; i < 150; ++i) new Form().open('LEAF');" }, { "LEAF", "" } }, "FAN", 100,
          { "!Error: Form \"LEAF\" was not opened: the open handlers of one form opening opened more than 100 forms." } },
        { "a form that opens one other, which opens one more",
          { { "ONE", "new Form().open('TWO');" }, { "TWO", "new Form().open('LEAF');" }, { "LEAF", "" } }, "ONE", 3,
          {} },
    };
}

TEST_F(HostileShapesTest, NestedOpensEndAtTheLimitWithOneBox)
{
    for (const NestedOpenCase& c : nestedOpenCases()) {
        SCOPED_TRACE(c.name);
        work.writeMenu({ methodItem("&Forms", "Method A", 1, "21"), row("Main", "&Forms", 9, 1) });
        for (const auto& [code, body] : c.scripts) {
            work.writeFile(code + ".form", formFile(code, code));
            work.writeFile(code + ".js", "function open(event) {\n    if (event.isPreFilter()) return;\n    " + body
                                             + "\n}\n");
        }
        startHost();
        host::Form first(*host);
        EXPECT_TRUE(first.open(c.first)) << host->errorMessage();
        processEvents();
        EXPECT_EQ(host->d().windowTitles().size(), c.windows);
        EXPECT_EQ(boxes(), c.boxes);

        // The host goes on: the next open is no nested one, and nothing more is said.
        responder.boxes.clear();
        host::Form launcher(*host);
        EXPECT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
        processEvents();
        EXPECT_EQ(host->d().windowTitles().size(), c.windows + 1);
        EXPECT_EQ(boxes(), std::vector<std::string> {});
        host.reset();
        processEvents();
        responder.boxes.clear();
    }
}

} // namespace
} // namespace test
