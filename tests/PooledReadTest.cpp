// A desktop's reads on the server, straight to it and through a PgBouncer in
// transaction pooling: read-only and time-limited either way, with nothing of its
// session left on a server connection that the pool hands to others.
#include "modules/pg/PostgresStore.h"
#include "ServerAddress.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QUuid>

#include <libpq-fe.h>

namespace test {
namespace {

enum class Route { Direct, Pooled };

std::string routeName(const ::testing::TestParamInfo<Route>& info)
{
    return info.param == Route::Direct ? "Direct" : "Pooled";
}

class PooledReadTest : public ::testing::TestWithParam<Route> {
protected:
    void SetUp() override
    {
        if (serverUrl().empty()) {
            if (qgetenv("CI") == "true")
                FAIL() << "CI runs the server cases, but no server is named";
            GTEST_SKIP() << "no PostgreSQL server (MENUDESK_TEST_PG_URL is empty)";
        }
        m_pool = qgetenv("MENUDESK_TEST_POOL_URL").toStdString();
        if (GetParam() == Route::Pooled && m_pool.empty()) {
            if (qgetenv("CI") == "true")
                FAIL() << "CI runs the pooled cases, but no pooler is named";
            GTEST_SKIP() << "no pgbouncer (MENUDESK_TEST_POOL_URL is empty)";
        }
        m_table = "pooled_" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
        serverSqlAt(serverUrl(), "CREATE TABLE " + m_table + " (n int PRIMARY KEY); INSERT INTO " + m_table + " VALUES (1)");
        // A statement timeout of a second: the connect timeout's.
        qputenv("PGCONNECT_TIMEOUT", "1");
        m_store = std::make_unique<host::PostgresStore>(host::serverAddressFromUrl(url()));
        qunsetenv("PGCONNECT_TIMEOUT");
    }
    void TearDown() override
    {
        m_store.reset();
        if (!m_table.empty())
            serverSqlAt(serverUrl(), "DROP TABLE IF EXISTS " + m_table);
    }
    std::string url() const { return GetParam() == Route::Pooled ? m_pool : serverUrl(); }
    // The failure of a read, empty when it ran.
    std::string refusal(const std::string& sql)
    {
        try {
            m_store->query(sql, {}, "Reading");
            return {};
        } catch (const host::Failure& failure) {
            return failure.message();
        }
    }
    std::string one(const std::string& sql)
    {
        host::ResultPtr result = m_store->query(sql, {}, "Reading");
        return PQntuples(result.get()) == 1 ? PQgetvalue(result.get(), 0, 0) : "";
    }

    std::string m_pool;
    std::string m_table;
    std::unique_ptr<host::PostgresStore> m_store;
};

TEST_P(PooledReadTest, AReadCannotWriteAndALongOneIsStopped)
{
    ASSERT_EQ(one("SELECT count(*) FROM " + m_table), "1");
    struct Case {
        const char* what;
        std::string sql;
        const char* refusal;
    };
    const std::vector<Case> cases {
        { "an insert", "INSERT INTO " + m_table + " VALUES (2)", "read-only transaction" },
        { "a write inside a select", "WITH w AS (DELETE FROM " + m_table + " RETURNING n) SELECT count(*) FROM w",
          "read-only transaction" },
        { "a table made", "CREATE TABLE " + m_table + "_more (n int)", "read-only transaction" },
        { "a statement that waits", "SELECT pg_sleep(30)", "statement timeout" },
    };
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        const std::string message = refusal(c.sql);
        EXPECT_NE(message.find(c.refusal), std::string::npos) << c.what << ": " << message;
        // The timeout is a second; a pooler's own limit (query_timeout) is 30.
        EXPECT_LT(clock.elapsed(), 10000) << c.what;
        // The refusal leaves no transaction open: the next read runs.
        EXPECT_EQ(one("SELECT count(*) FROM " + m_table), "1") << "after " << c.what;
    }
    // Dates read in ISO, as the desktop has always shown them.
    EXPECT_EQ(one("SELECT DATE '2024-03-01'::text"), "2024-03-01");
    EXPECT_EQ(one("SELECT current_setting('DateStyle')"), "ISO, MDY");
}

TEST_P(PooledReadTest, TheCursorsWritesStillWriteInTheirOwnTransaction)
{
    m_store->write("INSERT INTO " + m_table + " VALUES ($1)", { std::string("2") }, "Writing");
    m_store->begin();
    m_store->write("INSERT INTO " + m_table + " VALUES ($1)", { std::string("3") }, "Writing");
    m_store->commit();
    EXPECT_EQ(one("SELECT count(*) FROM " + m_table), "3");
    // A write that waits on a lock is stopped by the timeout too.
    PGconn* holder = PQconnectdb(serverUrl().c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
    PQclear(PQexec(holder, ("BEGIN; LOCK TABLE " + m_table).c_str()));
    QElapsedTimer clock;
    clock.start();
    try {
        m_store->write("INSERT INTO " + m_table + " VALUES ($1)", { std::string("4") }, "Writing");
        ADD_FAILURE() << "a write waited on a lock without end";
    } catch (const host::Failure& failure) {
        EXPECT_NE(failure.message().find("statement timeout"), std::string::npos) << failure.message();
    }
    EXPECT_LT(clock.elapsed(), 10000);
    PQclear(PQexec(holder, "ROLLBACK"));
    PQfinish(holder);
    EXPECT_EQ(one("SELECT count(*) FROM " + m_table), "3");
}

// Through a pooler, the next client of the server connection a desktop used finds it
// as the server set it up: neither read-only nor time-limited, nor with LISTEN.
TEST_P(PooledReadTest, NothingOfTheSessionStaysOnThePoolsServerConnections)
{
    if (GetParam() == Route::Direct)
        GTEST_SKIP() << "the session is the desktop's own";
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(one("SELECT count(*) FROM " + m_table), "1");
    ASSERT_TRUE(m_store->subscribe([](const std::string&) { }));
    EXPECT_TRUE(m_store->polls());
    PGconn* other = PQconnectdb(m_pool.c_str());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
    // Several statements: the pool may hand each a different server connection.
    for (int i = 0; i < 20; ++i) {
        PGresult* result = PQexec(other, "SELECT current_setting('default_transaction_read_only'), current_setting('statement_timeout'),"
                                         " (SELECT count(*) FROM pg_listening_channels())");
        ASSERT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(other);
        EXPECT_STREQ(PQgetvalue(result, 0, 0), "off");
        EXPECT_STREQ(PQgetvalue(result, 0, 1), "0");
        EXPECT_STREQ(PQgetvalue(result, 0, 2), "0");
        PQclear(result);
    }
    PQfinish(other);
    m_store->unsubscribe();
}

INSTANTIATE_TEST_SUITE_P(Routes, PooledReadTest, ::testing::Values(Route::Direct, Route::Pooled), routeName);

} // namespace
} // namespace test
