// Tables on a PostgreSQL server: where the server is named, what the server store
// does that SQLite has no counterpart for, and a server that stops under a desktop.
#include "TestSupport.h"

#include "Database.h"
#include "Deliverables.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "modules/pg/PostgresCursor.h"
#include "modules/pg/PostgresModule.h"
#include "modules/pg/PostgresStore.h"
#include "ServerAddress.h"
#include "host/Form.h"
#include "host/TCursor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <libpq-fe.h>

#include <functional>

namespace test {
namespace {

using host::ErrorCode;

// Every case here is about the server: its working folders keep their tables there.
#define SKIP_WITHOUT_SERVER()                                                      \
    do {                                                                           \
        qputenv("MENUDESK_TEST_BACKEND", "postgresql");                            \
        if (serverUrl().empty()) {                                                 \
            if (qgetenv("CI") == "true")                                           \
                FAIL() << "CI runs the server cases, but no server is named";      \
            GTEST_SKIP() << "no PostgreSQL server (MENUDESK_TEST_PG_URL is empty)"; \
        }                                                                          \
    } while (false)

struct AddressCase {
    const char* name;
    std::string url;  // or, when json is set, the URL is unused
    std::string json; // database.json's text
    std::string described; // describe() of the address; empty: refused
    std::string refusal;   // what the refusal names
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AddressTest : public ::testing::TestWithParam<AddressCase> { };

TEST_P(AddressTest, NamesTheServerOrSaysWhyNot)
{
    const AddressCase& c = GetParam();
    WorkDir work;
    try {
        host::ServerAddress address;
        if (c.json.empty()) {
            address = host::serverAddressFromUrl(c.url);
        } else {
            work.writeFile("database.json", c.json);
            address = host::serverAddressFromFile(QString::fromStdString(work.file("database.json")));
        }
        EXPECT_EQ(address.describe(), c.described);
    } catch (const host::Failure& failure) {
        EXPECT_TRUE(c.described.empty()) << failure.message();
        EXPECT_EQ(failure.code(), ErrorCode::DatabaseSettingsInvalid);
        EXPECT_NE(failure.message().find(c.refusal), std::string::npos) << failure.message();
        EXPECT_EQ(failure.message().find("s3cret"), std::string::npos) << "a password was printed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Server, AddressTest,
    ::testing::Values(
        AddressCase { "FullUrl", "postgresql://ann@db.example:6543/office", {}, "postgresql://ann@db.example:6543/office", {} },
        AddressCase { "SocketFolder", "postgresql://ann@:5433/office?host=/run/pg", {}, "postgresql://ann@/run/pg:5433/office", {} },
        AddressCase { "PasswordInUrl", "postgresql://ann:s3cret@db/office", {}, {}, "PGPASSWORD" },
        AddressCase { "OtherScheme", "mysql://ann@db/office", {}, {}, "expected postgresql://" },
        AddressCase { "UnknownParameter", "postgresql://db/office?sslmode=disable", {}, {}, "sslmode" },
        AddressCase { "JsonFile", {}, R"({"driver": "postgresql", "host": "db", "port": 6000, "dbname": "o", "user": "ann"})",
                      "postgresql://ann@db:6000/o", {} },
        AddressCase { "JsonPassword", {}, R"({"driver": "postgresql", "password": "s3cret"})", {}, "must not hold a password" },
        AddressCase { "JsonOtherDriver", {}, R"({"driver": "sqlite"})", {}, "\"driver\": \"postgresql\"" },
        AddressCase { "JsonUnknownKey", {}, R"({"driver": "postgresql", "hots": "db"})", {}, "unknown key \"hots\"" },
        AddressCase { "JsonBadPort", {}, R"({"driver": "postgresql", "port": "99999"})", {}, "\"port\"" },
        AddressCase { "JsonNotJson", {}, "driver=postgresql", {}, "is not a JSON object" }),
    [](const auto& info) { return std::string(info.param.name); });

class ServerStoreTest : public HostTest {
protected:
    void SetUp() override { SKIP_WITHOUT_SERVER(); }
    host::PostgresStore& store() { return dynamic_cast<host::PostgresTableStore&>(*host->d().database().server()).store(); }
};

// Names as the server folds them (an unquoted name is lower case) still open in any
// case; text sorts bytewise with blanks first, whatever the database's collation.
TEST_F(ServerStoreTest, NamesInAnyCaseAndSQLitesOrder)
{
    work.sql("CREATE TABLE menu (parent text, item text, n double precision, PRIMARY KEY (parent, item));"
             "CREATE INDEX \"By N\" ON menu (n, item);"
             "INSERT INTO menu VALUES ('a', 'x', 2), ('B', 'y', 1), ('_', 'z', NULL), ('b', 'w', 1)");
    startHost();
    host::TCursor cursor(*host);
    ASSERT_TRUE(cursor.open("MENU")) << host->errorMessage();
    EXPECT_EQ(cursor.tableName(), "menu");
    std::vector<std::string> seen;
    cursor.scan([&] { seen.push_back(cursor["PARENT"] + cursor["Item"] + cursor["N"]); });
    EXPECT_EQ(seen, (std::vector<std::string> { "By1", "_z", "ax2", "bw1" }));

    ASSERT_TRUE(cursor.switchIndex("by n")) << host->errorMessage();
    seen.clear();
    cursor.scan([&] { seen.push_back(cursor["parent"]); });
    EXPECT_EQ(seen, (std::vector<std::string> { "_", "b", "B", "a" })); // n blank first, then item w before y
    EXPECT_FALSE(cursor.switchIndex("menu_pkey_x"));
    EXPECT_EQ(host->errorCode(), ErrorCode::IndexNotFound);
}

// A scan in an index's order gives the records as the server's own ORDER BY does,
// whichever side puts them in order: numbers with NaN and the infinities, text
// bytewise with trailing blanks, ties broken by the key, and the types ordered by
// the server (numeric, bigint, char(n)).
TEST_F(ServerStoreTest, ScanOrderIsTheServersForEveryKindOfField)
{
    const std::string numbers = "NULL, 'NaN', 'Infinity', '-Infinity', '-0', '0', '1.5', '-2', '1e300', '1.5', '-1e-300', NULL";
    const std::string integers = "NULL, '0', '-7', '2147483647', '-2147483648', '3', '3', NULL";
    const std::string texts = "NULL, 'x', 'x ', '', 'X', 'é', 'e', 'ü', 'x', NULL, 'a b', 'ab'";
    const struct {
        const char* type;
        const std::string& values;
    } cases[] = {
        { "double precision", numbers }, { "real", "NULL, 'NaN', '-Infinity', '0.1', '0.1', '-0', '3e38'" },
        { "numeric", "NULL, 'NaN', '0.30000000000000000001', '0.3', '-1', '0.3'" }, { "integer", integers },
        { "smallint", "NULL, '-32768', '32767', '0', '0'" }, { "bigint", "NULL, '9007199254740993', '9007199254740992', '-1'" },
        { "text", texts }, { "varchar(8)", texts }, { "char(3)", texts },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string table = "ordered";
        // Keys in bytewise order are not in insertion order, so that ties show their order.
        std::string rows;
        std::size_t i = 0;
        for (std::size_t start = 0; start < c.values.size(); ++i) {
            std::size_t end = c.values.find(", ", start);
            end = end == std::string::npos ? c.values.size() : end;
            rows += std::string(rows.empty() ? "" : ", ") + "('" + "zZa_"[i % 4] + std::to_string(100 - i) + "', "
                + c.values.substr(start, end - start) + ")";
            start = end + 2;
        }
        work.sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (k text PRIMARY KEY, n " + c.type + "); CREATE INDEX \"By N\" ON " + table
                 + " (n); INSERT INTO " + table + " VALUES " + rows);
        startHost();
        host::TCursor cursor(*host);
        ASSERT_TRUE(cursor.open(table)) << host->errorMessage();
        ASSERT_TRUE(cursor.switchIndex("By N")) << host->errorMessage();
        std::vector<std::string> seen, expected;
        cursor.scan([&] { seen.push_back(cursor["k"]); });
        const bool text = c.values == texts;
        host::ResultPtr order = store().query("SELECT k FROM " + table + " ORDER BY n" + (text ? " COLLATE \"C\"" : "")
                                                  + " NULLS FIRST, k COLLATE \"C\"",
                                              {}, "Reading the order");
        for (int row = 0; row < PQntuples(order.get()); ++row)
            expected.push_back(PQgetvalue(order.get(), row, 0));
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(seen.size(), i);
    }
}

// Without a key, records tie on their place in the table, which a scan of some
// fields reads too, for the order and the marks.
TEST_F(ServerStoreTest, AScanOfSomeFieldsOfATableWithoutAKey)
{
    work.sql("CREATE TABLE nokey (a text, b double precision, c text); CREATE INDEX \"By B\" ON nokey (b);"
             "INSERT INTO nokey VALUES ('x', 2, 'p'), ('y', 1, 'q'), ('z', 1, 'r')");
    startHost();
    host::TCursor cursor(*host);
    ASSERT_TRUE(cursor.open("nokey")) << host->errorMessage();
    ASSERT_TRUE(cursor.switchIndex("By B")) << host->errorMessage();
    const int c = cursor.fieldNo("c");
    std::vector<std::string> seen;
    std::vector<host::RecordMark> marks;
    cursor.scan({ c }, [&] {
        seen.push_back(std::string(cursor.valueView(c)));
        marks.push_back(cursor.mark());
    });
    EXPECT_EQ(seen, (std::vector<std::string> { "q", "r", "p" }));
    for (std::size_t i = 0; i < marks.size(); ++i) {
        ASSERT_TRUE(cursor.moveTo(marks[i])) << host->errorMessage();
        EXPECT_EQ(cursor["c"], seen[i]);
    }
}

TEST_F(ServerStoreTest, DesktopsReadInReadOnlyTransactions)
{
    work.writeMenu({ row("&File", "Open", 1, 1) });
    startHost();
    host::TCursor cursor(*host);
    ASSERT_TRUE(cursor.open("MENU")) << host->errorMessage();
    try {
        store().query("DELETE FROM \"MENU\"", {}, "Deleting");
        ADD_FAILURE() << "a desktop's connection wrote";
    } catch (const host::Failure& failure) {
        EXPECT_EQ(failure.code(), ErrorCode::DatabaseError);
        EXPECT_NE(failure.message().find("read-only transaction"), std::string::npos) << failure.message();
    }
    EXPECT_TRUE(cursor.home());
    EXPECT_EQ(cursor["Item"], "Open");
}

// A start's preparation asks the start's first reads ahead on the connection it
// hands over: each answer serves that statement's first asking there, within a
// second of being got, and once only; after that the server is asked.
TEST_F(ServerStoreTest, AnswersAskedAheadServeOnlyTheirFirstAsking)
{
    work.sql("CREATE TABLE menu (a text, b text)");
    const host::ServerAddress address = host::serverAddressFromFile(QString::fromStdString(work.file("database.json")));
    const auto fields = [](host::PostgresStore& store) { return store.table("MENU")->columns.size(); };
    {
        host::PostgresStore::prepare(address);
        work.sql("ALTER TABLE menu ADD COLUMN c text");
        host::PostgresStore store(address);
        EXPECT_EQ(fields(store), 2u) << "the description asked ahead";
        EXPECT_EQ(fields(store), 3u) << "asked again";
    }
    {
        host::PostgresStore::prepare(address);
        QThread::msleep(1100);
        work.sql("ALTER TABLE menu ADD COLUMN d text");
        host::PostgresStore store(address);
        EXPECT_EQ(fields(store), 4u) << "an answer older than a second";
    }
}

TEST_F(ServerStoreTest, UnreachableServerIsNamedInTheFailure)
{
    work.writeFile("database.json", R"({"driver": "postgresql", "host": "127.0.0.1", "port": 1, "dbname": "office", "user": "ann"})");
    startHost();
    host::TCursor cursor(*host);
    EXPECT_FALSE(cursor.open("MENU"));
    EXPECT_EQ(host->errorCode(), ErrorCode::ServerUnavailable);
    EXPECT_NE(host->errorMessage().find("postgresql://ann@127.0.0.1:1/office"), std::string::npos) << host->errorMessage();
    // libpq's lines, on one line, as sentences.
    EXPECT_NE(host->errorMessage().find("Connection refused. Is the server running"), std::string::npos)
        << host->errorMessage();
}

// What the server's cursor offers beside the table layer's scans and lookups: a
// record found again by its mark, a lookup on several fields, text without trailing
// blanks.
TEST_F(ServerStoreTest, MarksAndLookupsOnSeveralFields)
{
    work.writeMenu({ item("&File", "Open  ", 1, 1, "1"), item("&File", "Close", 1, 2, "2"), item("&Edit", "Open", 2, 1, "3") });
    startHost();
    host::PostgresCursor cursor(store(), store().table("menu"));
    const auto info = store().table("MENU");
    const int parent = info->column("Parent"), itemField = info->column("Item"), tag = info->column("Menu tag");
    ASSERT_TRUE(cursor.locate(std::vector<int> { parent, itemField }, { "&Edit", "Open" }));
    EXPECT_EQ(cursor.value(tag), "3");
    EXPECT_TRUE(cursor.isNumber(tag));
    EXPECT_FALSE(cursor.isNumber(parent));
    const long long mark = cursor.mark();
    ASSERT_TRUE(cursor.first());
    EXPECT_EQ(cursor.value(itemField), "Open"); // key order: "&Edit" first
    ASSERT_TRUE(cursor.next());
    EXPECT_EQ(cursor.value(itemField), "Close");
    std::string buffer;
    ASSERT_TRUE(cursor.next());
    EXPECT_EQ(cursor.view(itemField, buffer), "Open");
    ASSERT_TRUE(cursor.moveTo(mark));
    EXPECT_EQ(cursor.value(parent), "&Edit");
    ASSERT_TRUE(cursor.next()); // on in key order from the record moved to
    EXPECT_EQ(cursor.value(itemField), "Close");
    EXPECT_FALSE(cursor.locate(std::vector<int> { parent, tag }, { "&File", "one" })); // no number: no match
    EXPECT_FALSE(cursor.onRecord());
}

// check names the server's table where it finds something, in its lines, its notes
// and its JSON document: the address as database.json gives it, never tables.db.
TEST_F(ServerStoreTest, CheckNamesTheServersTable)
{
    work.writeMenu({ item("&P", "&One", 1, 1, "1"), item("&P", "&Other", 1, 2, "2"), row("Main", "&P", 2, 1) });
    const QString address = QString::fromStdString(
        host::serverAddressFromFile(QString::fromStdString(work.file("database.json"))).describe());
    ASSERT_TRUE(address.startsWith("postgresql://")) << address.toStdString();

    const Finished text = runMenudesk({ "check", "--work", work.qpath() }, Display::None);
    EXPECT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains(address + ": MENU (\"&P\", \"&Other\"): warning: Alt+O is also the letter of \"&One\""))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(address + ": MENU (\"&P\", \"&Other\"): note: ")) << text.out.toStdString();
    EXPECT_FALSE(text.out.contains("tables.db")) << text.out.toStdString();

