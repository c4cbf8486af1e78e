#pragma once

#include "host/Failure.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace host {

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

// The working folder's tables.db, opened read-only on first use through Qt SQL. The
// cursors step through records on the same connection's sqlite3 handle. Nothing is
// ever written: a write-ahead-log database is opened immutable (see open()).
class Database {
public:
    // How long a statement waits for another program's lock before it fails with
    // DatabaseLocked: short, as the desktop waits with it.
    static constexpr int BusyTimeoutMs = 200;

    explicit Database(QString path);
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

private:
    void open();
    static Failure lockedFailure(const std::string& path);
    QString m_path;
    QString m_connection;
    sqlite3* m_handle = nullptr;
};

// Quotes an identifier for SQL: "name" with inner quotes doubled.
std::string quoteIdentifier(const std::string& name);

} // namespace host
