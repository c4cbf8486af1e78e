#include "TableWatcher.h"

#include "Desktop.h"
#include "HostPrivate.h"
#include "TableStore.h"
#include "host/Text.h"

#include <QApplication>
#include <QFileInfo>

namespace host {

namespace {
// Writes of one change come together: wait this long after the first event before
// looking, so that one change is one rebuild.
constexpr int kSettleMs = 100;
// While a popup is open or a handler runs, look again this often.
constexpr int kRetryMs = 50;
} // namespace

TableWatcher::TableWatcher(HostPrivate& host)
    : m_host(host)
{
    m_check.setSingleShot(true);
    m_check.setInterval(kSettleMs);
    connect(&m_check, &QTimer::timeout, this, &TableWatcher::checkFile);
    m_deliver.setSingleShot(true);
    connect(&m_deliver, &QTimer::timeout, this, &TableWatcher::deliver);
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
    try {
        return start();
    } catch (const Failure& failure) {
        m_started = false;
        return m_host.failed(failure);
    }
}

void TableWatcher::unwatch(const std::string& tableName)
{
    m_watches.erase(upper(tableName));
    m_pending.erase(upper(tableName));
}

bool TableWatcher::start()
{
    if (m_started)
        return true;
    Database& database = m_host.database();
    if (TableStore* store = database.server()) {
        // When the server cannot be reached now, or goes away later, the store tries
        // again with backoff; the status line says so, once each way.
        store->setNotice([this](const std::string& text) { m_host.desktop().showStatus(text); });
        store->subscribe([this](const std::string& table) { serverChanged(table); });
    } else {
        m_dataVersion = database.dataVersion();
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
    for (const auto& [name, callback] : m_watches)
        m_pending.insert(name);
    deliver();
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
