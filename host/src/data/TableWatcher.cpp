#include "TableWatcher.h"

#include "HostPrivate.h"
#include "TableStore.h"
#include "host/Text.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFileInfo>

#include <sqlite3.h>

namespace host {

namespace {
// Writes of one change come together: wait this long after the first event before
// looking, so that one change is one rebuild.
constexpr int kSettleMs = 100;
// While a popup is open or a handler runs, look again this often.
constexpr int kRetryMs = 50;
// The first digests wait until the desktop has shown itself and is idle.
constexpr int kDigestMs = 500;
} // namespace

TableWatcher::TableWatcher(HostPrivate& host)
    : m_host(host)
{
    m_check.setSingleShot(true);
    m_check.setInterval(kSettleMs);
    connect(&m_check, &QTimer::timeout, this, &TableWatcher::checkFile);
    m_deliver.setSingleShot(true);
    connect(&m_deliver, &QTimer::timeout, this, &TableWatcher::deliver);
    m_digest.setSingleShot(true);
    m_digest.setInterval(kDigestMs);
    connect(&m_digest, &QTimer::timeout, this, &TableWatcher::takeDigests);
}

TableWatcher::~TableWatcher()
{
    if (m_started && !m_files) {
        if (TableStore* store = m_host.database().server()) {
            store->setNotice(nullptr);
            store->unsubscribe();
        }
    }
}

bool TableWatcher::watch(const std::string& tableName, std::function<void()> changed)
{
    m_watches[upper(tableName)] = std::move(changed);
    m_digests.erase(upper(tableName));
    try {
        if (!start())
            return false;
        if (m_files)
            m_digest.start();
        return true;
    } catch (const Failure& failure) {
        m_started = false;
        return m_host.failed(failure);
    }
}

void TableWatcher::unwatch(const std::string& tableName)
{
    m_watches.erase(upper(tableName));
    m_pending.erase(upper(tableName));
    m_digests.erase(upper(tableName));
}

bool TableWatcher::start()
{
    if (m_started)
        return true;
    Database& database = m_host.database();
    if (TableStore* store = database.server()) {
        // When the server cannot be reached now, or goes away later, the store tries
        // again with backoff; the status line says so, once each way.
        store->setNotice([this](const std::string& text) { m_host.showStatus(text); });
        store->subscribe([this](const std::string& table) { serverChanged(table); });
    } else {
        m_dataVersion = database.dataVersion();
        m_digestVersion = m_dataVersion;
        m_files = new QFileSystemWatcher(this);
        connect(m_files, &QFileSystemWatcher::fileChanged, this, &TableWatcher::fileChanged);
        // A -wal file that comes or goes shows as a change of the folder.
        connect(m_files, &QFileSystemWatcher::directoryChanged, this, &TableWatcher::rewatchFiles);
        m_files->addPath(QFileInfo(database.path()).absolutePath());
        rewatchFiles();
    }
    m_started = true;
    return true;
}

void TableWatcher::rewatchFiles()
{
    if (!m_files)
        return;
    const QString path = m_host.database().path();
    bool added = false;
    for (const QString& file : { path, path + "-wal" }) {
        // A file's watch follows the file it was made on: a new file at the path (one
        // renamed over it, a -wal made anew) needs a watch of its own.
        const Database::FileId now = Database::fileId(file);
        const bool exists = now != Database::FileId();
        Database::FileId& watched = m_watched[file];
        if (now == watched)
            continue;
        if (m_files->files().contains(file))
            m_files->removePath(file);
        watched = now;
        if (exists && m_files->addPath(file))
            added = true;
    }
    // A file may have been written before its watch was made.
    if (added && m_started)
        fileChanged();
}

void TableWatcher::checkFile()
{
    rewatchFiles();
    Database& database = m_host.database();
    // A row still held (a handler's box is up) keeps this connection's view of the file
    // as it was when its read began: a commit since would not show. Look once it is let go.
    if (database.holdsRows()) {
        m_check.start();
        return;
    }
    bool changed = false;
    try {
        // A new file renamed over the old one, or a change that the connection cannot
        // see: read the database anew from now on.
        if (database.outdated()) {
            database.reopen();
            changed = true;
        }
        const long long version = database.dataVersion();
        changed = changed || m_unreadable || version != m_dataVersion;
        m_dataVersion = version;
        m_unreadable = false;
        m_lookedAgain = false;
    } catch (const Failure& failure) {
        // A program is writing (its lock), or may be (a file copied in place still
        // being written): look again once it is done.
        if (failure.code() == ErrorCode::DatabaseLocked || !m_lookedAgain) {
            m_lookedAgain = failure.code() != ErrorCode::DatabaseLocked;
            m_check.start();
            return;
        }
        m_lookedAgain = false;
        // The database changed into one that cannot be read: the rebuild says why,
        // once, and the bar stays; it is rebuilt once the database reads again.
        changed = !m_unreadable;
        m_unreadable = true;
    }
    if (!changed)
        return;
    m_digest.stop();
    for (const auto& [name, callback] : m_watches) {
        // A table whose rows and schema read as they did when its callback last ran
        // did not change: the commit wrote another table.
        const std::string now = m_unreadable ? std::string() : tableDigest(m_host.database(), name);
        auto known = m_digests.find(name);
        if (!now.empty() && known != m_digests.end() && known->second == now)
            continue;
        if (now.empty())
            m_digests.erase(name);
        else
            m_digests[name] = now;
        m_pending.insert(name);
    }
    m_digestVersion = m_dataVersion;
    deliver();
}

std::string tableDigest(Database& database, const std::string& tableName)
{
    sqlite3* db = nullptr;
    std::string name;
    try {
        db = database.handle();
        name = database.table(tableName)->name;
    } catch (const Failure&) {
        return {};
    }
    // Unkeyed BLAKE2b with 32 bytes of output, as Qt Core has it (through libb2).
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    // Values are gathered and hashed a block at a time, each with its type and length
    // so that no two tables give the same stream; numbers as SQLite holds them, never
    // turned into text.
    std::string block;
    block.reserve(1 << 16);
    const auto put = [&block](const void* data, std::size_t size) {
        block.append(static_cast<const char*>(data), size);
    };
    const auto flush = [&] {
        hash.addData(QByteArrayView(block.data(), qsizetype(block.size())));
        block.clear();
    };
    const auto readAll = [&](const std::string& sql, const std::string* bind) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return false;
        }
        if (bind)
            sqlite3_bind_text(statement, 1, bind->data(), int(bind->size()), SQLITE_STATIC);
        const int columns = sqlite3_column_count(statement);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int column = 0; column < columns; ++column) {
                const char type = char(sqlite3_column_type(statement, column));
                put(&type, 1);
                if (type == SQLITE_INTEGER) {
                    const sqlite3_int64 value = sqlite3_column_int64(statement, column);
                    put(&value, sizeof value);
                } else if (type == SQLITE_FLOAT) {
                    const double value = sqlite3_column_double(statement, column);
                    put(&value, sizeof value);
                } else if (type != SQLITE_NULL) {
                    const void* bytes = type == SQLITE_BLOB ? sqlite3_column_blob(statement, column)
                                                            : static_cast<const void*>(sqlite3_column_text(statement, column));
                    const int size = sqlite3_column_bytes(statement, column);
                    put(&size, sizeof size);
                    if (bytes && size > 0)
                        put(bytes, std::size_t(size));
                }
            }
            put("\n", 1);
            if (block.size() >= (1 << 16))
                flush();
        }
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE;
    };
    if (!readAll("SELECT type, name, sql FROM sqlite_schema WHERE tbl_name = ?1 COLLATE NOCASE ORDER BY type, name", &name)
        || !readAll("SELECT * FROM " + quoteIdentifier(name), nullptr))
        return {};
    flush();
    const QByteArrayView digest = hash.resultView();
    return std::string(digest.data(), std::size_t(digest.size()));
}

