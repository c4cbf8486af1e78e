#pragma once

// The embedded store: the application's tables in the working folder's tables.db,
// read through SQLite's own statements on the Database's reading connection and
// written on its write connection. The fast path of the table layer: a scan steps
// one prepared statement and reads its fields as views of SQLite's own text; a
// lookup is one indexed statement, prepared once a field.
//
// What a server asks of a store beyond the tables (its notices, its roles and
// logins, statements of the authoring commands) has no counterpart in a file: those
// calls answer as a store without them (subscribe() false) or raise a Failure that
// says they need a server.

#include "TableStore.h"

namespace host {

class SqliteStore final : public TableStore {
public:
    explicit SqliteStore(Database& database);

    std::string describe() const override;
    void probe() override;
    std::shared_ptr<const TableInfo> table(const std::string& name) override;
    std::unique_ptr<StoreCursor> cursor(std::shared_ptr<const TableInfo> table) override;
    void readRows(const TableInfo& table, const std::vector<int>& columns, const std::function<void(int)>& rows,
                  const std::function<void(int row, int column, std::string_view text)>& cell) override;

    // tables.db sends no notices: the table watcher watches the file instead.
    bool subscribe(std::function<void(const std::string&)> changed) override;
    void unsubscribe() override { }

    // The write connection's transaction (BEGIN IMMEDIATE: the file's write lock at
    // once, so that a write inside never waits for it halfway).
    void begin() override;
    void commit() override;
    void rollback() override;
    void writeTransaction(const std::string& statements, const std::string& what) override;
    bool installChangeNotices(const std::string& tableName) override;

    Rows query(const std::string& sql, const std::vector<std::string>& parameters, const std::string& what) override;
    std::string login() const override { return {}; }
    void setLogin(const std::string& user, const std::string& password) override;
    std::string encryptPassword(const std::string& password, const std::string& role) override;

private:
    Database& m_database;
};

} // namespace host
