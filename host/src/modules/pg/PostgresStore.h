#pragma once

#include "Backoff.h"
#include "Database.h"
#include "ServerAddress.h"
#include "TableStore.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace host {

struct ResultDeleter {
    void operator()(pg_result* result) const;
};
using ResultPtr = std::unique_ptr<pg_result, ResultDeleter>;

// An answer that the connection's preparation got ahead of the start's own asking:
// the statement, its parameters and the result.
struct KeptAnswer {
    std::string sql;
    std::vector<std::string> parameters;
    ResultPtr result;
};

// An application's tables on a PostgreSQL server, through libpq. The connection is
// made on first use, with libpq's defaults and environment for what the address
// leaves open. Every read runs in a read-only transaction under a statement timeout:
// straight to the server the session says so once at connect; through a pooler, which
// keeps no session of one's own, each read's transaction says so itself. A connection
// that the server dropped is closed at once, and the next use connects again.
//
// The connect timeout is libpq's connect_timeout: 5 seconds unless PGCONNECT_TIMEOUT
// says otherwise; an established connection that stops answering (tcp_user_timeout)
// and a read that waits (statement_timeout) are given up after the same time. While
// subscribed, the connection is made again in the background (the window stays
// live), and the change counters are polled without waiting for their answer.
class PostgresStore {
public:
    explicit PostgresStore(ServerAddress address);
    ~PostgresStore();
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    // Makes a connection to the address ahead of any store, on another thread, for the
    // first store of the same address and login to take up, or to fail with as it did:
    // a start's connect runs while its window is made, and warms the server process's
    // catalogs for the start's first reads.
    static void prepare(const ServerAddress& address);

    const ServerAddress& address() const { return m_address; }
    // Throws the Failure that says why the server cannot be read now; a server that
    // answered within the last second is taken to be there.
    void probe();
    // Connects as this login with this password from now on (the sign-in): the
    // password stays in memory only. A connection the server refuses for want of a
    // password, or for a wrong one, throws LoginRefused instead of ServerUnavailable.
    void setLogin(const std::string& user, const std::string& password);

    // The table of that name, letter case ignored; throws TableNotFound, or
    // ServerUnavailable / DatabaseError with the server's message.
    std::shared_ptr<const TableInfo> table(const std::string& name);

    // Runs one statement with text parameters, all rows fetched; throws a Failure
    // (DatabaseError, or ServerUnavailable when the connection failed) beginning with
    // what.
    ResultPtr query(const std::string& sql, const std::vector<std::string>& parameters, const std::string& what);

    // Table change notices: changed gets the table's name, or an empty one for any
    // table. Connected straight to the server they come by LISTEN on the channel
    // below (NOTIFY with the table's name); through a pooler, which keeps no session
    // for LISTEN, by reading the change counters (kChanges) every pollMs. Which of the
    // two is found at connect, unless the address forces one. Subscribing connects
    // when not connected yet; answers false, leaving the failure unraised, when the
    // server cannot be reached.
    //
    // While subscribed, a connection that is lost (a server restart) or cannot be made
    // is tried again with backoff; once it is back, changed gets each table whose
    // counter moved meanwhile (every table when the counters cannot tell), and notice
    // tells the user what happened, once each way.
    static constexpr const char* kChannel = "menudesk_tables";
    static constexpr const char* kChanges = "menudesk.changes";
    bool subscribe(std::function<void(const std::string&)> changed);
    void unsubscribe();
    void setNotice(std::function<void(const std::string&)> notice) { m_notice = std::move(notice); }
    // Whether the connection goes through a pooler and change notices are polled for.
    bool polls() const;

    // A cursor's write: one statement with text parameters (std::nullopt: NULL), in a
    // read-write transaction of its own, or inside the one begin() opened (under a
    // savepoint, so that a refused statement leaves that transaction usable). Throws
    // a Failure beginning with what; DatabaseError with the server's message, its
    // SQLSTATE in sqlState.
    ResultPtr write(const std::string& sql, const std::vector<std::optional<std::string>>& parameters,
                    const std::string& what, std::string* sqlState = nullptr);
    // The application's read-write transaction: reads and writes go through it
    // until commit() or rollback(). The connection is never made anew inside it.
    void begin();
    void commit();
    void rollback();

