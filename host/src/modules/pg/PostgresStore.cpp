#include "PostgresStore.h"

#include "host/Text.h"

#include <algorithm>

#include <QObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>
#include <QVariant>

#include <libpq-fe.h>

#include <map>

namespace host {

void ResultDeleter::operator()(pg_result* result) const { PQclear(result); }

namespace {

// libpq's messages run over lines with tabs; a box shows them as one text.
std::string oneLine(std::string text)
{
    std::string out;
    for (char c : text) {
        const bool space = c == '\n' || c == '\t' || c == '\r' || c == ' ';
        if (space && (out.empty() || out.back() == ' '))
            continue;
        out += space ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace

PostgresStore::PostgresStore(ServerAddress address)
    : m_address(std::move(address))
    , m_connectionName("menudesk-pg-" + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

PostgresStore::~PostgresStore()
{
    disconnect();
    std::fill(m_password.begin(), m_password.end(), '\0');
}

void PostgresStore::setLogin(const std::string& user, const std::string& password)
{
    disconnect();
    std::fill(m_password.begin(), m_password.end(), '\0');
    m_address.user = user;
    m_password = password;
}

void PostgresStore::disconnect()
{
    // The socket's watch goes before the socket itself: a notifier left on a closed
    // socket makes Qt complain ("Invalid socket") and hears nothing more.
    m_notifier.reset();
    m_conn = nullptr;
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void PostgresStore::fail(const std::string& what, const std::string& detail)
{
    // A connection that went bad stays bad: drop it, so that the next use connects anew.
    const bool lost = !m_conn || PQstatus(m_conn) != CONNECTION_OK;
    if (lost) {
        disconnect();
        // Change notices come again once the server is back.
        if (m_changed && !m_timer.isActive())
            m_timer.start(m_backoff.next());
    }
    const std::string message = oneLine(detail);
    if (lost)
        throw Failure(ErrorCode::ServerUnavailable,
                      what + ": the PostgreSQL server " + m_address.describe() + " is not reachable: " + message);
    throw Failure(ErrorCode::DatabaseError, what + " on " + m_address.describe() + ": " + message);
}

pg_conn* PostgresStore::connection()
{
    if (!m_conn)
        connect();
    return m_conn;
}

void PostgresStore::connect()
{
    disconnect();
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", m_connectionName);
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw Failure(ErrorCode::ServerUnavailable, "The PostgreSQL driver of Qt SQL (QPSQL) is not installed.");
    }
    // Left empty, each part falls back to libpq's own default and environment.
    db.setHostName(QString::fromStdString(m_address.host));
    if (!m_address.port.empty())
        db.setPort(QString::fromStdString(m_address.port).toInt());
    db.setDatabaseName(QString::fromStdString(m_address.dbname));
    db.setUserName(QString::fromStdString(m_address.user));
    if (!m_password.empty())
        db.setPassword(QString::fromStdString(m_password));
    QString options = "application_name=menudesk";
    const int timeout = qEnvironmentVariableIsSet("PGCONNECT_TIMEOUT") ? qEnvironmentVariableIntValue("PGCONNECT_TIMEOUT") : 5;
    if (!qEnvironmentVariableIsSet("PGCONNECT_TIMEOUT"))
        options += ";connect_timeout=5";
    options += ";tcp_user_timeout=" + QString::number((timeout > 0 ? timeout : 5) * 1000);
    db.setConnectOptions(options);
    if (!db.open()) {
        const std::string reason = oneLine(db.lastError().databaseText().toStdString());
        db = QSqlDatabase();
        disconnect();
        // libpq's own texts (fe-auth.c) and the server's (auth.c), which carry no code
        // of their own through Qt SQL.
        const bool login = reason.find("no password supplied") != std::string::npos
            || reason.find("password authentication failed") != std::string::npos;
        throw Failure(login ? ErrorCode::LoginRefused : ErrorCode::ServerUnavailable,
                      "Cannot connect to the PostgreSQL server " + m_address.describe() + ": "
                          + (reason.empty() ? std::string("no answer") : reason));
    }
    const QVariant native = db.driver()->handle();
    pg_conn* conn = native.isValid() ? *static_cast<pg_conn* const*>(native.data()) : nullptr;
    if (!conn) {
        db = QSqlDatabase();
        disconnect();
        throw Failure(ErrorCode::ServerUnavailable, "Cannot connect to the PostgreSQL server " + m_address.describe() + ".");
    }
    m_conn = conn;
    const bool again = m_connectedBefore;
    m_connectedBefore = true;
    // The server's notices (NOTICE: ... does not exist, skipping) are no user's business.
    PQsetNoticeProcessor(conn, [](void*, const char*) { }, nullptr);
    // A pooler hands its own backend key to its clients: the server's process differs
    // from the one libpq was told of. (A NOTIFY to itself would tell as well, but
    // through an idle pool it may land on the same server connection and come back.)
    ResultPtr pid(PQexec(conn, "SELECT pg_backend_pid()"));
    if (PQresultStatus(pid.get()) != PGRES_TUPLES_OK || PQntuples(pid.get()) != 1) {
        db = QSqlDatabase();
        fail("Setting up the connection failed", PQerrorMessage(conn));
    }
    m_pooled = std::atoi(PQgetvalue(pid.get(), 0, 0)) != PQbackendPID(conn);
    // Desktops only read: every transaction of this session is read-only. A read that
    // waits longer than the connect timeout (a locked table, a server under load) is
    // given up, so that the window never freezes for longer. Through a pooler there is
    // no session of one's own: a SET would stay on a server connection that others
    // use next; the pooler's query_timeout stands in for the timeout.
    if (!m_pooled) {
        const std::string setup = "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY; SET statement_timeout = "
            + std::to_string((timeout > 0 ? timeout : 5) * 1000);
        ResultPtr result(PQexec(conn, setup.c_str()));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
            db = QSqlDatabase();
            fail("Setting up the connection failed", PQerrorMessage(conn));
        }
    }

    db = QSqlDatabase();
    if (m_changed)
        watch(again);
}

bool PostgresStore::polls() const
{
    return m_address.changes == ServerAddress::Changes::Poll
        || (m_address.changes == ServerAddress::Changes::Auto && m_pooled);
}

std::optional<std::map<std::string, long long>> PostgresStore::readCounters()
{
    const std::string sql = std::string("SELECT table_name, version FROM ") + kChanges;
    ResultPtr result(PQexec(m_conn, sql.c_str()));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        if (PQstatus(m_conn) != CONNECTION_OK)
            fail("Reading the change counters failed", PQerrorMessage(m_conn));
        // No counters yet (made by import --server-setup): nothing to compare.
        if (!m_toldNoCounters && polls())
            tell("Changes of the tables on " + m_address.describe()
                 + " cannot be seen here: their change counters are missing (import --server-setup makes them).");
        m_toldNoCounters = true;
        return std::nullopt;
    }
    std::map<std::string, long long> counters;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        counters[PQgetvalue(result.get(), row, 0)] = std::atoll(PQgetvalue(result.get(), row, 1));
    return counters;
}

void PostgresStore::watch(bool again)
{
    if (!polls()) {
        ResultPtr result(PQexec(m_conn, (std::string("LISTEN ") + kChannel).c_str()));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            fail("Listening for table changes failed", PQerrorMessage(m_conn));
        m_notifier = std::make_unique<QSocketNotifier>(PQsocket(m_conn), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readable(); });
    }
    // Read after LISTEN: a change between the two is seen twice rather than never.
    const auto counters = readCounters();
    const bool known = m_countersKnown;
    std::vector<std::string> moved;
    if (again && counters && known) {
        for (const auto& [table, version] : *counters) {
            const auto before = m_counters.find(table);
            if (before == m_counters.end() || before->second != version)
                moved.push_back(table);
        }
    }
    m_countersKnown = counters.has_value();
    if (counters)
        m_counters = *counters;
    if (polls())
        m_timer.start(m_address.pollMs);
    // Notices sent while there was no connection are lost: where the counters cannot
    // tell, any table may have changed.
    m_backoff.reset();
    if (m_away)
        tell("Connected to the PostgreSQL server " + m_address.describe() + " again.");
    m_away = false;
    if (again && !(counters && known))
        m_changed({});
    for (const std::string& table : moved)
        m_changed(table);
}

void PostgresStore::tell(const std::string& text)
{
    if (m_notice)
        m_notice(text);
}

void PostgresStore::lost()
{
    disconnect();
    if (!m_changed)
        return;
    if (!m_away)
        tell("The connection to the PostgreSQL server " + m_address.describe() + " was lost: trying again.");
    m_away = true;
    m_timer.start(m_backoff.next());
}

void PostgresStore::readable()
{
    if (!m_conn)
        return;
    if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK) {
        lost();
        return;
    }
    dispatchNotices();
}

void PostgresStore::tick()
{
    if (!m_changed)
        return;
    if (!m_conn) {
        try {
            connect(); // and watch, telling what changed meanwhile
        } catch (const Failure& failure) {
            if (!m_away)
                tell(failure.message() + " Trying again.");
            m_away = true;
            if (!m_timer.isActive())
                m_timer.start(m_backoff.next());
        }
        return;
    }
    if (!polls())
        return;
    // A poll: one statement.
    try {
        const auto counters = readCounters();
        if (counters) {
            std::vector<std::string> moved;
            for (const auto& [table, version] : *counters) {
                const auto before = m_counters.find(table);
                if (before == m_counters.end() || before->second != version)
                    moved.push_back(table);
            }
            m_counters = *counters;
            m_countersKnown = true;
            for (const std::string& table : moved)
                m_changed(table);
        }
    } catch (const Failure&) {
        lost();
        return;
    }
    m_timer.start(m_address.pollMs);
}

bool PostgresStore::subscribe(std::function<void(const std::string&)> changed)
{
    const bool first = !m_changed;
    m_changed = std::move(changed);
    try {
        if (!m_conn)
            connect(); // and watch
        else if (first)
            watch(false);
        return true;
    } catch (const Failure& failure) {
        // Tried again with backoff until the server answers.
        if (!m_away)
            tell(failure.message() + " Trying again.");
        m_away = true;
        if (!m_timer.isActive())
            m_timer.start(m_backoff.next());
        return false;
    }
}

void PostgresStore::unsubscribe()
{
    m_changed = nullptr;
    m_timer.stop();
    m_notifier.reset();
}

void PostgresStore::dispatchNotices()
{
    // libpq may read notices while it reads a result; the driver would not hear of
    // those, so they are passed on here.
    std::vector<std::string> tables;
    while (PGnotify* notice = PQnotifies(m_conn)) {
        if (std::string(notice->relname) == kChannel)
            tables.push_back(notice->extra ? notice->extra : "");
        PQfreemem(notice);
    }
    for (const std::string& table : tables)
        m_counters.erase(table);
    if (!tables.empty() && std::find(tables.begin(), tables.end(), std::string()) != tables.end())
        m_countersKnown = false;
    if (m_changed)
        for (const std::string& table : tables)
            m_changed(table);
}

ResultPtr PostgresStore::query(const std::string& sql, const std::vector<std::string>& parameters, const std::string& what)
{
    const bool fresh = !m_conn;
    pg_conn* conn = connection();
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const std::string& parameter : parameters)
        values.push_back(parameter.c_str());
    const auto run = [&] {
        return ResultPtr(PQexecParams(conn, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    };
    ResultPtr result = run();
    const auto failed = [&] {
        const ExecStatusType status = PQresultStatus(result.get());
        return status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK;
    };
    // Inside the application's transaction a new connection would lose it: the
    // failure stands.
    if (failed() && !fresh && !m_inTransaction && PQstatus(conn) != CONNECTION_OK) {
        // The server dropped a connection made earlier (a restart): one new one.
        disconnect();
        conn = connection();
        result = run();
    }
    if (failed())
        fail(what, result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn));
    dispatchNotices();
    return result;
}

ResultPtr PostgresStore::write(const std::string& sql, const std::vector<std::optional<std::string>>& parameters,
                               const std::string& what, std::string* sqlState)
{
    pg_conn* conn = connection();
    const auto exec = [conn](const char* command) { return ResultPtr(PQexec(conn, command)); };
    const auto ok = [](const ResultPtr& result) {
        const ExecStatusType status = PQresultStatus(result.get());
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    };
    const char* open = m_inTransaction ? "SAVEPOINT menudesk_write" : "BEGIN READ WRITE";
    if (ResultPtr begun = exec(open); !ok(begun))
        fail(what, PQerrorMessage(conn));
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const std::optional<std::string>& parameter : parameters)
        values.push_back(parameter ? parameter->c_str() : nullptr);
    ResultPtr result(PQexecParams(conn, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    if (!ok(result)) {
        const std::string message = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn);
        if (sqlState) {
            const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
            *sqlState = state ? state : "";
        }
        exec(m_inTransaction ? "ROLLBACK TO SAVEPOINT menudesk_write" : "ROLLBACK");
        fail(what, message);
    }
    if (ResultPtr done = exec(m_inTransaction ? "RELEASE SAVEPOINT menudesk_write" : "COMMIT"); !ok(done))
        fail(what, PQerrorMessage(conn));
    dispatchNotices();
    return result;
}

void PostgresStore::begin()
{
    if (m_inTransaction)
        return;
    pg_conn* conn = connection();
    ResultPtr begun(PQexec(conn, "BEGIN READ WRITE"));
    if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK)
        fail("Beginning a transaction failed", PQerrorMessage(conn));
    m_inTransaction = true;
}

