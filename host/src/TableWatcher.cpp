#include "TableWatcher.h"

#include "HostPrivate.h"
#include "host/Text.h"
#include "store/PostgresStore.h"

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
    connect(&m_check, &QTimer::timeout, this, [this] {
        rewatchFiles();
        try {
            Database& database = m_host.database();
            // A new file renamed over the old one: read the new one from now on.
            const bool replaced = database.replaced();
            if (replaced)
                database.reopen();
            const long long version = database.dataVersion();
            if (replaced || version != m_dataVersion) {
                m_dataVersion = version;
                for (const auto& [name, changed] : m_watches)
                    m_pending.insert(name);
                deliver();
            }
        } catch (const Failure&) {
            // The file is gone or unreadable: the next use of a table says so.
        }
    });
    m_deliver.setSingleShot(true);
    connect(&m_deliver, &QTimer::timeout, this, &TableWatcher::deliver);
}

TableWatcher::~TableWatcher()
{
    if (m_started && !m_files)
        if (PostgresStore* store = m_host.database().server())
            store->unsubscribe();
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
    if (PostgresStore* store = database.server()) {
        // When the server cannot be reached now, the next connection listens.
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
    for (const QString& file : { path, path + "-wal" })
        if (QFileInfo::exists(file) && !m_files->files().contains(file))
            m_files->addPath(file);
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
    if (!m_pending.empty() && !m_deliver.isActive())
        m_deliver.start(kSettleMs / 2);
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
