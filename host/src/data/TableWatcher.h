#pragma once

#include "Database.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace host {

class HostPrivate;

// Tells the application when another program changed its tables. tables.db: Qt's
// file watcher on the file and its -wal file, with SQLite's data_version to tell a
// commit by another connection from this host's own reads; a database that the
// connection can no longer see as it is (Database::outdated) is opened anew, and one
// that became unreadable is told once, through the rebuild that fails to read it. A server: LISTEN on the
// store's channel, whose notices name the table. Each watched name's callback runs
// once for changes that come together, within a second, never inside an event
// handler nor while a popup menu or a message box is open: such a change waits
// until it closes. As every commit to tables.db changes its data_version, whichever
// table it wrote, a watched table there also keeps a digest of its rows and schema:
// its callback runs only when that digest changed (a member saved by a form does not
// rebuild the menu).
class TableWatcher : public QObject {
    Q_OBJECT
public:
    explicit TableWatcher(HostPrivate& host);
    ~TableWatcher() override;

    // False, with the failure recorded, when the database cannot be watched.
    bool watch(const std::string& tableName, std::function<void()> changed);
    void unwatch(const std::string& tableName);

private:
    bool start();
    void checkFile();
    void fileChanged();
    void serverChanged(const std::string& tableName);
    void deliver();
    void rewatchFiles();
    void takeDigests();

    HostPrivate& m_host;
    std::map<std::string, std::function<void()>> m_watches; // by upper-cased name
    std::set<std::string> m_pending;                        // upper-cased names
    QFileSystemWatcher* m_files = nullptr;
    std::map<QString, Database::FileId> m_watched; // the file that each watched path had when its watch was made
    QTimer m_check;   // a file event: look at data_version soon
    QTimer m_deliver; // run the callbacks of what is pending, when the desktop is free
    QTimer m_digest;  // after a watch begins: the digests of what it watches, once idle
    std::map<std::string, std::string> m_digests; // by upper-cased name: what the callback last saw
    long long m_digestVersion = -1; // the data_version that the watches' callbacks last saw
    long long m_dataVersion = -1;
    bool m_unreadable = false; // the last look at tables.db could not read it
    bool m_lookedAgain = false; // ... after one more look, as it may have been mid-write
    bool m_started = false;
};

// The digest of a table's schema and rows in tables.db as its connection reads them
// now; empty when the table cannot be read (then it counts as changed).
std::string tableDigest(Database& database, const std::string& tableName);

} // namespace host
