// Desktops on a server that goes away and comes back, straight to it and through a
// PgBouncer in transaction pooling: getting in, riding out a restart, change notices
// by LISTEN or by polling the change counters.
#include "Deliverables.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "modules/pg/PostgresStore.h"
#include "ServerAddress.h"
#include "TestSupport.h"

#include "host/Form.h"
#include "host/Host.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <libpq-fe.h>

#include <functional>
#include <mutex>

#include <csignal>
#include <sys/types.h>

namespace test {
namespace {

enum class Route { Direct, Pooled };

std::string routeName(const ::testing::TestParamInfo<Route>& info)
{
    return info.param == Route::Direct ? "Direct" : "Pooled";
}

// Qt's warnings while a case runs: a socket notifier left on a closed socket says
// "QSocketNotifier: Invalid socket".
std::mutex g_warningsMutex;
std::vector<std::string> g_warnings;
QtMessageHandler g_previous = nullptr;

void recordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        std::lock_guard lock(g_warningsMutex);
        g_warnings.push_back(message.toStdString());
    }
    g_previous(type, context, message);
}

const char* kMenuTable =
    "CREATE TABLE \"MENU\" (\"Parent\" text, \"Item\" text, \"Parent order\" double precision,"
    " \"Item order\" double precision, \"Host constant\" text, \"Initial state\" text, \"Accelerator keys\" text,"
    " \"Exec\" text, \"Multi_Instance?\" text, \"Security\" text, \"Lib\" text, \"Param\" text,"
    " \"Menu tag\" double precision, PRIMARY KEY (\"Parent\", \"Item\"));"
    " CREATE INDEX \"Parent-Item-Order\" ON \"MENU\" (\"Parent order\", \"Item order\");"
    " INSERT INTO \"MENU\" (\"Parent\", \"Item\", \"Parent order\", \"Item order\", \"Exec\", \"Multi_Instance?\", \"Param\", \"Menu tag\")"
    " VALUES ('&Forms', 'Form &A', 1, 1, 'Form', 'Y', 'FORMA|Form A', 11), ('Main', '&Forms', 2, 1, NULL, NULL, NULL, NULL)";

const char* kAddFormB =
    "INSERT INTO \"MENU\" (\"Parent\", \"Item\", \"Parent order\", \"Item order\", \"Exec\", \"Multi_Instance?\", \"Param\", \"Menu tag\")"
    " VALUES ('&Forms', 'Form &B', 1, 2, 'Form', 'Y', 'FORMB|Form B', 12)";

const std::string kBarA = "&Forms[Form &A#8011/128]";
const std::string kBarAB = "&Forms[Form &A#8011/128,Form &B#8012/128]";

