#include "Database.h"

#include "Modules.h"
#include "SqliteStore.h"
#include "host/Text.h"
#include "ServerAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <sqlite3.h>
#include <sys/stat.h>

namespace host {

int TableInfo::column(const std::string& name) const
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (equalsIgnoreCase(columns[i], name))
            return int(i);
    return -1;
}

const IndexInfo* TableInfo::index(const std::string& name) const
{
    for (const IndexInfo& index : indexes)
        if (equalsIgnoreCase(index.name, name))
            return &index;
    return nullptr;
}

std::string quoteIdentifier(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

Database::Database(QString path, std::string serverUrl)
    : m_path(std::move(path))
    , m_serverUrl(std::move(serverUrl))
{
    prepareServer(m_path, m_serverUrl);
}

void Database::prepareServer(const QString& path, const std::string& serverUrl)
{
    // Tables on a server: the store's module is wanted soon. Its load begins now, and
    // the connection with it, while the window is made; a setting that does not read
    // is left to the first use to tell.
    const QString settings = QFileInfo(path).dir().filePath("database.json");
    if (serverUrl.empty() && !QFileInfo::exists(settings))
        return;
    try {
        const ServerAddress address = serverUrl.empty() ? serverAddressFromFile(settings) : serverAddressFromUrl(serverUrl);
        preloadModule(Module::PostgreSQL, "menudesk_pg_prepare", [address](void* prepare) {
            reinterpret_cast<void (*)(const ServerAddress&)>(prepare)(address);
        });
    } catch (const Failure&) {
    }
}

Database::~Database()
{
    m_releaseContext.reset();
    if (m_writer)
        sqlite3_close_v2(m_writer);
    if (m_handle)
        m_retired.push_back(m_handle);
    // A cursor that outlives the database still holds its statement: the connection
    // then closes once that statement is finalized.
    for (sqlite3* connection : m_retired)
        sqlite3_close_v2(connection);
}

Database::FileId Database::fileId(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return { info.st_dev, info.st_ino };
}

namespace {

// The size and modification time of a file, to the nanosecond: what tells that a
// database read without locks was written since.
std::string writtenStamp(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return std::to_string(info.st_size) + "/" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec)
        + "/" + std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
}

} // namespace

bool Database::outdated() const
{
    if (!m_handle)
        return false;
    const auto now = fileId(m_path);
    if (now != FileId() && now != m_file)
        return true;
    // An immutable connection neither sees another program's commits nor notices
    // that the file changed under it.
    return m_immutable && (QFileInfo(m_path + "-wal").size() > 0 || writtenStamp(m_path) != m_written);
}

void Database::reopen()
{
    if (!m_handle)
        return;
    m_retired.push_back(m_handle);
    m_handle = nullptr;
    ++m_generation;
    // The write connection follows the path too, but never in the middle of a transaction.
    if (m_writer && m_transactionDepth == 0) {
        sqlite3_close_v2(m_writer);
        m_writer = nullptr;
    }
}

