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
    if (lost)
        disconnect();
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
    // Desktops only read: every transaction of this session is read-only. A read that
    // waits longer than the connect timeout (a locked table, a server under load) is
    // given up, so that the window never freezes for longer.
    const std::string setup = "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY; SET statement_timeout = "
        + std::to_string((timeout > 0 ? timeout : 5) * 1000);
    ResultPtr result(PQexec(conn, setup.c_str()));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        db = QSqlDatabase();
        fail("Setting up the connection failed", PQerrorMessage(conn));
    }

    db = QSqlDatabase();
    if (m_changed) {
        listen();
        // Notices sent while there was no connection are lost: any table may have changed.
        if (again)
            m_changed({});
    }
}

void PostgresStore::listen()
{
    QSqlDriver* driver = QSqlDatabase::database(m_connectionName, false).driver();
    QObject::connect(driver, &QSqlDriver::notification, driver,
                     [this](const QString& name, QSqlDriver::NotificationSource, const QVariant& payload) {
                         if (name == kChannel && m_changed)
                             m_changed(payload.toString().toStdString());
                     });
    if (!driver->subscribeToNotification(kChannel))
        fail("Listening for table changes failed", driver->lastError().databaseText().toStdString());
}

bool PostgresStore::subscribe(std::function<void(const std::string&)> changed)
{
    const bool first = !m_changed;
    m_changed = std::move(changed);
    try {
        if (!m_conn)
            connect(); // and listen
        else if (first)
            listen();
        return true;
    } catch (const Failure&) {
        return false;
    }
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
    // can be dropped and made anew without taking them along.
    writeTransaction(
        "CREATE SCHEMA IF NOT EXISTS menudesk;"
        " CREATE OR REPLACE FUNCTION menudesk.table_changed() RETURNS trigger LANGUAGE plpgsql AS $$"
        " BEGIN PERFORM pg_notify(" + channel + ", TG_TABLE_NAME); RETURN NULL; END $$;"
        " DROP TRIGGER IF EXISTS menudesk_table_changed ON " + info->from + ";"
        " CREATE TRIGGER menudesk_table_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " + info->from +
        " FOR EACH STATEMENT EXECUTE FUNCTION menudesk.table_changed();",
        "Installing the change trigger on \"" + info->name + "\" failed");
    ResultPtr super = query("SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user", {}, "Reading the user's rights failed");
    if (PQntuples(super.get()) != 1 || *PQgetvalue(super.get(), 0, 0) != 't')
        return false;
    // An empty notice: some table's fields or indexes may have changed.
    writeTransaction(
        "CREATE OR REPLACE FUNCTION menudesk.schema_changed() RETURNS event_trigger LANGUAGE plpgsql AS $$"
        " BEGIN PERFORM pg_notify(" + channel + ", ''); END $$;"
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
