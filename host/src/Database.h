#pragma once

#include "host/Failure.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace host {

class PostgresStore;

struct IndexInfo {
    std::string name;
    std::vector<int> columns; // positions in TableInfo::columns, in index order
};

// What a cursor needs to know of a table, read once per open.
struct TableInfo {
    std::string name;                 // as the database spells it
    std::vector<std::string> columns; // in table order
    std::vector<int> key;             // primary key columns, in key order
    std::vector<IndexInfo> indexes;

    // Letter case ignored; -1 / nullptr when there is none.
    int column(const std::string& name) const;
    const IndexInfo* index(const std::string& name) const;
};

// The working folder's tables.db, opened read-only on first use through Qt SQL. The
// cursors step through records on the same connection's sqlite3 handle.
// Tables on a PostgreSQL server instead: a server URL given here, or database.json
// beside tables.db; then server() is the store and tables come from there.
class Database {
public:
    explicit Database(QString path, std::string serverUrl = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The handle, opening the file on first use; throws a Failure (DatabaseMissing,
    // NotADatabase) when the file is missing or no database.
    sqlite3* handle();
    // The table of that name, letter case ignored; throws TableNotFound.
    std::shared_ptr<const TableInfo> table(const std::string& name);

    // Throws DatabaseError with SQLite's message.
    [[noreturn]] void sqlFailure(const std::string& what);

    // The server store, or nullptr when the tables are in tables.db. Throws
    // DatabaseSettingsInvalid when the URL or database.json is not usable.
    PostgresStore* server();
    QString path() const { return m_path; }
    // SQLite's data_version: it changes when another connection commits to the file.
    long long dataVersion();

private:
    void open();
    QString m_path;
    std::string m_serverUrl;
    std::unique_ptr<PostgresStore> m_server;
    QString m_connection;
    sqlite3* m_handle = nullptr;
};

// Quotes an identifier for SQL: "name" with inner quotes doubled.
std::string quoteIdentifier(const std::string& name);

} // namespace host