void PostgresStore::commit()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    ResultPtr done(PQexec(m_conn, "COMMIT"));
    if (PQresultStatus(done.get()) != PGRES_COMMAND_OK)
        fail("Committing the transaction failed", PQerrorMessage(m_conn));
    dispatchNotices();
}

void PostgresStore::rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (m_conn)
        ResultPtr(PQexec(m_conn, "ROLLBACK"));
}

void PostgresStore::writeTransaction(const std::string& statements, const std::string& what)
{
    pg_conn* conn = connection();
    // Writing a table may take longer than a desktop's read.
    ResultPtr begin(PQexec(conn, "BEGIN READ WRITE; SET LOCAL statement_timeout = 0"));
    if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK)
        fail(what, PQerrorMessage(conn));
    ResultPtr result(PQexec(conn, statements.c_str()));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        const std::string message = PQerrorMessage(conn);
        ResultPtr rollback(PQexec(conn, "ROLLBACK"));
        fail(what, message);
    }
    ResultPtr commit(PQexec(conn, "COMMIT"));
    if (PQresultStatus(commit.get()) != PGRES_COMMAND_OK)
        fail(what, PQerrorMessage(conn));
    dispatchNotices();
}

std::string PostgresStore::encryptPassword(const std::string& password, const std::string& role)
{
    pg_conn* conn = connection();
    char* encrypted = PQencryptPasswordConn(conn, password.c_str(), role.c_str(), "scram-sha-256");
    if (!encrypted)
        fail("Encrypting the password", PQerrorMessage(conn));
    std::string verifier = encrypted;
    PQfreemem(encrypted);
    return verifier;
}