    // Runs statements in one read-write transaction: all of them or none. Needs a
    // user with write rights; throws a Failure with the server's message.
    void writeTransaction(const std::string& statements, const std::string& what);
    // Installs the trigger that sends the change notice whenever the table's rows
    // change, however they are changed (psql included). As superuser, an event
    // trigger too, whose notice tells of schema changes (a dropped index or field).
    // Answers whether the event trigger could be installed.
    bool installChangeNotices(const std::string& tableName);
    // The password as the server keeps it (a SCRAM-SHA-256 verifier), made here so
    // that the password itself never reaches the server's statements or logs.
    std::string encryptPassword(const std::string& password, const std::string& role);

private:
    pg_conn* connection();
    // A connection made now, waiting up to the connect timeout.
    void connect();
    // ... or in the background: tries with backoff until the server answers.
    void connectLater();
    void connectStep();
    void connectFailed(const std::string& reason);
    // Away from the server: text told once (until it is back), the next connect after
    // the backoff's wait.
    void tryAgainLater(const std::string& text);
    void dropPending();
    // The connection's first statement: pooled or not, the session's settings.
    static std::string setupStatement(pg_conn* conn, int timeoutMs, std::vector<std::string>& parameters);
    void adopt(pg_conn* conn, pg_result* setup);
    void disconnect();
    void watch(bool again);
    void startPoll();
    void pollAnswered(pg_result* result);
    // Waits for the answer of a poll in flight, so that the connection takes a statement.
    void settle();
    // A read's statement in a transaction that is read-only and time-limited by itself.
    ResultPtr pooledRead(pg_conn* conn, const std::string& sql, const std::vector<const char*>& values);
    void dispatchNotices();
    void readable();
    void tick();
    void lost();
    void tell(const std::string& text);
    // The change counters, by table name; nullopt when they cannot be read.
    std::optional<std::map<std::string, long long>> readCounters();
    [[noreturn]] void fail(const std::string& what, const std::string& detail);

    ServerAddress m_address;
    std::string m_password;
    int m_timeoutMs = 5000; // the connect timeout, and the statement timeout of a read
    pg_conn* m_conn = nullptr;
    // A connection being made in the background, then set up; its socket's watch, and
    // the connect timeout, which libpq keeps only for a connection made at once.
    pg_conn* m_pending = nullptr;
    bool m_pendingSetup = false; // connected, the setup statement sent
    int m_pendingPoll = 0;       // PostgresPollingStatusType last answered
    std::unique_ptr<QSocketNotifier> m_pendingNotifier;
    QTimer m_pendingTimeout;
    ResultPtr m_pendingResult;
    bool m_polling = false; // a poll's statement is in flight on m_conn
    ResultPtr m_pollResult;
    // Polls run at a fixed rate on a grid of this desktop's own phase, counted from
    // the start of one to the start of the next, so that a change is seen within the
    // period and one poll's time, and desktops started together do not poll together.
    QElapsedTimer m_clock;
    qint64 m_phaseMs = 0;
    qint64 m_nextPollMs = -1; // on m_clock
    qint64 m_answeredMs = -1; // when the server last answered, on m_clock
    // Answers got on this connection before it was taken up, each good for its
    // statement's first asking within a second of being got.
    std::vector<KeptAnswer> m_kept;
    qint64 m_keptUntilMs = -1; // on m_clock
    bool m_connectedBefore = false;
    bool m_inTransaction = false;
    std::function<void(const std::string&)> m_changed;
    std::function<void(const std::string&)> m_notice;
    bool m_pooled = false; // found at connect: pg_backend_pid() is not libpq's backend
    std::unique_ptr<QSocketNotifier> m_notifier; // the connection's socket while it listens
    QTimer m_timer; // the next poll, or the next try to connect again
    Backoff m_backoff;
    bool m_away = false; // the user has been told that the server is away
    // The counters as last read; a table whose notice came since is left out: its
    // state after that is unknown.
    std::map<std::string, long long> m_counters;
    bool m_countersKnown = false;
    bool m_toldNoCounters = false;
};

} // namespace host
