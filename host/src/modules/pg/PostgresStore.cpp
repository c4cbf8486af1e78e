#include "PostgresStore.h"

#include "UserCodes.h"
#include "Wipe.h"
#include "host/Text.h"

#include <algorithm>

#include <QObject>
#include <QRandomGenerator>

#include <libpq-fe.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace host {

void ResultDeleter::operator()(pg_result* result) const { PQclear(result); }

namespace {

// libpq's messages run over lines with tabs; a box shows them as one text.
std::string oneLine(std::string text)
{
    std::string out;
    for (char c : text) {
        // libpq's lines are sentences without their full stop ("Connection refused\n\tIs
        // the server running ..."): on one line they keep one.
        if (c == '\n' && !out.empty() && out.back() != ' ' && !std::strchr(".,:;?!", out.back()))
            out += '.';
        const bool space = c == '\n' || c == '\t' || c == '\r' || c == ' ';
        if (space && (out.empty() || out.back() == ' '))
            continue;
        out += space ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

int timeoutFromEnvironment()
{
    const int timeout = qEnvironmentVariableIsSet("PGCONNECT_TIMEOUT") ? qEnvironmentVariableIntValue("PGCONNECT_TIMEOUT") : 5;
    return (timeout > 0 ? timeout : 5) * 1000;
}

bool ok(const pg_result* result)
{
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// What a read's transaction holds to, besides being read-only: a statement waits no
// longer than a connect, and values read as text as they always did (dates in ISO,
// bytea escaped). Straight to the server the session takes it once (set_config's
// false); through a pooler, each transaction (true).
std::string settings(const char* timeout, const char* local)
{
    const std::string l = local;
    return std::string("set_config('statement_timeout', ") + timeout + ", " + l + ") || set_config('DateStyle', 'ISO', " + l
        + ") || set_config('bytea_output', 'escape', " + l + ")";
}

// Takes what has come of a statement's answer without waiting for more; true once it
// is whole. An error is kept over a result that came with it.
bool takeResults(pg_conn* conn, ResultPtr& kept)
{
    while (!PQisBusy(conn)) {
        pg_result* result = PQgetResult(conn);
        if (!result)
            return true;
        if (!kept || ok(kept.get()) || !ok(result))
            kept.reset(result);
        else
            PQclear(result);
    }
    return false;
}

} // namespace

PostgresStore::PostgresStore(ServerAddress address)
    : m_address(std::move(address))
{
    m_timeoutMs = timeoutFromEnvironment();
    m_clock.start();
    // This desktop's place in the poll period, for as long as it runs.
    m_phaseMs = qint64(QRandomGenerator::global()->bounded(std::max(1, m_address.pollMs)));
    m_timer.setSingleShot(true);
    // A coarse timer may fire 5 % late: a tenth of a second on a poll of 2 s.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_pendingTimeout.setSingleShot(true);
    QObject::connect(&m_pendingTimeout, &QTimer::timeout, [this] { connectFailed("timeout expired"); });
}

PostgresStore::~PostgresStore()
{
    dropPending();
    disconnect();
    wipe(m_password);
}

void PostgresStore::setLogin(const std::string& user, const std::string& password)
{
    dropPending();
    disconnect();
    wipe(m_password);
    m_address.user = user;
    m_password = password;
}

void PostgresStore::disconnect()
{
    // The socket's watch goes before the socket itself: a notifier left on a closed
    // socket makes Qt complain ("Invalid socket") and hears nothing more.
    m_notifier.reset();
    m_polling = false;
    m_pollResult.reset();
    m_kept.clear();
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

void PostgresStore::dropPending()
{
    m_pendingNotifier.reset();
    m_pendingTimeout.stop();
    if (m_pending)
        PQfinish(m_pending);
    m_pending = nullptr;
    m_pendingSetup = false;
    m_pendingResult.reset();
}

void PostgresStore::fail(const std::string& what, const std::string& detail)
{
    // A connection that went bad stays bad: drop it, so that the next use connects anew.
    const bool lost = !m_conn || PQstatus(m_conn) != CONNECTION_OK;
    if (lost) {
        disconnect();
        // Change notices come again once the server is back.
        if (m_changed && !m_timer.isActive() && !m_pending)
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
    // A poll's answer first: it may tell that the connection is gone.
    settle();
    if (!m_conn)
        connect();
    return m_conn;
}

namespace {

// The libpq parameters of an address: left empty, each part falls back to libpq's own
// default and environment.
struct ConnectParameters {
    std::vector<std::string> keys, values;
    std::vector<const char*> keyPointers, valuePointers;
    void add(const char* key, const std::string& value)
    {
        if (value.empty())
            return;
        keys.push_back(key);
        values.push_back(value);
    }
    void finish()
    {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            keyPointers.push_back(keys[i].c_str());
            valuePointers.push_back(values[i].c_str());
        }
        keyPointers.push_back(nullptr);
        valuePointers.push_back(nullptr);
    }
};

ConnectParameters connectParameters(const ServerAddress& address, const std::string& password, int timeoutMs)
{
    ConnectParameters p;
    p.add("host", address.host);
    p.add("port", address.port);
    p.add("dbname", address.dbname);
    p.add("user", address.user);
    p.add("password", password);
    p.add("application_name", "menudesk");
    if (!qEnvironmentVariableIsSet("PGCONNECT_TIMEOUT"))
        p.add("connect_timeout", std::to_string(timeoutMs / 1000));
    p.add("tcp_user_timeout", std::to_string(timeoutMs));
    // In the startup packet: no statement of its own, and a pooler keeps it per client.
    p.add("client_encoding", "UTF8");
    p.finish();
    return p;
}

bool loginRefused(pg_conn* conn, const std::string& reason)
{
    // libpq's own texts (fe-auth.c) and the server's (auth.c).
    return (conn && PQconnectionNeedsPassword(conn)) || reason.find("no password supplied") != std::string::npos
        || reason.find("password authentication failed") != std::string::npos;
}

} // namespace

namespace {

// The table, its fields and its indexes in one statement (one round trip of a start):
// a row for the table (part 0), one per field in order (1), one per field of each
// index in index order (2). Collations "C" and "POSIX", and a database default of C or
// C.UTF-8, already compare bytewise (in UTF-8, code point order is byte order).
const char* const kDescribeTable =
        "WITH t AS (SELECT c.oid, c.relname, c.oid::regclass::text AS named FROM pg_catalog.pg_class c"
        "   WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND pg_catalog.pg_table_is_visible(c.oid)"
        "   AND lower(c.relname) = lower($1) ORDER BY c.relname = $1 DESC, c.relname LIMIT 1)"
        " SELECT 0 AS part, 0::bigint AS n, t.relname::text, t.named, NULL::text, NULL::text, NULL::text FROM t"
        " UNION ALL"
        " SELECT 1, a.attnum, a.attname::text, a.attnum::text, a.atttypid::text, (a.attcollation <> 0)::text,"
        "   (a.attcollation IN (950, 951) OR (a.attcollation = 100 AND (SELECT datcollate IN ('C', 'POSIX', 'C.UTF-8', 'C.utf8')"
        "     FROM pg_catalog.pg_database WHERE datname = current_database())))::text"
        " FROM t JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid WHERE a.attnum > 0 AND NOT a.attisdropped"
        " UNION ALL"
        " SELECT 2, row_number() OVER (ORDER BY i.relname, k.n), i.relname::text, x.indisprimary::text, k.attnum::text,"
        "   NULL, NULL"
        " FROM t JOIN pg_catalog.pg_index x ON x.indrelid = t.oid JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid,"
        "   LATERAL unnest(x.indkey) WITH ORDINALITY AS k(attnum, n) WHERE k.n <= x.indnkeyatts"
        " ORDER BY 1, 2";

// A connection made by prepare(), with what it was made with, until a store takes it.
struct Prepared {
    std::string signature; // the libpq parameters
    pg_conn* conn = nullptr;
    ResultPtr setup;
    std::vector<KeptAnswer> answers; // the start's first reads, asked already
    std::optional<Failure> failure;
    std::chrono::steady_clock::time_point at; // when it was made, or failed
};
std::mutex g_preparedMutex;
Prepared g_prepared;

std::string signatureOf(const ConnectParameters& p)
{
    std::string signature;
    for (std::size_t i = 0; i < p.keys.size(); ++i)
        signature += p.keys[i] + '=' + p.values[i] + '\n';
    return signature;
}

// The parameters as PQexecParams takes them, pointing into texts.
std::vector<const char*> pointersTo(const std::vector<std::string>& texts)
{
    std::vector<const char*> pointers;
    pointers.reserve(texts.size());
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    return pointers;
}

} // namespace

void PostgresStore::prepare(const ServerAddress& address)
{
    // libpq alone: this may run before the application object exists, on a thread
    // that must make no Qt object.
    const int timeoutMs = timeoutFromEnvironment();
    const ConnectParameters p = connectParameters(address, {}, timeoutMs);
    Prepared prepared;
    prepared.signature = signatureOf(p);
    pg_conn* conn = PQconnectdbParams(p.keyPointers.data(), p.valuePointers.data(), 0);
    if (conn && PQstatus(conn) == CONNECTION_OK) {
        std::vector<std::string> parameters;
        const std::string sql = setupStatement(conn, timeoutMs, parameters);
        const char* values[] = { parameters[0].c_str(), parameters[1].c_str() };
        ResultPtr setup(PQexecParams(conn, sql.c_str(), 2, nullptr, values, nullptr, nullptr, 0));
        if (PQresultStatus(setup.get()) == PGRES_TUPLES_OK && PQntuples(setup.get()) == 1) {
            // The reads that a start makes first on this connection (the login's
            // codes, the menu table's description), asked while the window is made;
            // a new server process reads the catalogs from disk on their first use,
            // so that the next reads go faster too. Through a pooler the next
            // statement may go to another server process, and every read goes in a
            // read-only transaction of its own (pooledRead): none is asked ahead.
            if (*PQgetvalue(setup.get(), 0, 0) != 't') {
                const auto ask = [&](const char* sql, std::vector<std::string> parameters) {
                    const std::vector<const char*> values = pointersTo(parameters);
                    ResultPtr result(PQexecParams(conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
                    if (PQresultStatus(result.get()) == PGRES_TUPLES_OK)
                        prepared.answers.push_back({ sql, std::move(parameters), std::move(result) });
                };
                ask(kUserCodesSql, {});
                ask(kDescribeTable, { "MENU" });
            }
            if (PQstatus(conn) == CONNECTION_OK) {
                prepared.conn = std::exchange(conn, nullptr);
                prepared.setup = std::move(setup);
            }
        }
    } else {
        // The first connect of the start fails with this, as it would itself.
        const std::string reason = conn ? oneLine(PQerrorMessage(conn)) : std::string("out of memory");
        prepared.failure = Failure(loginRefused(conn, reason) ? ErrorCode::LoginRefused : ErrorCode::ServerUnavailable,
                                   "Cannot connect to the PostgreSQL server " + address.describe() + ": "
                                       + (reason.empty() ? std::string("no answer") : reason));
    }
    if (conn)
        PQfinish(conn);
    prepared.at = std::chrono::steady_clock::now();
    std::lock_guard lock(g_preparedMutex);
    if (g_prepared.conn)
        PQfinish(g_prepared.conn);
    g_prepared = std::move(prepared);
}

std::string PostgresStore::setupStatement(pg_conn* conn, int timeoutMs, std::vector<std::string>& parameters)
{
    // A pooler hands its own backend key to its clients: the server's process differs
    // from the one libpq was told of. (A NOTIFY to itself would tell as well, but
    // through an idle pool it may land on the same server connection and come back.)
    // Straight to the server, the same statement makes every transaction of the
    // session read-only and time-limited: a read that waits longer than the connect
    // timeout (a locked table, a server under load) is given up, so that the window
    // never freezes for longer. Through a pooler a session setting would stay on a
    // server connection that others use next: there it changes nothing.
    parameters = { std::to_string(PQbackendPID(conn)), std::to_string(timeoutMs) };
    return "SELECT pg_backend_pid() <> $1::int, CASE WHEN pg_backend_pid() = $1::int"
           " THEN set_config('default_transaction_read_only', 'on', false) || "
        + settings("$2", "false") + " END";
}

void PostgresStore::connect()
{
    // A connection under way in the background is given up: this use waits for one.
    dropPending();
    disconnect();
    const ConnectParameters p = connectParameters(m_address, m_password, m_timeoutMs);
    // The first connect of a start takes up what prepare() made of the same address;
    // any other first connect ends it, so that it holds no connection slot unused (a
    // sign-in's login). prepare() has no password: a signature of one is never made.
    Prepared prepared;
    {
        std::lock_guard lock(g_preparedMutex);
        prepared = std::move(g_prepared);
        g_prepared = Prepared();
    }
    if (m_password.empty() && !prepared.signature.empty() && prepared.signature == signatureOf(p)) {
        // A failure of a moment ago stands; an older one is tried again.
        if (prepared.failure && std::chrono::steady_clock::now() - prepared.at < std::chrono::seconds(1))
            throw *prepared.failure;
        if (prepared.conn && PQstatus(prepared.conn) == CONNECTION_OK && prepared.setup) {
            adopt(std::exchange(prepared.conn, nullptr), prepared.setup.get());
            const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - prepared.at);
            m_kept = std::move(prepared.answers);
            m_keptUntilMs = m_clock.elapsed() + 1000 - age.count();
            return;
        }
    }
    if (prepared.conn)
        PQfinish(prepared.conn);
    pg_conn* conn = PQconnectdbParams(p.keyPointers.data(), p.valuePointers.data(), 0);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        const std::string reason = conn ? oneLine(PQerrorMessage(conn)) : std::string("out of memory");
        const bool login = loginRefused(conn, reason);
        PQfinish(conn);
        throw Failure(login ? ErrorCode::LoginRefused : ErrorCode::ServerUnavailable,
                      "Cannot connect to the PostgreSQL server " + m_address.describe() + ": "
                          + (reason.empty() ? std::string("no answer") : reason));
    }
    std::vector<std::string> parameters;
    const std::string sql = setupStatement(conn, m_timeoutMs, parameters);
    const char* values[] = { parameters[0].c_str(), parameters[1].c_str() };
    ResultPtr setup(PQexecParams(conn, sql.c_str(), 2, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(setup.get()) != PGRES_TUPLES_OK || PQntuples(setup.get()) != 1) {
        // Through a pooler whose server is away, the pooler's wait ends here.
        const std::string reason = oneLine(setup ? PQresultErrorMessage(setup.get()) : PQerrorMessage(conn));
        const bool lost = PQstatus(conn) != CONNECTION_OK;
        PQfinish(conn);
        if (lost)
            throw Failure(ErrorCode::ServerUnavailable, "Setting up the connection failed: the PostgreSQL server "
                              + m_address.describe() + " is not reachable: " + reason);
        throw Failure(ErrorCode::DatabaseError, "Setting up the connection failed on " + m_address.describe() + ": " + reason);
    }
    adopt(conn, setup.get());
}

void PostgresStore::adopt(pg_conn* conn, pg_result* setup)
{
    m_conn = conn;
    m_answeredMs = m_clock.elapsed();
    const bool again = m_connectedBefore;
    m_connectedBefore = true;
    // The server's notices (NOTICE: ... does not exist, skipping) are no user's business.
    PQsetNoticeProcessor(conn, [](void*, const char*) { }, nullptr);
    m_pooled = *PQgetvalue(setup, 0, 0) == 't';
    if (m_changed)
        watch(again);
}

void PostgresStore::connectLater()
{
    if (m_pending || m_conn)
        return;
    const ConnectParameters p = connectParameters(m_address, m_password, m_timeoutMs);
    m_pending = PQconnectStartParams(p.keyPointers.data(), p.valuePointers.data(), 0);
    if (!m_pending || PQstatus(m_pending) == CONNECTION_BAD) {
        connectFailed(m_pending ? oneLine(PQerrorMessage(m_pending)) : std::string("out of memory"));
        return;
    }
    m_pendingSetup = false;
    m_pendingPoll = PGRES_POLLING_WRITING; // as libpq has it after the start
    m_pendingTimeout.start(m_timeoutMs);
    connectStep();
}

void PostgresStore::connectStep()
{
    if (!m_pending)
        return;
    if (m_pendingSetup) {
        // The setup statement's answer: the server (not only a pooler) is there.
        if (!PQconsumeInput(m_pending)) {
            connectFailed(oneLine(PQerrorMessage(m_pending)));
            return;
        }
        if (!takeResults(m_pending, m_pendingResult))
            return;
        ResultPtr setup = std::move(m_pendingResult);
        if (!setup || PQresultStatus(setup.get()) != PGRES_TUPLES_OK || PQntuples(setup.get()) != 1) {
            connectFailed(oneLine(setup ? PQresultErrorMessage(setup.get()) : PQerrorMessage(m_pending)));
            return;
        }
        pg_conn* conn = m_pending;
        m_pending = nullptr;
        dropPending();
        try {
            adopt(conn, setup.get()); // and watch, telling what changed meanwhile
        } catch (const Failure& failure) {
            tryAgainLater(failure.message() + " Trying again.");
        }
        return;
    }
    const auto status = PQconnectPoll(m_pending);
    m_pendingPoll = status;
    if (status == PGRES_POLLING_FAILED) {
        connectFailed(oneLine(PQerrorMessage(m_pending)));
        return;
    }
    if (status == PGRES_POLLING_OK) {
        // Connected, perhaps only to a pooler: the first statement tells whether the
        // server answers, without waiting here for it.
        std::vector<std::string> parameters;
        const std::string sql = setupStatement(m_pending, m_timeoutMs, parameters);
        const char* values[] = { parameters[0].c_str(), parameters[1].c_str() };
        if (!PQsendQueryParams(m_pending, sql.c_str(), 2, nullptr, values, nullptr, nullptr, 0)) {
            connectFailed(oneLine(PQerrorMessage(m_pending)));
            return;
        }
        m_pendingSetup = true;
        PQflush(m_pending);
    }
    // The socket may be a new one (the next address of a host) and is watched for
    // what libpq waits for.
    const auto type = status == PGRES_POLLING_WRITING ? QSocketNotifier::Write : QSocketNotifier::Read;
    const int socket = PQsocket(m_pending);
    if (!m_pendingNotifier || m_pendingNotifier->socket() != socket || m_pendingNotifier->type() != type) {
        m_pendingNotifier.reset();
        if (socket < 0) {
            connectFailed("no socket");
            return;
        }
        m_pendingNotifier = std::make_unique<QSocketNotifier>(socket, type);
        QObject::connect(m_pendingNotifier.get(), &QSocketNotifier::activated, [this] { connectStep(); });
    }
}

void PostgresStore::connectFailed(const std::string& reason)
{
    dropPending();
    if (!m_changed)
        return;
    // A refused login (a password changed meanwhile) is tried again too: the user
    // hears why once.
    tryAgainLater("Cannot connect to the PostgreSQL server " + m_address.describe() + ": "
                  + (reason.empty() ? std::string("no answer") : reason) + " Trying again.");
}

void PostgresStore::tryAgainLater(const std::string& text)
{
    if (!m_away)
        tell(text);
    m_away = true;
    if (!m_timer.isActive())
        m_timer.start(m_backoff.next());
}

bool PostgresStore::polls() const
{
    return m_address.changes == ServerAddress::Changes::Poll
        || (m_address.changes == ServerAddress::Changes::Auto && m_pooled);
}

namespace {

// The counters cannot be read for want of them (no import --server-setup yet) or of
// the rights to them; any other refusal is the connection's (a pooler that gave up
// waiting for its server).
bool countersMissing(pg_result* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state ? state : "";
    return code == "42P01" || code == "3F000" || code == "42501";
}

bool countersOf(pg_result* result, std::map<std::string, long long>& counters)
{
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        return false;
    for (int row = 0; row < PQntuples(result); ++row)
        counters[PQgetvalue(result, row, 0)] = std::atoll(PQgetvalue(result, row, 1));
    return true;
}

const std::string kCountersSql = std::string("SELECT table_name, version FROM ") + PostgresStore::kChanges;

} // namespace

std::optional<std::map<std::string, long long>> PostgresStore::readCounters()
{
    ResultPtr result(PQexec(m_conn, kCountersSql.c_str()));
    std::map<std::string, long long> counters;
    if (!countersOf(result.get(), counters)) {
        if (PQstatus(m_conn) != CONNECTION_OK || !countersMissing(result.get()))
            fail("Reading the change counters failed", PQerrorMessage(m_conn));
        // No counters yet (made by import --server-setup): nothing to compare.
        if (!m_toldNoCounters && polls())
            tell("Changes of the tables on " + m_address.describe()
                 + " cannot be seen here: their change counters are missing (import --server-setup makes them).");
        m_toldNoCounters = true;
        return std::nullopt;
    }
    m_answeredMs = m_clock.elapsed();
    return counters;
}

void PostgresStore::watch(bool again)
{
    std::optional<std::map<std::string, long long>> counters;
    if (!polls()) {
        // LISTEN and the counters in one round trip; read after LISTEN, so that a
        // change between the two is seen twice rather than never. Without the counters
        // the two statements fail together (one transaction), and LISTEN goes alone.
        const std::string both = std::string("LISTEN ") + kChannel + "; " + kCountersSql;
        ResultPtr listen, read;
        if (PQsendQuery(m_conn, both.c_str())) {
            while (pg_result* result = PQgetResult(m_conn)) {
                if (!listen)
                    listen.reset(result);
                else if (!read)
                    read.reset(result);
                else
                    PQclear(result);
            }
        }
        std::map<std::string, long long> found;
        if (PQresultStatus(listen.get()) == PGRES_COMMAND_OK && read && countersOf(read.get(), found)) {
            counters = std::move(found);
            m_answeredMs = m_clock.elapsed();
        } else {
            ResultPtr alone(PQexec(m_conn, (std::string("LISTEN ") + kChannel).c_str()));
            if (PQresultStatus(alone.get()) != PGRES_COMMAND_OK)
                fail("Listening for table changes failed", PQerrorMessage(m_conn));
            counters = readCounters();
        }
    } else {
        counters = readCounters();
    }
    m_notifier = std::make_unique<QSocketNotifier>(PQsocket(m_conn), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readable(); });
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
    if (polls()) {
        // The first poll at the next point of this desktop's grid: within a period of
        // the counters just read.
        const qint64 now = m_clock.elapsed();
        const qint64 period = std::max(1, m_address.pollMs);
        m_nextPollMs = m_phaseMs + ((now - m_phaseMs) / period + 1) * period;
        m_timer.start(int(m_nextPollMs - now));
    }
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
    if (m_polling && takeResults(m_conn, m_pollResult)) {
        m_polling = false;
        const ResultPtr result = std::move(m_pollResult);
        pollAnswered(result.get());
        if (!m_conn)
            return;
    }
    dispatchNotices();
}

void PostgresStore::settle()
{
    if (!m_polling || !m_conn)
        return;
    m_polling = false;
    while (pg_result* result = PQgetResult(m_conn)) {
        if (!m_pollResult || ok(m_pollResult.get()) || !ok(result))
            m_pollResult.reset(result);
        else
            PQclear(result);
    }
    const ResultPtr result = std::move(m_pollResult);
    pollAnswered(result.get());
}

void PostgresStore::startPoll()
{
    // A poll: one statement, its answer taken when it comes.
    if (!PQsendQuery(m_conn, kCountersSql.c_str())) {
        lost();
        return;
    }
    PQflush(m_conn);
    m_polling = true;
}

void PostgresStore::pollAnswered(pg_result* result)
{
    std::map<std::string, long long> counters;
    if (!result || !countersOf(result, counters)) {
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK || !countersMissing(result)) {
            lost();
            return;
        }
        // The counters went (or their rights): nothing to compare until they are back.
        if (!m_toldNoCounters)
            tell("Changes of the tables on " + m_address.describe()
                 + " cannot be seen here: their change counters are missing (import --server-setup makes them).");
        m_toldNoCounters = true;
        return;
    }
    m_answeredMs = m_clock.elapsed();
    std::vector<std::string> moved;
    for (const auto& [table, version] : counters) {
        const auto before = m_counters.find(table);
        if (before == m_counters.end() || before->second != version)
            moved.push_back(table);
    }
    m_counters = std::move(counters);
    m_countersKnown = true;
    if (m_changed)
        for (const std::string& table : moved)
            m_changed(table);
}

void PostgresStore::tick()
{
    if (!m_changed)
        return;
    if (!m_conn) {
        connectLater(); // and watch, telling what changed meanwhile
        return;
    }
    if (!polls())
        return;
    const qint64 period = std::max(1, m_address.pollMs);
    const qint64 now = m_clock.elapsed();
    // The next start is a period after this one's, not after its end; a poll that
    // took longer than a period lets the grid's points it overran go.
    if (m_nextPollMs < 0)
        m_nextPollMs = now;
    while (m_nextPollMs <= now)
        m_nextPollMs += period;
    // Not inside the application's transaction: the poll would read in it, and its
    // answer would stand in the way of the transaction's next statement.
    if (!m_polling && !m_inTransaction)
        startPoll();
    if (m_conn && !m_timer.isActive())
        m_timer.start(int(m_nextPollMs - now));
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
        tryAgainLater(failure.message() + " Trying again.");
        return false;
    }
}

void PostgresStore::unsubscribe()
{
    settle();
    m_changed = nullptr;
    m_timer.stop();
    dropPending();
    m_notifier.reset();
}

void PostgresStore::dispatchNotices()
{
    if (!m_conn)
        return;
    // libpq may read notices while it reads a result; they are passed on here.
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

ResultPtr PostgresStore::pooledRead(pg_conn* conn, const std::string& sql, const std::vector<const char*>& values)
{
    // The settings and the statement in one round trip (a pipeline) and one
    // transaction: the one that the server runs until the pipeline's sync, which the
    // pooler gives one server connection. set_config(..., true) holds for that
    // transaction only; read-only is set before anything could write.
    const std::string timeout = std::to_string(m_timeoutMs);
    const char* timeoutValue[] = { timeout.c_str() };
    const std::string local = "SELECT set_config('transaction_read_only', 'on', true) || " + settings("$1", "true");
    if (!PQenterPipelineMode(conn))
        return ResultPtr(PQexecParams(conn, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const bool sent = PQsendQueryParams(conn, local.c_str(), 1, nullptr, timeoutValue, nullptr, nullptr, 0)
        && PQsendQueryParams(conn, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0)
        && PQpipelineSync(conn);
    ResultPtr answer;
    ResultPtr failed;
    if (sent) {
        // Each statement's results, each ended by a null; then the sync.
        for (int statement = 0; statement < 2; ++statement) {
            while (pg_result* result = PQgetResult(conn)) {
                const ExecStatusType status = PQresultStatus(result);
                if (status == PGRES_FATAL_ERROR && !failed)
                    failed.reset(result);
                else if (statement == 1 && status != PGRES_PIPELINE_ABORTED && !answer)
                    answer.reset(result);
                else
                    PQclear(result);
            }
            if (PQstatus(conn) != CONNECTION_OK)
                break;
        }
        while (pg_result* result = PQgetResult(conn)) {
            const bool sync = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
            PQclear(result);
            if (sync)
                break;
        }
    }
    PQexitPipelineMode(conn);
    // The sync ends the transaction, refused or not; should one still be open, the
    // pooler's server connection would stay with this client until it ended.
    if (PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) != PQTRANS_IDLE)
        ResultPtr(PQexec(conn, "ROLLBACK"));
    if (failed)
        return failed;
    return answer;
}

ResultPtr PostgresStore::query(const std::string& sql, const std::vector<std::string>& parameters, const std::string& what)
{
    const bool fresh = !m_conn;
    pg_conn* conn = connection();
    if (!m_kept.empty()) {
        // Asked ahead on this same connection a moment ago: the answer this asking
        // would have had then. Once only, and never inside a transaction, which
        // must see what it reads itself.
        const auto kept = std::find_if(m_kept.begin(), m_kept.end(),
                                       [&](const KeptAnswer& a) { return a.sql == sql && a.parameters == parameters; });
        if (kept != m_kept.end() && !m_inTransaction && m_clock.elapsed() < m_keptUntilMs) {
            ResultPtr result = std::move(kept->result);
            m_kept.erase(kept);
            return result;
        }
        if (m_clock.elapsed() >= m_keptUntilMs)
            m_kept.clear();
    }
    const std::vector<const char*> values = pointersTo(parameters);
    const auto run = [&] {
        // Inside the application's transaction, that transaction's own rules hold.
        if (m_pooled && !m_inTransaction)
            return pooledRead(conn, sql, values);
        return ResultPtr(PQexecParams(conn, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    };
    ResultPtr result = run();
    const auto failed = [&] { return !ok(result.get()); };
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
    m_answeredMs = m_clock.elapsed();
    dispatchNotices();
    return result;
}

void PostgresStore::probe()
{
    // A server that answered within the last second is there: a start asks twice in a
    // row, and connects first.
    if (!m_conn) {
        connect(); // its setup statement is the server's answer
        return;
    }
    if (!m_pending && PQstatus(m_conn) == CONNECTION_OK && m_answeredMs >= 0 && m_clock.elapsed() - m_answeredMs < 1000)
        return;
    query("SELECT 1", {}, "Connecting failed");
}

ResultPtr PostgresStore::write(const std::string& sql, const std::vector<std::optional<std::string>>& parameters,
                               const std::string& what, std::string* sqlState)
{
    pg_conn* conn = connection();
    const auto exec = [conn](const char* command) { return ResultPtr(PQexec(conn, command)); };
    // Through a pooler the session holds no timeout: the transaction takes its own.
    const std::string begin = m_pooled ? "BEGIN READ WRITE; SET LOCAL statement_timeout = " + std::to_string(m_timeoutMs)
                                       : std::string("BEGIN READ WRITE");
    const std::string open = m_inTransaction ? "SAVEPOINT menudesk_write" : begin;
    if (ResultPtr begun = exec(open.c_str()); !ok(begun.get()))
        fail(what, PQerrorMessage(conn));
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const std::optional<std::string>& parameter : parameters)
        values.push_back(parameter ? parameter->c_str() : nullptr);
    ResultPtr result(PQexecParams(conn, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    if (!ok(result.get())) {
        const std::string message = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn);
        if (sqlState) {
            const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
            *sqlState = state ? state : "";
        }
        exec(m_inTransaction ? "ROLLBACK TO SAVEPOINT menudesk_write" : "ROLLBACK");
        fail(what, message);
    }
    if (ResultPtr done = exec(m_inTransaction ? "RELEASE SAVEPOINT menudesk_write" : "COMMIT"); !ok(done.get()))
        fail(what, PQerrorMessage(conn));
    m_answeredMs = m_clock.elapsed();
    dispatchNotices();
    return result;
}

void PostgresStore::begin()
{
    if (m_inTransaction)
        return;
    pg_conn* conn = connection();
    const std::string begin = m_pooled ? "BEGIN READ WRITE; SET LOCAL statement_timeout = " + std::to_string(m_timeoutMs)
                                       : std::string("BEGIN READ WRITE");
    ResultPtr begun(PQexec(conn, begin.c_str()));
    if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK)
        fail("Beginning a transaction failed", PQerrorMessage(conn));
    m_inTransaction = true;
}

void PostgresStore::commit()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    settle();
    if (!m_conn)
        fail("Committing the transaction failed", "the connection was lost");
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
    settle();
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

    ResultPtr found = query(kDescribeTable, { name }, "Reading the table list failed");
    const int rows = PQntuples(found.get());
    if (rows == 0 || std::string(PQgetvalue(found.get(), 0, 0)) != "0")
        throw Failure(ErrorCode::TableNotFound, "No table \"" + name + "\" in " + m_address.describe() + ".");
    auto info = std::make_shared<ServerTableInfo>();
    info->name = PQgetvalue(found.get(), 0, 2);
    info->from = PQgetvalue(found.get(), 0, 3);
    std::map<std::string, int> positions; // attnum -> position
    for (int row = 1; row < rows; ++row) {
        const char part = *PQgetvalue(found.get(), row, 0);
        const auto field = [&](int column) { return PQgetvalue(found.get(), row, column); };
        if (part == '1') {
            positions[field(3)] = int(info->columns.size());
            info->columns.push_back(field(2));
            const Oid type = Oid(std::stoul(field(4)));
            info->kinds.push_back(kindOf(type, *field(5) == 't'));
            info->clientOrder.push_back(ordersOnClient(type));
            info->collate.push_back(info->kinds.back() == ServerTableInfo::Kind::Text && *field(6) != 't');
            continue;
        }
        const std::string indexName = field(2);
        if (info->indexes.empty() || info->indexes.back().name != indexName)
            info->indexes.push_back({ indexName, {} });
        const auto position = positions.find(field(4));
        // An expression's place in an index is no column.
        const int column = position == positions.end() ? -1 : position->second;
        info->indexes.back().columns.push_back(column);
        if (*field(3) == 't')
            info->key.push_back(column);
    }
    return info;
}

} // namespace host