// A cluster of the case's own, to stop and start under running desktops, with a
// PgBouncer in front of it.
class ServerPoolTest : public HostTest, public ::testing::WithParamInterface<Route> {
protected:
    void SetUp() override
    {
        qputenv("MENUDESK_TEST_BACKEND", "postgresql");
        if (serverUrl().empty()) {
            if (qgetenv("CI") == "true")
                FAIL() << "CI runs the server cases, but no server is named";
            GTEST_SKIP() << "no PostgreSQL server (MENUDESK_TEST_PG_URL is empty)";
        }
        m_cluster = QDir::temp().filePath("menudesk-pg-" + QUuid::createUuid().toString(QUuid::Id128));
        m_url = server("start");
        ASSERT_FALSE(m_url.empty());
        QProcess pooler;
        pooler.start(script(), { "pooler", m_cluster });
        ASSERT_TRUE(pooler.waitForFinished(60000));
        if (pooler.exitCode() == 3 && qgetenv("CI") != "true" && GetParam() == Route::Pooled)
            GTEST_SKIP() << "no pgbouncer";
        ASSERT_EQ(pooler.exitCode(), 0) << pooler.readAllStandardError().toStdString();
        m_poolUrl = QString(pooler.readAllStandardOutput()).trimmed().toStdString();
        serverSqlAt(m_url, kMenuTable);
        std::lock_guard lock(g_warningsMutex);
        g_warnings.clear();
        g_previous = qInstallMessageHandler(recordWarnings);
    }
    void TearDown() override
    {
        HostTest::TearDown();
        if (g_previous)
            qInstallMessageHandler(g_previous);
        g_previous = nullptr;
        if (!m_cluster.isEmpty())
            server("stop");
    }
    static QString script() { return QString(MENUDESK_SOURCE_DIR) + "/scripts/pg-test-server"; }
    std::string server(const QString& command)
    {
        QProcess run;
        run.start(script(), { command, m_cluster });
        EXPECT_TRUE(run.waitForFinished(60000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        return QString(run.readAllStandardOutput()).trimmed().toStdString();
    }
    std::string desktopUrl() const { return GetParam() == Route::Pooled ? m_poolUrl : m_url; }

    // A desktop on the route, its launcher open and its change notices installed.
    void openDesktop()
    {
        work.copySampleFiles();
        host::HostOptions options(work.path());
        options.database = desktopUrl();
        host = std::make_unique<host::Host>(options);
        registerDeliverables(*host);
        host->setDialogResponder(&responder);
        QObject::connect(&host->d().desktop(), &host::Desktop::statusShown,
                         [this](const QString& text) { statuses.push_back(text.toStdString()); });
        host->d().database().server()->installChangeNotices("MENU");
        launcher = std::make_unique<host::Form>(*host);
        ASSERT_TRUE(launcher->open("LAUNCHER")) << host->errorMessage();
        processEvents();
        ASSERT_EQ(shownMenu(), kBarA);
    }
    bool waitFor(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            processEvents();
            QThread::msleep(10);
        }
        return true;
    }
    bool told(const std::string& part) const
    {
        return std::any_of(statuses.begin(), statuses.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; });
    }
    int toldCount(const std::string& part) const
    {
        return int(std::count_if(statuses.begin(), statuses.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; }));
    }
    static bool warned(const std::string& part)
    {
        std::lock_guard lock(g_warningsMutex);
        return std::any_of(g_warnings.begin(), g_warnings.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; });
    }

    QString m_cluster;
    std::string m_url;
    std::string m_poolUrl;
    std::vector<std::string> statuses;
    std::unique_ptr<host::Form> launcher;
};

TEST_P(ServerPoolTest, FindsByItselfWhetherToListenOrToPoll)
{
    host::PostgresStore store(host::serverAddressFromUrl(desktopUrl()));
    ASSERT_TRUE(store.subscribe([](const std::string&) { }));
    EXPECT_EQ(store.polls(), GetParam() == Route::Pooled);
    store.unsubscribe();

    // Forced either way by the URL.
    host::PostgresStore polling(host::serverAddressFromUrl(desktopUrl() + "?changes=poll"));
    ASSERT_TRUE(polling.subscribe([](const std::string&) { }));
    EXPECT_TRUE(polling.polls());
    host::PostgresStore listening(host::serverAddressFromUrl(desktopUrl() + "?changes=listen"));
    ASSERT_TRUE(listening.subscribe([](const std::string&) { }));
    EXPECT_FALSE(listening.polls());
}

TEST_P(ServerPoolTest, AChangeOfTheMenuTableRebuildsTheBar)
{
    openDesktop();
    serverSqlAt(m_url, kAddFormB);
    // Listening: at once; polling: within a poll (2 s) and the settling.
    EXPECT_TRUE(waitFor([&] { return shownMenu() == kBarAB; }, 4000)) << shownMenu();
    EXPECT_EQ(toldCount("The menu table changed: the menu was rebuilt."), 1);
    EXPECT_TRUE(responder.boxes.empty()) << describe(responder.boxes).front();
}

