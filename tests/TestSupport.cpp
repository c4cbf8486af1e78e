/*
 * Sets up what the tests run against and turns what they see into short strings to compare. A test
 * fills its WorkDir with a menu table and files, calls startHost to put a host on that folder,
 * acts on it, and runs processEvents before looking at the result. The environment chooses SQLite
 * or PostgreSQL, and WorkDir branches on that choice, so one test body can serve both stores. On
 * the server a WorkDir makes its own database at first need and drops it when it is destroyed.
 * Dialog boxes go to a responder that records them and gives prepared answers, while runMenudesk
 * runs the real program as a child process.
 */
#include "TestSupport.h"

#include "Deliverables.h"
#include "Desktop.h"
#include "HostPrivate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>
#include <QUuid>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <cstdlib>

namespace test {

// Fields that are not parameters, such as exec, lib and param, keep the values a new MenuRow has;
// callers set them on the returned row.
MenuRow item(std::string parent, std::string item, double parentOrder, double itemOrder, std::string tag,
             std::string security, std::string state)
{
    MenuRow r;
    r.parent = std::move(parent);
    r.item = std::move(item);
    r.parentOrder = parentOrder;
    r.itemOrder = itemOrder;
    r.tag = std::move(tag);
    r.security = std::move(security);
    r.state = std::move(state);
    return r;
}

// An item without a tag; writeMenu stores the empty tag as NULL.
MenuRow row(std::string parent, std::string item, double parentOrder, double itemOrder, std::string security)
{
    // The qualifier is needed because the parameter named item hides the function.
    return test::item(std::move(parent), std::move(item), parentOrder, itemOrder, {}, std::move(security));
}

// Any value other than exactly "postgresql", an unset variable included, means SQLite.
Backend backend()
{
    return qgetenv("MENUDESK_TEST_BACKEND") == "postgresql" ? Backend::PostgreSQL : Backend::SQLite;
}

std::string serverUrl() { return qgetenv("MENUDESK_TEST_PG_URL").toStdString(); }

// Answers why the chosen backend cannot be used, or an empty string when it can. SQLite needs
// nothing, so it gets the empty string at once.
std::string backendUnavailable()
{
    if (backend() != Backend::PostgreSQL || !serverUrl().empty())
        return {};
    // In CI a missing server fails the test as well, so that the PostgreSQL cases cannot drop out
    // unnoticed.
    if (qgetenv("CI") == "true") {
        ADD_FAILURE() << "CI runs the PostgreSQL cases, but MENUDESK_TEST_PG_URL names no server";
        return "no server in CI";
    }
    return "no PostgreSQL server (scripts/pg-test-server found no server binaries)";
}

namespace {

// The test server's URL with another database.
std::string databaseUrl(const std::string& database)
{
    // Only the path is replaced; user, host and port stay. An empty name keeps the URL's own
    // database, from which the test databases are created and dropped.
    QUrl url(QString::fromStdString(serverUrl()));
    if (!database.empty())
        url.setPath("/" + QString::fromStdString(database));
    return url.toString().toStdString();
}

} // namespace

void serverSql(const std::string& database, const std::string& statements)
{
    serverSqlAt(databaseUrl(database), statements);
}

// Opens a connection for this call alone. Statements sent together run as one transaction unless
// they control it themselves, so a failure undoes those before it. CREATE DATABASE and DROP
// DATABASE cannot run inside a transaction and must be sent by themselves.
void serverSqlAt(const std::string& url, const std::string& statements)
{
    // A failed attempt still yields a connection object, which holds the error text and has to be
    // released, so PQfinish runs on both paths.
    PGconn* conn = PQconnectdb(url.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        ADD_FAILURE() << "cannot connect to the test server: " << PQerrorMessage(conn);
    } else {
        PGresult* result = PQexec(conn, statements.c_str());
        const ExecStatusType status = PQresultStatus(result);
        // A statement without rows ends in the first status and a query in the second; rows are
        // accepted but thrown away.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            ADD_FAILURE() << "SQL failed: " << PQerrorMessage(conn) << "\n" << statements;
        PQclear(result);
    }
    PQfinish(conn);
}

WorkDir::WorkDir()
{
    // ASSERT cannot be used in a constructor, so a bad folder is recorded as a failure and the
    // test goes on.
    EXPECT_TRUE(m_dir.isValid());
}

// The DROP is sent to the URL's own database, since a session cannot drop the one it is connected
// to. FORCE ends sessions still open there, which would otherwise make the DROP fail.
WorkDir::~WorkDir()
{
    if (!m_serverDatabase.empty())
        serverSql({}, "DROP DATABASE IF EXISTS \"" + m_serverDatabase + "\" WITH (FORCE)");
}

// The first call creates the database and writes database.json; later calls return the same name.
// The result is empty for SQLite or when no server is named.
std::string WorkDir::serverDatabase()
{
    if (backend() != Backend::PostgreSQL || serverUrl().empty())
        return {};
    if (m_serverDatabase.empty()) {
        // A random name keeps test runs that share a server apart. It has 34 characters, "t_" and
        // 32 hex digits, within PostgreSQL's limit of 63 bytes. It is stored before CREATE runs,
        // and IF EXISTS in the destructor covers a CREATE that failed.
        m_serverDatabase = "t_" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
        serverSql({}, "CREATE DATABASE \"" + m_serverDatabase + "\"");
        const QUrl url(QString::fromStdString(serverUrl()));
        QJsonObject settings { { "driver", "postgresql" }, { "host", url.host() }, { "port", url.port() },
                               { "dbname", QString::fromStdString(m_serverDatabase) }, { "user", url.userName() } };
        writeFile("database.json", QJsonDocument(settings).toJson().toStdString());
    }
    return m_serverDatabase;
}

namespace {

// Runs one or more statements and stops at the first that fails. SQLite allocates the message, so
// it is released with sqlite3_free.
void exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << "SQL failed: " << (error ? error : "?") << "\n" << sql;
        sqlite3_free(error);
    }
}