void TableWatcher::takeDigests()
{
    Database& database = m_host.database();
    // The digests must be of what the callbacks last saw: not while a row is held (the
    // connection may still read an older snapshot), nor once another commit came.
    if (database.holdsRows() || m_check.isActive()) {
        m_digest.start();
        return;
    }
    try {
        if (database.outdated() || database.dataVersion() != m_digestVersion)
            return;
    } catch (const Failure&) {
        return;
    }
    for (const auto& [name, callback] : m_watches)
        if (!m_digests.count(name)) {
            const std::string now = tableDigest(m_host.database(), name);
            if (!now.empty())
                m_digests[name] = now;
        }
}

void TableWatcher::fileChanged()
{
    if (!m_check.isActive())
        m_check.start();
}

void TableWatcher::serverChanged(const std::string& tableName)
{
    // An empty name: the connection was made anew, and any table may have changed
    // while there was none.
    for (const auto& [name, changed] : m_watches)
        if (tableName.empty() || equalsIgnoreCase(name, tableName))
            m_pending.insert(name);
    // A poll's notices come together already: the wait for more would only add to the
    // poll's period the time within which a change is seen.
    const TableStore* store = m_host.database().server();
    if (!m_pending.empty() && !m_deliver.isActive())
        m_deliver.start(store && store->polls() ? 0 : kSettleMs / 2);
}

void TableWatcher::deliver()
{
    if (m_pending.empty())
        return;
    // Not under an open popup, nor inside a handler or a message box's own event loop
    // (a build that is showing its box): a rebuild then would run inside another.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget() || !m_host.eventStack.empty()) {
        m_deliver.start(kRetryMs);
        return;
    }
    const std::set<std::string> pending = std::move(m_pending);
    m_pending.clear();
    for (const std::string& name : pending) {
        auto watch = m_watches.find(name);
        if (watch == m_watches.end())
            continue;
        // A copy: the callback may end its own watch.
        const std::function<void()> changed = watch->second;
        changed();
    }
}

} // namespace host