TEST_P(ServerPoolTest, ARestartIsRiddenOutAndToldOnceEachWay)
{
    openDesktop();
    server("halt");
    // Direct, the closed socket tells at once; pooled, the next poll fails once the
    // pooler gives up waiting for a server (its query_wait_timeout, 5 s).
    ASSERT_TRUE(waitFor([&] { return told("trying again"); }, 12000));
    server("resume");
    ASSERT_TRUE(waitFor([&] { return told("Connected to the PostgreSQL server"); }, 40000)) << statuses.back();
    EXPECT_EQ(toldCount("was lost: trying again.") + toldCount("Trying again."), 1);
    EXPECT_EQ(toldCount("Connected to the PostgreSQL server"), 1);
    // Nothing changed meanwhile: the counters say so, and the bar stays as it was.
    EXPECT_FALSE(told("the menu was rebuilt")) << statuses.back();
    EXPECT_EQ(shownMenu(), kBarA);
    EXPECT_FALSE(warned("QSocketNotifier"));

    // Listening (or polling) again.
    serverSqlAt(m_url, kAddFormB);
    EXPECT_TRUE(waitFor([&] { return shownMenu() == kBarAB; }, 4000)) << shownMenu();
    EXPECT_TRUE(responder.boxes.empty()) << describe(responder.boxes).front();
}

TEST_P(ServerPoolTest, AChoiceWhileTheServerIsAwayGetsABoxWithinTheConnectTimeout)
{
    openDesktop();
    server("halt");
    QElapsedTimer clock;
    clock.start();
    host->d().deliverMenuChoice(8011);
    processEvents();
    // The connect timeout, and the pooler's wait for a server, are 5 s.
    EXPECT_LT(clock.elapsed(), 7000);
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0].caption, "Menu Handler Error");
    EXPECT_NE(responder.boxes[0].text.find("PostgreSQL server"), std::string::npos) << responder.boxes[0].text;
    server("resume");
}