// Empty text is stored as NULL, so a field left empty in a MenuRow has no value in the table. The
// index counts from 1, and SQLITE_TRANSIENT makes SQLite copy the text, which need not outlive the
// call.
void bindText(sqlite3_stmt* stmt, int i, const std::string& text)
{
    if (text.empty())
        sqlite3_bind_null(stmt, i);
    else
        sqlite3_bind_text(stmt, i, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
}

} // namespace

void WorkDir::sql(const std::string& statements)
{
    if (backend() == Backend::PostgreSQL) {
        serverSql(serverDatabase(), statements);
        return;
    }
    sqlite3* db = nullptr;
    // Opening creates tables.db if it is not there yet.
    ASSERT_EQ(sqlite3_open(file("tables.db").c_str(), &db), SQLITE_OK);
    exec(db, statements);
    sqlite3_close(db);
}

// Builds the table anew from the rows. The options shape it for the failure cases: omitField
// leaves out a field together with the key or index that needs it, and textField declares one
// field as text.
void WorkDir::writeMenu(const std::vector<MenuRow>& rows, const MenuTableOptions& options)
{
    if (backend() == Backend::PostgreSQL) {
        writeServerMenu(rows, options);
        return;
    }
    // The whole file goes, so tables made by earlier calls, under whatever name, are gone too.
    QFile::remove(QString::fromStdString(file("tables.db")));
    // The order is fixed: the loop below knows "Parent order", "Item order" and "Menu tag" by
    // their positions 2, 3 and 12, and the list of texts follows the same order.
    const std::vector<std::pair<std::string, std::string>> fields {
        { "Parent", "TEXT" }, { "Item", "TEXT" }, { "Parent order", "REAL" }, { "Item order", "REAL" },
        { "Host constant", "TEXT" }, { "Initial state", "TEXT" }, { "Accelerator keys", "TEXT" },
        { "Exec", "TEXT" }, { "Multi_Instance?", "TEXT" }, { "Security", "TEXT" }, { "Lib", "TEXT" },
        { "Param", "TEXT" }, { "Menu tag", "REAL" },
    };
    std::string create = "CREATE TABLE \"" + options.tableName + "\" (";
    std::string insert = "INSERT INTO \"" + options.tableName + "\" (";
    std::string values;
    // Positions of the fields kept, so that values are bound in step with the columns. Without
    // "Item" it holds 0, 2, 3 and so on, and the second placeholder takes field 2.
    std::vector<int> used;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].first == options.omitField)
            continue;
        create += "\"" + fields[i].first + "\" " + (fields[i].first == options.textField ? "TEXT" : fields[i].second) + ", ";
        insert += std::string(used.empty() ? "" : ", ") + "\"" + fields[i].first + "\"";
        values += std::string(used.empty() ? "?" : ", ?");
        used.push_back(int(i));
    }
    const bool keyed = options.omitField != "Parent" && options.omitField != "Item";
    // Each column ends in a comma, so something must close the list: the key, or a filler column x
    // when a key field is left out. The INSERT does not name x, which stays NULL.
    create += keyed ? "PRIMARY KEY (\"Parent\", \"Item\"))" : "x)";
    insert += ") VALUES (" + values + ")";

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file("tables.db").c_str(), &db), SQLITE_OK);
    exec(db, create);
    // The index covers both order fields and can be made only if neither is omitted.
    const bool ordered = options.omitField != "Parent order" && options.omitField != "Item order";
    if (options.withIndex && ordered)
        exec(db, "CREATE INDEX \"Parent-Item-Order\" ON \"" + options.tableName + "\" (\"Parent order\", \"Item order\")");
    if (options.omitField != "Menu tag")
        exec(db, "CREATE INDEX \"Menu tag\" ON \"" + options.tableName + "\" (\"Menu tag\")");
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    for (const MenuRow& r : rows) {
        const std::vector<std::string> texts { r.parent, r.item, {}, {}, r.constant, r.state, r.keys,
                                               r.exec, r.multi, r.security, r.lib, r.param, r.tag };
        int position = 1;
        for (int i : used) {
            if (i == 2 || i == 3) {
                sqlite3_bind_double(stmt, position, i == 2 ? r.parentOrder : r.itemOrder);
            } else if (i == 12) {
                double number = 0;
                const auto [end, error] = std::from_chars(r.tag.data(), r.tag.data() + r.tag.size(), number);
                // The tag counts as a number only if all of it was read: "12.5" is bound as 12.5,
                // while "12a" stops at the letter and goes in as text. An empty tag becomes NULL.
                if (!r.tag.empty() && error == std::errc() && end == r.tag.data() + r.tag.size())
                    sqlite3_bind_double(stmt, position, number);
                else
                    bindText(stmt, position, r.tag);
            } else {
                bindText(stmt, position, texts[std::size_t(i)]);
            }
            ++position;
        }
        // A refused row, such as a second one with the same Parent and Item, is reported and the
        // rows after it still go in.
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

namespace {

// The script's counterpart of bindText: empty text is NULL, and a quote inside is doubled, so It's
// becomes 'It''s'.
std::string literal(const std::string& text)
{
    if (text.empty())
        return "NULL";
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// Gives the shortest digits that read back as the same double, whatever the locale: 1.5 is "1.5"
// and 1.0 is "1". Such text has at most 24 characters, so the buffer is large enough.
std::string numberLiteral(double value)
{
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

} // namespace

// The same table as in tables.db: the same fields, key and indexes, REAL as double
// precision. A tag that reads as no number cannot go into a number field on the
// server: such a table makes its "Menu tag" text.
void WorkDir::writeServerMenu(const std::vector<MenuRow>& rows, const MenuTableOptions& options)
{
    const std::string database = serverDatabase();
    // Cleared for each table, so that a reason left by an earlier one does not blank the tags of
    // this one.
    m_unrepresentable.clear();
    for (const MenuRow& r : rows) {
        double number = 0;
        const auto [end, error] = std::from_chars(r.tag.data(), r.tag.data() + r.tag.size(), number);
        if (!r.tag.empty() && (error != std::errc() || end != r.tag.data() + r.tag.size()))
            m_unrepresentable = "a number field holding text (\"Menu tag\" " + r.tag + ") cannot exist on the server";
    }
    const std::vector<std::pair<std::string, std::string>> fields {
        { "Parent", "text" }, { "Item", "text" }, { "Parent order", "double precision" }, { "Item order", "double precision" },
        { "Host constant", "text" }, { "Initial state", "text" }, { "Accelerator keys", "text" },
        { "Exec", "text" }, { "Multi_Instance?", "text" }, { "Security", "text" }, { "Lib", "text" },
        { "Param", "text" }, { "Menu tag", "double precision" },
    };
    const std::string table = "\"" + options.tableName + "\"";
    // Dropping the schema clears the database, as removing tables.db does for SQLite. The script
    // is sent in one piece, so a refused row undoes everything, the DROP included.
    std::string script = "DROP SCHEMA public CASCADE; CREATE SCHEMA public; CREATE TABLE " + table + " (";
    std::vector<int> used;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].first == options.omitField)
            continue;
        script += "\"" + fields[i].first + "\" " + (fields[i].first == options.textField ? "text" : fields[i].second) + ", ";
        used.push_back(int(i));
    }
    const bool keyed = options.omitField != "Parent" && options.omitField != "Item";
    script += keyed ? "PRIMARY KEY (\"Parent\", \"Item\"));\n" : "x text);\n";
    const bool ordered = options.omitField != "Parent order" && options.omitField != "Item order";
    if (options.withIndex && ordered)
        script += "CREATE INDEX \"Parent-Item-Order\" ON " + table + " (\"Parent order\", \"Item order\");\n";
    if (options.omitField != "Menu tag")
        script += "CREATE INDEX \"Menu tag\" ON " + table + " (\"Menu tag\");\n";
    for (const MenuRow& r : rows) {
        const std::vector<std::string> texts { r.parent, r.item, {}, {}, r.constant, r.state, r.keys,
                                               r.exec, r.multi, r.security, r.lib, r.param, r.tag };
        std::string names, values;
        for (int i : used) {
            names += std::string(names.empty() ? "" : ", ") + "\"" + fields[std::size_t(i)].first + "\"";
            const bool text = fields[std::size_t(i)].first == options.textField;
            // Once a tag reads as no number, every tag of a numeric "Menu tag" goes in as NULL,
            // those that are numbers too. If textField makes that field text, the tags are kept as
            // written.
            std::string value = i == 2 ? numberLiteral(r.parentOrder)
                : i == 3               ? numberLiteral(r.itemOrder)
                : i == 12 && !text     ? (r.tag.empty() || !m_unrepresentable.empty() ? std::string("NULL") : literal(r.tag))
                                       : literal(texts[std::size_t(i)]);
            // An order field declared as text needs its number quoted: 1.5 becomes '1.5'. There is
            // no quote in a number to double.
            if (text && (i == 2 || i == 3))
                value = "'" + value + "'";
            values += (values.empty() ? "" : ", ") + value;
        }
        script += "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ");\n";
    }
    serverSql(database, script);
}