bool PostgresStore::installChangeNotices(const std::string& tableName)
{
    auto info = std::static_pointer_cast<const ServerTableInfo>(table(tableName));
    const std::string channel = std::string("'") + kChannel + "'";
    // The functions live in a schema of their own, so that the application's schema
    // can be dropped and made anew without taking them along. Beside the notice, a
    // counter per table, for desktops that cannot listen (through a pooler) and for
    // telling after a reconnect whether a table changed meanwhile: every login reads
    // it, and only the trigger, with its owner's rights, writes it.
    writeTransaction(
        "CREATE SCHEMA IF NOT EXISTS menudesk;"
        " CREATE TABLE IF NOT EXISTS " + std::string(kChanges) + " (table_name text PRIMARY KEY, version bigint NOT NULL DEFAULT 0);"
        " REVOKE ALL ON " + kChanges + " FROM PUBLIC;"
        " GRANT USAGE ON SCHEMA menudesk TO PUBLIC;"
        " GRANT SELECT ON " + kChanges + " TO PUBLIC;"
        " CREATE OR REPLACE FUNCTION menudesk.table_changed() RETURNS trigger LANGUAGE plpgsql"
        " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
        " BEGIN INSERT INTO menudesk.changes AS c (table_name, version) VALUES (TG_TABLE_NAME, 1)"
        "   ON CONFLICT (table_name) DO UPDATE SET version = c.version + 1;"
        " PERFORM pg_notify(" + channel + ", TG_TABLE_NAME); RETURN NULL; END $$;"
        " REVOKE ALL ON FUNCTION menudesk.table_changed() FROM PUBLIC;"
        " DROP TRIGGER IF EXISTS menudesk_table_changed ON " + info->from + ";"
        " CREATE TRIGGER menudesk_table_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " + info->from +
        " FOR EACH STATEMENT EXECUTE FUNCTION menudesk.table_changed();",
        "Installing the change trigger on \"" + info->name + "\" failed");
    ResultPtr super = query("SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user", {}, "Reading the user's rights failed");
    if (PQntuples(super.get()) != 1 || *PQgetvalue(super.get(), 0, 0) != 't')
        return false;
    // An empty notice: some table's fields or indexes may have changed.
    writeTransaction(
        "CREATE OR REPLACE FUNCTION menudesk.schema_changed() RETURNS event_trigger LANGUAGE plpgsql"
        " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
        " BEGIN INSERT INTO menudesk.changes AS c (table_name, version) VALUES ('', 1)"
        "   ON CONFLICT (table_name) DO UPDATE SET version = c.version + 1;"
        " PERFORM pg_notify(" + channel + ", ''); END $$;"
        " DROP EVENT TRIGGER IF EXISTS menudesk_schema_changed;"
        " CREATE EVENT TRIGGER menudesk_schema_changed ON ddl_command_end EXECUTE FUNCTION menudesk.schema_changed();",
        "Installing the schema change trigger failed");
    return true;
}