    const Finished json = runMenudesk({ "check", "--json", "--work", work.qpath() }, Display::None);
    const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(document["source"].toString(), address) << json.out.toStdString();
    EXPECT_EQ(document["table"].toString(), "MENU");
    EXPECT_GT(document["warnings"].toInt(), 0);
}

// A table locked by another session is a slow server: the read gives up after the
// connect timeout (here 1 second) with the server's word, instead of freezing the desktop.
TEST_F(ServerStoreTest, ReadThatWaitsGivesUpAfterTheConnectTimeout)
{
    work.writeMenu({ row("&File", "Open", 1, 1) });
    PGconn* locker = PQconnectdb((serverUrl().substr(0, serverUrl().rfind('/') + 1) + work.serverDatabase()).c_str());
    ASSERT_EQ(PQstatus(locker), CONNECTION_OK) << PQerrorMessage(locker);
    PQclear(PQexec(locker, "BEGIN; LOCK TABLE \"MENU\" IN ACCESS EXCLUSIVE MODE"));
    qputenv("PGCONNECT_TIMEOUT", "1");
    startHost();
    host::TCursor cursor(*host);
    QElapsedTimer clock;
    clock.start();
    const bool opened = cursor.open("MENU") && cursor.home();
    const qint64 waited = clock.elapsed();
    qunsetenv("PGCONNECT_TIMEOUT");
    PQfinish(locker);
    EXPECT_FALSE(opened);
    EXPECT_EQ(host->errorCode(), ErrorCode::DatabaseError);
    EXPECT_NE(host->errorMessage().find("statement timeout"), std::string::npos) << host->errorMessage();
    EXPECT_LT(waited, 4000);
}

// A server of the test's own, to stop and start under a running desktop.
class StoppedServerTest : public HostTest {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_SERVER();
        m_cluster = QDir::temp().filePath("menudesk-pg-" + QUuid::createUuid().toString(QUuid::Id128));
        QProcess start;
        start.start(script(), { "start", m_cluster });
        ASSERT_TRUE(start.waitForFinished(60000));
        ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
        m_url = QString(start.readAllStandardOutput()).trimmed().toStdString();
    }
    void TearDown() override
    {
        HostTest::TearDown();
        if (!m_cluster.isEmpty())
            server("stop");
    }
    static QString script() { return QString(MENUDESK_SOURCE_DIR) + "/scripts/pg-test-server"; }
    void server(const QString& command)
    {
        QProcess run;
        run.start(script(), { command, m_cluster });
        ASSERT_TRUE(run.waitForFinished(60000));
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    }

