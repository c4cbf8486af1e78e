#pragma once

#include "host/Host.h"
#include "host/Menu.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace test {

// A run of the menudesk executable to its end: status and what it printed. A run
// that does not end normally within a minute is a test failure (status -1).
struct Finished {
    int status = -1;
    QString out;
    QString err;
};
enum class Display { Offscreen, None };
Finished runMenudesk(const QStringList& arguments, Display display);

// One row of a menu table. Empty text is a blank (NULL) field. The tag is written as
// a number when it reads as one, otherwise as the text itself.
struct MenuRow {
    std::string parent, item;
    double parentOrder = 0, itemOrder = 0;
    std::string constant, state, keys, exec, multi, security, lib, param, tag;
};

// An item row: Parent, Item, order, tag; the rest blank.
MenuRow item(std::string parent, std::string item, double parentOrder, double itemOrder, std::string tag,
             std::string security = {}, std::string state = {});
// A row attaching popup `item` (or adding Separator/Bar/Break) to `parent`.
MenuRow row(std::string parent, std::string item, double parentOrder, double itemOrder, std::string security = {});

struct MenuTableOptions {
    bool withIndex = true;        // the index "Parent-Item-Order"
    std::string omitField;        // a field the table lacks
    std::string tableName = "MENU";
    std::string textField;        // a number field declared TEXT, as a CSV import makes it
};

// Where the tests' tables live. The same cases run on both: the test binaries run
// once as they are and once with MENUDESK_TEST_BACKEND=postgresql, which puts each
// working folder's tables in a database of their own on the server named by
// MENUDESK_TEST_PG_URL (scripts/pg-test-server starts one; ./test does that).
enum class Backend { SQLite, PostgreSQL };
Backend backend();
// The test server's URL; empty when none runs.
std::string serverUrl();
// Skips the current test when it cannot run on this backend: a PostgreSQL run
// without a server (a failure instead under CI=true).
#define MENUDESK_SKIP_UNLESS_BACKEND_READY() \
    do { if (const std::string why = ::test::backendUnavailable(); !why.empty()) GTEST_SKIP() << why; } while (false)
std::string backendUnavailable();
// Skips a case whose table only SQLite can hold (its number fields take text too).
#define MENUDESK_SKIP_IF_ONLY_SQLITE_HOLDS(work) \
    do { if (!(work).unrepresentable().empty()) GTEST_SKIP() << "SQLite only: " << (work).unrepresentable(); } while (false)

// A working folder in a temporary directory.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    std::string path() const { return m_dir.path().toStdString(); }
    QString qpath() const { return m_dir.path(); }
    std::string file(const std::string& name) const { return path() + "/" + name; }

    // Writes the menu table anew holding rows: tables.db, or on the server the
    // folder's own database, named by its database.json.
    void writeMenu(const std::vector<MenuRow>& rows, const MenuTableOptions& options = {});
    // Runs SQL on the folder's tables (creating them).
    void sql(const std::string& statements);
    // The folder's database on the server (made on first use); empty on SQLite.
    std::string serverDatabase();
    void writeFile(const std::string& name, const std::string& content);
    // Copies the sample application's form, report and script files.
    void copySampleFiles();

    // Why the last menu table written cannot be one on the server; empty when it can.
    const std::string& unrepresentable() const { return m_unrepresentable; }

private:
    void writeServerMenu(const std::vector<MenuRow>& rows, const MenuTableOptions& options);
    QTemporaryDir m_dir;
    std::string m_unrepresentable;
    std::string m_serverDatabase;
};

// Runs SQL on a database of the test server (the server's own with an empty name);
// records a test failure with the server's message when it fails.
void serverSql(const std::string& database, const std::string& statements);
// The same on the database that url names.
void serverSqlAt(const std::string& url, const std::string& statements);

// Records every box and answers questions from a queue ("No" when it is empty).
class RecordingResponder : public host::DialogResponder {
public:
    std::string answer(const host::Box& box) override;
    std::vector<host::Box> boxes;
    std::deque<std::string> answers;
};

// "caption: text" of each box, in order; a question's line begins with "?", an info
// box's with "i", a stop box's with "!".
std::vector<std::string> describe(const std::vector<host::Box>& boxes);

// A compact form of a menu: popups as text[...], items as text#id/attributes,
// separators "-", bars "|", breaks "~", entries joined by ",".
std::string describe(const std::vector<host::MenuEntry>& entries);

// A host with the application's deliverables registered, on a working folder, with
// the dialog responder installed.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override { MENUDESK_SKIP_UNLESS_BACKEND_READY(); }
    void startHost();
    void TearDown() override;
    // The application's menu bar as Qt shows it; "(none)" when no application bar
    // is shown.
    std::string shownMenu();
    // Lets the event loop run what is posted, deferred deletes included.
    static void processEvents();

    WorkDir work;
    RecordingResponder responder;
    std::unique_ptr<host::Host> host;
};

} // namespace test
