#pragma once

#include "host/Failure.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

class QObject;
struct sqlite3;

namespace host {

class TableStore;

struct IndexInfo {
    std::string name;
    std::vector<int> columns; // positions in TableInfo::columns, in index order
};

// What a cursor needs to know of a table, read once per open.
struct TableInfo {
    std::string name;                 // as the database spells it
    std::vector<std::string> columns; // in table order
    std::vector<std::string> types;   // declared types, as columns
    std::vector<int> key;             // primary key columns, in key order
    std::vector<IndexInfo> indexes;
    bool withoutRowid = false;        // a WITHOUT ROWID table: records have only their key

    // Letter case ignored; -1 / nullptr when there is none.
    int column(const std::string& name) const;
    const IndexInfo* index(const std::string& name) const;
};

// The working folder's tables.db, opened read-only on first use with SQLite itself. The
// cursors step through records on the same connection's sqlite3 handle. Nothing is
// written through it (a cursor's edits go through writeHandle()): a write-ahead-log database whose log is empty is opened immutable,
// one whose log holds changes through the log's own tables.db-shm (see open()).
// Tables on a PostgreSQL server instead: a server URL given here, or database.json
// beside tables.db; then server() is the store and tables come from there.
class Database {
public:
    // How long a statement waits for another program's lock before it fails with
    // DatabaseLocked: short, as the desktop waits with it.
    static constexpr int BusyTimeoutMs = 200;
    // How long a write waits for another program's lock.
    static constexpr int WriteBusyTimeoutMs = 2000;