namespace {

ServerTableInfo::Kind kindOf(Oid type, bool collatable)
{
    switch (type) {
    case 20: case 21: case 23: case 700: case 701: case 1700: // int8, int2, int4, float4, float8, numeric
        return ServerTableInfo::Kind::Number;
    default:
        return collatable ? ServerTableInfo::Kind::Text : ServerTableInfo::Kind::Other;
    }
}

bool ordersOnClient(Oid type)
{
    switch (type) {
    case 21: case 23: case 700: case 701: // int2, int4, float4, float8
    case 25: case 1043:                   // text, varchar
        return true;
    default:
        return false;
    }
}

} // namespace

std::shared_ptr<const TableInfo> PostgresStore::table(const std::string& name)
{
    const std::string what = "Reading the table list failed";
    auto info = std::make_shared<ServerTableInfo>();
    ResultPtr found = query(
        "SELECT c.oid, c.relname, c.oid::regclass::text FROM pg_catalog.pg_class c"
        " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND pg_catalog.pg_table_is_visible(c.oid)"
        " AND lower(c.relname) = lower($1) ORDER BY c.relname = $1 DESC, c.relname LIMIT 1",
        { name }, what);
    if (PQntuples(found.get()) == 0)
        throw Failure(ErrorCode::TableNotFound, "No table \"" + name + "\" in " + m_address.describe() + ".");
    const std::string oid = PQgetvalue(found.get(), 0, 0);
    info->name = PQgetvalue(found.get(), 0, 1);
    info->from = PQgetvalue(found.get(), 0, 2);

    // Collations "C" and "POSIX", and a database default of C or C.UTF-8, already
    // compare bytewise (in UTF-8, code point order is byte order).
    ResultPtr columns = query(
        "SELECT a.attname, a.attnum, a.atttypid, a.attcollation <> 0,"
        " a.attcollation IN (950, 951) OR (a.attcollation = 100 AND (SELECT datcollate IN ('C', 'POSIX', 'C.UTF-8', 'C.utf8')"
        "   FROM pg_catalog.pg_database WHERE datname = current_database()))"
        " FROM pg_catalog.pg_attribute a WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
        { oid }, what);
    std::map<std::string, int> positions; // attnum -> position
    for (int row = 0; row < PQntuples(columns.get()); ++row) {
        positions[PQgetvalue(columns.get(), row, 1)] = int(info->columns.size());
        info->columns.push_back(PQgetvalue(columns.get(), row, 0));
        const Oid type = Oid(std::stoul(PQgetvalue(columns.get(), row, 2)));
        info->kinds.push_back(kindOf(type, *PQgetvalue(columns.get(), row, 3) == 't'));
        info->clientOrder.push_back(ordersOnClient(type));
        info->collate.push_back(info->kinds.back() == ServerTableInfo::Kind::Text && *PQgetvalue(columns.get(), row, 4) != 't');
    }

    ResultPtr indexes = query("SELECT i.relname, x.indisprimary, k.attnum FROM pg_catalog.pg_index x"
                              " JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid,"
                              " LATERAL unnest(x.indkey) WITH ORDINALITY AS k(attnum, n)"
                              " WHERE x.indrelid = $1 AND k.n <= x.indnkeyatts ORDER BY i.relname, k.n",
                              { oid }, what);
    for (int row = 0; row < PQntuples(indexes.get()); ++row) {
        const std::string indexName = PQgetvalue(indexes.get(), row, 0);
        if (info->indexes.empty() || info->indexes.back().name != indexName)
            info->indexes.push_back({ indexName, {} });
        const auto position = positions.find(PQgetvalue(indexes.get(), row, 2));
        // An expression's place in an index is no column.
        const int column = position == positions.end() ? -1 : position->second;
        info->indexes.back().columns.push_back(column);
        if (*PQgetvalue(indexes.get(), row, 1) == 't')
            info->key.push_back(column);
    }
    return info;
}

} // namespace host