    QString m_cluster;
    std::string m_url;
};

TEST_F(StoppedServerTest, DesktopKeepsRunningAndTheNextUseConnectsAgain)
{
    work.copySampleFiles();
    // The URL given to the host wins over the folder's settings.
    work.writeFile("database.json", "{\"driver\": \"postgresql\", \"host\": \"127.0.0.1\", \"port\": 1}");
    const std::string table =
        "CREATE TABLE \"MENU\" (\"Parent\" text, \"Item\" text, \"Parent order\" double precision,"
        " \"Item order\" double precision, \"Host constant\" text, \"Initial state\" text, \"Accelerator keys\" text,"
        " \"Exec\" text, \"Multi_Instance?\" text, \"Security\" text, \"Lib\" text, \"Param\" text,"
        " \"Menu tag\" double precision, PRIMARY KEY (\"Parent\", \"Item\"));"
        " CREATE INDEX \"Parent-Item-Order\" ON \"MENU\" (\"Parent order\", \"Item order\");"
        " INSERT INTO \"MENU\" (\"Parent\", \"Item\", \"Parent order\", \"Item order\", \"Exec\", \"Multi_Instance?\", \"Param\", \"Menu tag\")"
        " VALUES ('&Forms', 'Form &A', 1, 1, 'Form', 'Y', 'FORMA|Form A', 11), ('Main', '&Forms', 2, 1, NULL, NULL, NULL, NULL)";
    serverSqlAt(m_url, table);
    host::HostOptions options(work.path());
    options.database = m_url;
    host = std::make_unique<host::Host>(options);
    registerDeliverables(*host);
    host->setDialogResponder(&responder);
    host::Form launcher(*host);
    ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
    processEvents();
    ASSERT_EQ(shownMenu(), "&Forms[Form &A#8011/128]");

    host->d().deliverMenuChoice(8011);
    processEvents();
    EXPECT_EQ(host->d().windowTitles(), (std::vector<std::string> { "Form A", "Launcher" }));

    server("halt");
    host->d().deliverMenuChoice(8011);
    processEvents();
    ASSERT_EQ(responder.boxes.size(), 1u);
    const std::string text = responder.boxes[0].text;
    EXPECT_EQ(responder.boxes[0].caption, "Menu Handler Error");
    EXPECT_NE(text.find("PostgreSQL server " + m_url), std::string::npos) << text; // which server
    EXPECT_NE(text.find("Connection refused"), std::string::npos) << text;         // what failed
    EXPECT_EQ(host->d().windowTitles(), (std::vector<std::string> { "Form A", "Launcher" }));
    EXPECT_EQ(shownMenu(), "&Forms[Form &A#8011/128]");

    server("resume");
    host->d().deliverMenuChoice(8011);
    processEvents();
    EXPECT_EQ(responder.boxes.size(), 1u) << describe(responder.boxes).back();
    EXPECT_EQ(host->d().windowTitles().size(), 3u);
}

} // namespace
} // namespace test