// While the desktop tries to get back in, its window keeps answering: the connect
// (and, through a pooler, the wait for a server behind it) runs beside the event
// loop, never inside one event for its whole timeout.
TEST_P(ServerPoolTest, TheWindowStaysLiveWhileTheDesktopTriesToGetBackIn)
{
    openDesktop();
    pid_t postmaster = 0;
    if (GetParam() == Route::Direct) {
        // A server that takes connections into its listen queue and answers none (its
        // postmaster stopped): each try waits for the whole connect timeout. The
        // desktop's own connection is ended from inside, by a backend still running.
        QFile pidFile(m_cluster + "/data/postmaster.pid");
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        postmaster = pid_t(QString(pidFile.readLine()).trimmed().toInt());
        ASSERT_GT(postmaster, 0);
        PGconn* admin = PQconnectdb(m_url.c_str());
        ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
        ASSERT_EQ(kill(postmaster, SIGSTOP), 0);
        PQclear(PQexec(admin, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'menudesk'"));
        PQfinish(admin);
    } else {
        // The pooler takes the desktop's connects and holds each statement up to its
        // wait for a server (5 s).
        server("halt");
    }
    // Until the desktop has seen the server go (pooled: its poll's answer, after the
    // pooler's wait), then through more than one connect timeout of trying again.
    QElapsedTimer clock;
    clock.start();
    qint64 longest = 0;
    qint64 lostAt = -1;
    while (clock.elapsed() < 30000 && (lostAt < 0 || clock.elapsed() - lostAt < 7000)) {
        QElapsedTimer one;
        one.start();
        processEvents();
        longest = std::max(longest, one.elapsed());
        if (lostAt < 0 && (told("trying again") || told("Trying again.")))
            lostAt = clock.elapsed();
        QThread::msleep(5);
    }
    if (postmaster)
        kill(postmaster, SIGCONT);
    else
        server("resume");
    EXPECT_GE(lostAt, 0) << (statuses.empty() ? "" : statuses.back());
    // The connect timeout is 5 s; an event handled in a tenth of that is no hang.
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
    ASSERT_TRUE(waitFor([&] { return told("Connected to the PostgreSQL server"); }, 40000)) << statuses.back();
    EXPECT_EQ(shownMenu(), kBarA);
    serverSqlAt(m_url, kAddFormB);
    EXPECT_TRUE(waitFor([&] { return shownMenu() == kBarAB; }, 4000)) << shownMenu();
}

// Straight to the server an idle desktop holds the one connection it listens on (the
// start's connection, made beside its window, is that one); through the pooler it
// holds none: no server connection stays in a transaction of its.
TEST_P(ServerPoolTest, AnIdleDesktopHoldsOneConnectionOrNone)
{
    openDesktop();
    // Past a poll or two, and the reads of a choice.
    host->d().deliverMenuChoice(8011);
    waitFor([] { return false; }, 2500); // the events of that time
    PGconn* admin = PQconnectdb(m_url.c_str());
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    const auto count = [&](const char* where) {
        PGresult* result = PQexec(admin, (std::string("SELECT count(*) FROM pg_stat_activity WHERE ") + where).c_str());
        const int n = PQresultStatus(result) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(result, 0, 0)) : -1;
        PQclear(result);
        return n;
    };
    if (GetParam() == Route::Direct) {
        EXPECT_EQ(count("application_name = 'menudesk'"), 1);
    }
    EXPECT_EQ(count("backend_type = 'client backend' AND state LIKE 'idle in transaction%'"), 0);
    PQfinish(admin);
    EXPECT_TRUE(responder.boxes.empty()) << describe(responder.boxes).front();
}

TEST_P(ServerPoolTest, ADesktopThatCannotGetInTriesAgainAndTakesUpItsMenu)
{
    work.copySampleFiles();
    server("halt");
    QProcess desktop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    desktop.setProcessEnvironment(environment);
    desktop.start(MENUDESK_BINARY, { "--work", work.qpath(), "--database", QString::fromStdString(desktopUrl()),
                                     "--screenshot", work.qpath() + "/shot.png", "--wait", "1" });
    ASSERT_TRUE(desktop.waitForStarted());
    // A pooler holds a client while it waits for a server (5 s): a shorter stop is no
    // refusal there.
    QThread::msleep(GetParam() == Route::Pooled ? 7000 : 1500);
    server("resume");
    // It waits out the rest of --wait once in: the bar is in the last line.
    ASSERT_TRUE(desktop.waitForFinished(40000));
    const QStringList lines = QString(desktop.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << desktop.readAllStandardError().toStdString();
    EXPECT_EQ(lines.filter("Trying again.").size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.first().contains("PostgreSQL server")) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().contains("\"bar\":[\"&Forms\"]")) << lines.last().toStdString();
    EXPECT_EQ(desktop.exitCode(), 0) << desktop.readAllStandardError().toStdString();
}

TEST_P(ServerPoolTest, AnImportWaitsForAFullServerAndKeepsTheGrants)
{
    if (GetParam() == Route::Pooled)
        GTEST_SKIP() << "the connection slots are the server's";
    work.copySampleFiles();
    // The owner's every slot taken (its connection limit: the server's own refusal of
    // a full server, for one role) until the held connection lets go.
    serverSqlAt(m_url, "CREATE ROLE menudesk_importer LOGIN CONNECTION LIMIT 1; GRANT CREATE ON SCHEMA public TO menudesk_importer;"
                       " ALTER TABLE \"MENU\" OWNER TO menudesk_importer; GRANT SELECT ON \"MENU\" TO PUBLIC");
    std::string ownerUrl = m_url;
    ownerUrl.replace(ownerUrl.find("postgres@"), 9, "menudesk_importer@");
    QProcess exporter;
    exporter.start(MENUDESK_BINARY, { "export", "--work", work.qpath(), "--database", QString::fromStdString(m_url),
                                      work.qpath() + "/menu.txt" });
    ASSERT_TRUE(exporter.waitForFinished(30000));
    ASSERT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardError().toStdString();

    PGconn* held = PQconnectdb(ownerUrl.c_str());
    ASSERT_EQ(PQstatus(held), CONNECTION_OK) << PQerrorMessage(held);
    QProcess importer;
    importer.start(MENUDESK_BINARY, { "import", "--work", work.qpath(), "--database", QString::fromStdString(ownerUrl),
                                      work.qpath() + "/menu.txt" });
    ASSERT_TRUE(importer.waitForStarted());
    QThread::msleep(2000);
    PQfinish(held);
    ASSERT_TRUE(importer.waitForFinished(40000));
    const std::string err = importer.readAllStandardError().toStdString();
    EXPECT_EQ(importer.exitCode(), 0) << err;
    EXPECT_NE(err.find("too many connections for role"), std::string::npos) << err;
    EXPECT_NE(err.find("Trying again."), std::string::npos) << err;
    EXPECT_EQ(err.find("Trying again.", err.find("Trying again.") + 1), std::string::npos) << err; // once

    PGconn* check = PQconnectdb(m_url.c_str());
    const auto one = [&](const char* sql) {
        PGresult* result = PQexec(check, sql);
        const std::string value = PQntuples(result) == 1 ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        return value;
    };
    EXPECT_EQ(one("SELECT has_table_privilege('public', '\"MENU\"', 'SELECT')::text"), "true");
    EXPECT_EQ(one("SELECT tableowner FROM pg_tables WHERE tablename = 'MENU'"), "menudesk_importer");
    EXPECT_EQ(one("SELECT count(*) FROM \"MENU\""), "2");
    PQfinish(check);
}

// How change notices come, as the URL and database.json say: no server needed.
TEST(ChangeSettingsTest, TheUrlAndTheFileForceListeningOrPollingOrRefuse)
{
    struct Case {
        const char* url;
        host::ServerAddress::Changes changes; // when taken
        int pollMs;                           // when taken; 0: refused
    };
    using C = host::ServerAddress::Changes;
    const std::vector<Case> cases {
        { "postgresql://desk@db/menus", C::Auto, 2000 },
        { "postgresql://desk@db/menus?changes=listen", C::Listen, 2000 },
        { "postgresql://desk@db/menus?changes=poll&poll=0.5", C::Poll, 500 },
        { "postgresql://desk@db/menus?changes=auto&poll=3600", C::Auto, 3600000 },
        { "postgresql://desk@db/menus?changes=sometimes", C::Auto, 0 },
        { "postgresql://desk@db/menus?poll=0", C::Auto, 0 },
        { "postgresql://desk@db/menus?poll=soon", C::Auto, 0 },
        { "postgresql://desk@db/menus?poll=3601", C::Auto, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        if (c.pollMs == 0) {
            EXPECT_THROW(host::serverAddressFromUrl(c.url), host::Failure);
            continue;
        }
        const host::ServerAddress address = host::serverAddressFromUrl(c.url);
        EXPECT_EQ(address.changes, c.changes);
        EXPECT_EQ(address.pollMs, c.pollMs);
    }

    struct FileCase {
        const char* json;
        host::ServerAddress::Changes changes;
        int pollMs; // 0: refused
    };
    const std::vector<FileCase> files {
        { R"({"driver": "postgresql", "changes": "poll", "poll_seconds": 1.5})", C::Poll, 1500 },
        { R"({"driver": "postgresql", "changes": "listen"})", C::Listen, 2000 },
        { R"({"driver": "postgresql", "changes": true})", C::Auto, 0 },
        { R"({"driver": "postgresql", "poll_seconds": "2"})", C::Auto, 0 },
        { R"({"driver": "postgresql", "poll_seconds": 0.01})", C::Auto, 0 },
    };
    WorkDir work;
    for (const FileCase& c : files) {
        SCOPED_TRACE(c.json);
        work.writeFile("database.json", c.json);
        const QString path = work.qpath() + "/database.json";
        if (c.pollMs == 0) {
            EXPECT_THROW(host::serverAddressFromFile(path), host::Failure);
            continue;
        }
        const host::ServerAddress address = host::serverAddressFromFile(path);
        EXPECT_EQ(address.changes, c.changes);
        EXPECT_EQ(address.pollMs, c.pollMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, ServerPoolTest, ::testing::Values(Route::Direct, Route::Pooled), routeName);

} // namespace
} // namespace test