    explicit Database(QString path, std::string serverUrl = {});
    // Where the tables of the database at path are on a server (serverUrl, or the
    // folder's database.json), begins loading the server store's module and connecting
    // on a thread of their own; a Database made later takes both up. Makes no Qt
    // object: a start calls it before its application object exists.
    static void prepareServer(const QString& path, const std::string& serverUrl);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The handle, opening the file on first use; throws a Failure (DatabaseMissing,
    // DatabaseNotAFile, DatabaseUnreadable, DatabaseWalPending, DatabaseLocked,
    // NotADatabase) saying what stands at the path instead of a usable database.
    sqlite3* handle();
    // The table of that name, letter case ignored; throws TableNotFound.
    std::shared_ptr<const TableInfo> table(const std::string& name);

    // Throws DatabaseError with SQLite's message, or DatabaseLocked.
    [[noreturn]] void sqlFailure(const std::string& what);

    // The server store, or nullptr when the tables are in tables.db. Throws
    // DatabaseSettingsInvalid when the URL or database.json is not usable, and
    // ModuleMissing when the PostgreSQL module cannot be loaded.
    TableStore* server();
    // The store the tables are in: the server's, or SQLite's on tables.db
    // (SqliteStore.h). Throws as server() does.
    TableStore& store();
    QString path() const { return m_path; }
    // Which file stands at a path: its device and inode; {} when there is none.
    using FileId = std::pair<unsigned long long, unsigned long long>;
    static FileId fileId(const QString& path);
    // SQLite's data_version: it changes when another connection commits to the file.
    long long dataVersion();
    // Whether the open connection no longer sees the database as it is: another file
    // now has the path (a program wrote a new database and renamed it over the old
    // one), or a write-ahead-log database read without its log (immutable, below)
    // changed: its log now holds changes, or its file was written (a checkpoint).
    bool outdated() const;
    // Makes the next use open the path anew. The connection open until now stays
    // open for the cursors that read through it, until the database closes.
    void reopen();
    // How often reopen() has run: cursors of an older generation read the table anew.
    int generation() const { return m_generation; }

    // A cursor standing on a record keeps a statement stepped onto its row, which
    // holds the file's read lock (other programs cannot write) and, in a
    // write-ahead-log database, the snapshot the read began with (this connection
    // sees none of their commits). Between events no cursor may: each says when it
    // lands on a record (holdsRow), and once the event is over releaseRows() has
    // every such cursor let go of its statement, keeping its record.
    class RowHolder {
    public:
        virtual void releaseRow() = 0;

    protected:
        ~RowHolder() = default;
    };
    // Registers holder until the next releaseRows(); the first one of an event posts
    // the release to the event loop. Cheap to repeat.
    void holdsRow(RowHolder& holder);
    // A holder that goes away (its cursor closes) before the release.
    void forgetRow(RowHolder& holder);
    void releaseRows();
    // Whether a cursor may still stand on a row: what this connection reads now may
    // be the snapshot that row's read began with.
    bool holdsRows() const { return !m_holders.empty(); }
    // Whether the posted release may run now: not while code that may still read a
    // row (a handler, a modal box's own loop inside one) is under way. When it may
    // not, it is tried again shortly; the host also releases as its handlers end.
    void setReleaseCheck(std::function<bool()> mayRelease) { m_mayRelease = std::move(mayRelease); }

    // Writing. The reading connection never writes: a second, read-write connection
    // is opened on first write (foreign keys enforced, the same double-quote rule),
    // and closed by reopen(). Throws the failures of handle(), and DatabaseError when
    // the file cannot be opened for writing.
    sqlite3* writeHandle();
    // How often the write connection was opened: statements prepared on an older
    // one are stale.
    int writeGeneration() const { return m_writeGeneration; }
    // The application's own write transaction (transaction() in TCursor.h): writes
    // inside it commit together at its end, or none of them. Nested calls join the
    // outer one. A write outside one commits alone.
    void beginTransaction();
    // Commits the outermost transaction, or rolls it back when a write inside was
    // refused (doom()); throws a Failure when the commit fails (rolled back then).
    // Before a commit every cursor lets go of its row (releaseRows()): a statement
    // left on a row keeps the file's read lock, which the commit would wait for in vain.
    void commitTransaction();
    void rollbackTransaction();
    bool inTransaction() const { return m_transactionDepth > 0; }
    // A write inside the transaction was refused: the transaction can only roll back.
    void doom() { m_doomed = true; }
    bool doomed() const { return m_doomed; }
    // Told when the outermost transaction ends: committed or not.
    struct TransactionListener {
        virtual void transactionEnded(bool committed) = 0;
    };
    void listen(TransactionListener* listener);
    void unlisten(TransactionListener* listener);
    // After a commit: a reading connection that cannot see it (immutable) is reopened.
    void written();
    // For the SQLite store: a statement on the write connection (opening it), which
    // throws DatabaseLocked or DatabaseError when it fails; the write connection if
    // it is open, else nullptr.
    void execWrite(const char* sql);
    sqlite3* openedWriteHandle() const { return m_writer; }

private:
    void postRelease(int delayMs);
    void open();
    static Failure lockedFailure(const std::string& path);
    QString m_path;
    std::string m_serverUrl;
    std::unique_ptr<TableStore> m_server;
    std::unique_ptr<TableStore> m_sqlite; // the store when there is no server, made on first use
    std::vector<sqlite3*> m_retired; // connections that reopen() left to their cursors
    int m_generation = 0;
    sqlite3* m_handle = nullptr;
    FileId m_file {}; // of the open file
    bool m_immutable = false;     // a write-ahead-log database read without its log
    std::string m_written;        // ... and when its file was last written, as it opened
    std::vector<RowHolder*> m_holders; // cursors that landed on a record since the last release
    bool m_releasePosted = false;
    std::function<bool()> m_mayRelease;
    std::unique_ptr<QObject> m_releaseContext; // the posted release's receiver: it dies with the database
    void endTransaction(bool committed);
    sqlite3* m_writer = nullptr;
    int m_writeGeneration = 0;
    int m_transactionDepth = 0;
    bool m_doomed = false;
    std::vector<TransactionListener*> m_listeners;
};

// Quotes an identifier for SQL: "name" with inner quotes doubled.
std::string quoteIdentifier(const std::string& name);

// The failure of a write over a record that another user or program changed (or,
// gone, deleted) since it was read: refused says what was not done.
Failure recordChanged(const std::string& table, bool gone, const char* refused);

} // namespace host