// Replaces an existing file and writes the bytes unchanged. The file is closed as the function
// returns, so a host started next reads the full content.
void WorkDir::writeFile(const std::string& name, const std::string& content)
{
    QFile out(QString::fromStdString(file(name)));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content.data(), qint64(content.size()));
}

void WorkDir::copySampleFiles()
{
    const QDir sample(MENUDESK_SAMPLE_SOURCE);
    for (const QString& name : sample.entryList({ "*.form", "*.report", "*.js" }, QDir::Files)) {
        // QFile::copy refuses to overwrite, so an earlier copy has to go first.
        QFile::remove(QDir(qpath()).filePath(name));
        ASSERT_TRUE(QFile::copy(sample.filePath(name), QDir(qpath()).filePath(name))) << name.toStdString();
    }
}

// Each box is recorded, but only a question uses up an answer. With none left the reply is "No":
// given just "Yes", the first question is accepted and the next declined.
std::string RecordingResponder::answer(const host::Box& box)
{
    boxes.push_back(box);
    if (box.kind != host::Box::Kind::Question)
        return "OK";
    if (answers.empty())
        return "No";
    std::string next = answers.front();
    answers.pop_front();
    return next;
}

// One line for each box: a mark for its kind, the caption, a colon and the text. An information
// box captioned B thus begins "iB: ".
std::vector<std::string> describe(const std::vector<host::Box>& boxes)
{
    std::vector<std::string> lines;
    for (const host::Box& box : boxes) {
        const char* mark = box.kind == host::Box::Kind::Stop ? "!" : box.kind == host::Box::Kind::Info ? "i" : "?";
        lines.push_back(mark + box.caption + ": " + box.text);
    }
    return lines;
}