sqlite3* Database::writeHandle()
{
    if (m_writer)
        return m_writer;
    handle(); // what stands at the path, said as for reading
    sqlite3* writer = nullptr;
    const QByteArray path = QFile::encodeName(m_path);
    const int rc = sqlite3_open_v2(path.constData(), &writer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string reason = writer ? sqlite3_errmsg(writer) : sqlite3_errstr(rc);
        sqlite3_close_v2(writer);
        throw Failure(ErrorCode::DatabaseError, "The database " + m_path.toStdString() + " cannot be opened for writing: " + reason);
    }
    sqlite3_db_config(writer, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(writer, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // A writer waits longer than a reader: another desktop's write is short, and
    // refusing the user's record for it would be worse than a moment's wait.
    sqlite3_busy_timeout(writer, WriteBusyTimeoutMs);
    sqlite3_exec(writer, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    m_writer = writer;
    ++m_writeGeneration;
    return m_writer;
}

void Database::execWrite(const char* sql)
{
    if (sqlite3_exec(writeHandle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int rc = sqlite3_errcode(m_writer);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            throw lockedFailure(m_path.toStdString());
        throw Failure(ErrorCode::DatabaseError, std::string("Writing the database failed: ") + sqlite3_errmsg(m_writer));
    }
}

void Database::beginTransaction()
{
    if (m_transactionDepth == 0) {
        store().begin();
        m_doomed = false;
    }
    ++m_transactionDepth;
}

void Database::commitTransaction()
{
    if (m_transactionDepth == 0)
        return;
    if (m_transactionDepth > 1) {
        --m_transactionDepth;
        return;
    }
    if (m_doomed) {
        rollbackTransaction();
        return;
    }
    try {
        store().commit();
    } catch (const Failure&) {
        rollbackTransaction();
        throw;
    }
    endTransaction(true);
    written();
}

void Database::rollbackTransaction()
{
    if (m_transactionDepth == 0)
        return;
    if (m_transactionDepth > 1) {
        // The outer transaction cannot commit what this one gave up.
        m_doomed = true;
        --m_transactionDepth;
        return;
    }
    store().rollback();
    endTransaction(false);
}

void Database::endTransaction(bool committed)
{
    m_transactionDepth = 0;
    m_doomed = false;
    const std::vector<TransactionListener*> listeners = m_listeners;
    for (TransactionListener* listener : listeners)
        listener->transactionEnded(committed);
}

void Database::listen(TransactionListener* listener)
{
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void Database::unlisten(TransactionListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void Database::written()
{
    if (m_immutable && !server())
        reopen();
}

void Database::holdsRow(RowHolder& holder)
{
    m_holders.push_back(&holder);
    if (!m_releasePosted)
        postRelease(0);
}

void Database::forgetRow(RowHolder& holder)
{
    std::erase(m_holders, &holder);
}

void Database::releaseRows()
{
    // A holder that lands on a record again while others let go registers anew.
    const std::vector<RowHolder*> holders = std::move(m_holders);
    m_holders.clear();
    for (RowHolder* holder : holders)
        holder->releaseRow();
}

void Database::postRelease(int delayMs)
{
    // While the release must wait, it looks again this often.
    constexpr int kRetryMs = 50;
    if (!m_releaseContext)
        m_releaseContext = std::make_unique<QObject>();
    m_releasePosted = true;
    QTimer::singleShot(delayMs, m_releaseContext.get(), [this] {
        m_releasePosted = false;
        if (m_holders.empty())
            return;
        if (m_mayRelease && !m_mayRelease()) {
            postRelease(kRetryMs);
            return;
        }
        releaseRows();
    });
}

TableStore* Database::server()
{
    if (!m_server) {
        const QString settings = QFileInfo(m_path).dir().filePath("database.json");
        std::optional<ServerAddress> address;
        if (!m_serverUrl.empty())
            address = serverAddressFromUrl(m_serverUrl);
        else if (QFileInfo::exists(settings))
            address = serverAddressFromFile(settings);
        if (address) {
            // The address is checked before the module loads: a mistyped URL is told
            // as such even where the module is missing.
            using Open = TableStore* (*)(const ServerAddress&);
            const auto open = reinterpret_cast<Open>(moduleEntry(Module::PostgreSQL, "menudesk_pg_open"));
            m_server.reset(open(*address));
        }
    }
    return m_server.get();
}

TableStore& Database::store()
{
    if (TableStore* store = server())
        return *store;
    if (!m_sqlite)
        m_sqlite = std::make_unique<SqliteStore>(*this);
    return *m_sqlite;
}

Failure recordChanged(const std::string& table, bool gone, const char* refused)
{
    if (gone)
        return Failure(ErrorCode::RecordChanged, "The record of table \"" + table
                           + "\" was deleted by another user or program after this cursor read it: " + refused + ".");
    return Failure(ErrorCode::RecordChanged, "The record of table \"" + table
                       + "\" was changed by another user or program after this cursor read it: " + refused
                       + ", and the other change is kept. Drop the changes (Undo) to see the record as it is now.");
}

sqlite3* Database::handle()
{
    if (!m_handle)
        open();
    return m_handle;
}

namespace {

// What stands at the path, for a message; empty for a regular file (or a link to one).
// Throws when there is nothing there or it cannot be looked at.
std::string pathKind(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_type type = fs::status(path, error).type();
    switch (type) {
    case fs::file_type::not_found:
        throw Failure(ErrorCode::DatabaseMissing, "No database: " + path + " does not exist.");
    case fs::file_type::regular:
        return {};
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::character:
    case fs::file_type::block: return "a device";
    case fs::file_type::socket: return "a socket";
    default:
        throw Failure(ErrorCode::DatabaseUnreadable,
                      "The database " + path + " cannot be looked at: " + error.message() + ".");
    }
}

// The file format's read and write versions: 2 for a write-ahead-log database.
bool isWriteAheadLog(QFile& file)
{
    const QByteArray header = file.read(100);
    return header.size() == 100 && header.startsWith("SQLite format 3") && header[18] == 2 && header[19] == 2;
}

} // namespace

void Database::open()
{
    const std::string path = m_path.toStdString();
    // Never handed to SQLite unless it is a regular file: opening a FIFO would wait
    // for a writer, and a missing file must be told as missing.
    if (const std::string kind = pathKind(path); !kind.empty())
        throw Failure(ErrorCode::DatabaseNotAFile, "The database " + path + " is " + kind + ", not a database file.");
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(ErrorCode::DatabaseUnreadable,
                      "The database " + path + " cannot be read: " + file.errorString().toStdString() + ".");

    // A write-ahead-log database is read through tables.db-wal and the index of it,
    // tables.db-shm, which SQLite creates beside it when they are missing (or fails in
    // a folder nobody may write). Neither is made here. While the log is empty or
    // absent the database file is all of it: opened immutable, SQLite reads that file
    // alone, and outdated() tells when that no longer holds. A log that holds changes
    // belongs to a program that has the database open, or had: its tables.db-shm is
    // there, and SQLite reads the log through it as any reader does; while this
    // connection is open, that program leaves the log in place when it closes. A log
    // without its index is left from a program that did not finish.
    QString name = m_path;
    // Read-only, a cache of its own, no mutex (one thread reads it), extended result
    // codes: SQLite opened straight, without Qt SQL's driver plugin to find and load.
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;
    bool immutable = false;
    const std::string written = writtenStamp(m_path);
    if (isWriteAheadLog(file)) {
        if (QFileInfo(m_path + "-wal").size() == 0) {
            QUrl uri = QUrl::fromLocalFile(QFileInfo(m_path).absoluteFilePath());
            uri.setQuery("immutable=1");
            name = uri.toString(QUrl::FullyEncoded);
            flags |= SQLITE_OPEN_URI;
            immutable = true;
        } else if (!QFileInfo::exists(m_path + "-shm")) {
            throw Failure(ErrorCode::DatabaseWalPending,
                          "The database " + path + " is in write-ahead-log mode with changes still in " + path
                              + "-wal but no " + path + "-shm beside it, which this host does not create. Open the "
                                "database once with the program that wrote it (or the sqlite3 shell) and close it, "
                                "or convert it with PRAGMA journal_mode=DELETE.");
        }
    }
    file.close();

    sqlite3* handle = nullptr;
    if (const int rc = sqlite3_open_v2(name.toUtf8().constData(), &handle, flags, nullptr); rc != SQLITE_OK) {
        const std::string reason = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        throw Failure(ErrorCode::NotADatabase, path + " cannot be opened: " + reason + " Error opening database");
    }
    sqlite3_extended_result_codes(handle, 1);
    // Double-quoted names that match no column must be errors, not string literals.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_busy_timeout(handle, BusyTimeoutMs);

    // A file that is no database opens fine; the first statement tells.
    if (const int rc = sqlite3_exec(handle, "PRAGMA schema_version", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
        const std::string reason = sqlite3_errmsg(handle);
        sqlite3_close(handle);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            throw lockedFailure(path);
        throw Failure(ErrorCode::NotADatabase, path + " is not a database (" + reason + ").");
    }
    m_handle = handle;
    m_file = fileId(m_path);
    m_immutable = immutable;
    m_written = written;
}

long long Database::dataVersion()
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle(), "PRAGMA data_version", -1, &stmt, nullptr) != SQLITE_OK)
        sqlFailure("Reading the data version failed");
    const long long version = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return version;
}

Failure Database::lockedFailure(const std::string& path)
{
    return Failure(ErrorCode::DatabaseLocked,
                   "The database " + path + " is locked by another program, which held it longer than the "
                       + std::to_string(BusyTimeoutMs) + " ms this host waits. Try again once that program is done.");
}

void Database::sqlFailure(const std::string& what)
{
    const int rc = sqlite3_errcode(m_handle);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        throw lockedFailure(m_path.toStdString());
    throw Failure(ErrorCode::DatabaseError, what + ": " + sqlite3_errmsg(m_handle));
}

namespace {

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement(Database& db, const char* sql)
        : m_db(db)
    {
        if (sqlite3_prepare_v2(db.handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            db.sqlFailure("Reading the table list failed");
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    void bind(int i, const std::string& text) { sqlite3_bind_text(m_stmt, i, text.c_str(), int(text.size()), SQLITE_TRANSIENT); }
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            m_db.sqlFailure("Reading the table list failed");
        return rc == SQLITE_ROW;
    }
    std::string text(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return text ? std::string(text) : std::string();
    }
    int integer(int column) const { return sqlite3_column_int(m_stmt, column); }

private:
    Database& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace

std::shared_ptr<const TableInfo> Database::table(const std::string& name)
{
    if (TableStore* store = server())
        return store->table(name);
    auto info = std::make_shared<TableInfo>();
    {
        Statement find(*this, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
        find.bind(1, name);
        if (!find.step())
            throw Failure(ErrorCode::TableNotFound,
                          "No table \"" + name + "\" in " + m_path.toStdString() + ".");
        info->name = find.text(0);
    }
    {
        Statement columns(*this, "SELECT name, pk, type FROM pragma_table_info(?1) ORDER BY cid");
        columns.bind(1, info->name);
        std::vector<std::pair<int, int>> key; // (position in key, column)
        while (columns.step()) {
            if (const int pk = columns.integer(1); pk > 0)
                key.emplace_back(pk, int(info->columns.size()));
            info->columns.push_back(columns.text(0));
            info->types.push_back(columns.text(2));
        }
        std::sort(key.begin(), key.end());
        for (const auto& [position, column] : key)
            info->key.push_back(column);
    }
    {
        Statement indexes(*this, "SELECT name FROM pragma_index_list(?1)");
        indexes.bind(1, info->name);
        while (indexes.step())
            info->indexes.push_back({ indexes.text(0), {} });
        for (IndexInfo& index : info->indexes) {
            Statement columns(*this, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno");
            columns.bind(1, index.name);
            while (columns.step())
                index.columns.push_back(info->column(columns.text(0)));
        }
    }
    {
        // Only a WITHOUT ROWID table has no rowid to select.
        const std::string sql = "SELECT rowid FROM " + quoteIdentifier(info->name) + " LIMIT 0";
        sqlite3_stmt* probe = nullptr;
        info->withoutRowid = sqlite3_prepare_v2(handle(), sql.c_str(), -1, &probe, nullptr) != SQLITE_OK;
        sqlite3_finalize(probe);
    }
    return info;
}

} // namespace host