// Writes a menu as one line, calling itself for pop-ups: an item is text#id/attributes, a pop-up
// its text with its entries in brackets, as in "&File[Open#8011/0,-]". A pop-up without an entry
// list gives empty brackets.
std::string describe(const std::vector<host::MenuEntry>& entries)
{
    std::string out;
    for (const host::MenuEntry& entry : entries) {
        if (!out.empty())
            out += ",";
        switch (entry.kind) {
        case host::MenuEntry::Kind::Item:
            out += entry.text + "#" + std::to_string(entry.id) + "/" + std::to_string(entry.attributes);
            break;
        case host::MenuEntry::Kind::Separator: out += "-"; break;
        case host::MenuEntry::Kind::Bar: out += "|"; break;
        case host::MenuEntry::Kind::Break: out += "~"; break;
        case host::MenuEntry::Kind::PopUp:
            out += entry.text + "[" + (entry.entries ? describe(*entry.entries) : std::string()) + "]";
            break;
        }
    }
    return out;
}

// Call it once the folder is filled. In a second call the new host is built before the old one is
// destroyed. The responder belongs to the fixture, so recorded boxes and unused answers carry
// over.
void HostTest::startHost()
{
    host = std::make_unique<host::Host>(host::HostOptions { work.path(), false });
    registerDeliverables(*host);
    host->setDialogResponder(&responder);
}

void HostTest::TearDown()
{
    // The host goes first, then the events run, so that deletions it left in the queue do not
    // reach into the next test.
    host.reset();
    processEvents();
}

std::string HostTest::shownMenu()
{
    host::Desktop& desktop = host->d().desktop();
    return desktop.applicationMenuShown() ? describe(desktop.shownMenu()) : std::string("(none)");
}

void HostTest::processEvents()
{
    QCoreApplication::processEvents();
    // Outside an event loop processEvents leaves objects given to deleteLater alive, so their
    // deletion is sent here, for all receivers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the program to its end and collects status and output. After a crash, a failed start or 60
// seconds the test fails and a Finished with its initial values comes back.
Finished runMenudesk(const QStringList& arguments, Display display)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The caller's display settings are removed, so the outcome does not depend on the machine:
    // the child gets the offscreen platform or no display at all.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    if (display == Display::Offscreen)
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(MENUDESK_BINARY, arguments);
    Finished run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "menudesk did not finish: " << process.errorString().toStdString();
        process.kill();
        // Waits for the killed child to end before its QProcess is destroyed.
        process.waitForFinished();
        return run;
    }
    run.status = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace test
