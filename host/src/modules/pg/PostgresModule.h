#pragma once

// The PostgreSQL store as the core sees it: a TableStore over PostgresStore and its
// cursors. Built into the module libmenudesk-pg.so with them and libpq; the core
// reaches it only through the module's entry point (Modules.h).

#include "TableStore.h"
#include "PostgresStore.h"

namespace host {

class PostgresTableStore final : public TableStore {
public:
    explicit PostgresTableStore(ServerAddress address);

    // The store itself, for what only a server has (tests that set up its tables).
    PostgresStore& store() { return m_store; }

    std::string describe() const override { return m_store.address().describe(); }
    void probe() override;
    std::shared_ptr<const TableInfo> table(const std::string& name) override { return m_store.table(name); }
    std::unique_ptr<StoreCursor> cursor(std::shared_ptr<const TableInfo> table) override;
    void readRows(const TableInfo& table, const std::vector<int>& columns, const std::function<void(int)>& rows,
                  const std::function<void(int row, int column, std::string_view text)>& cell) override;
    bool subscribe(std::function<void(const std::string&)> changed) override { return m_store.subscribe(std::move(changed)); }
    void unsubscribe() override { m_store.unsubscribe(); }
    bool polls() const override { return m_store.polls(); }
    void setNotice(std::function<void(const std::string&)> notice) override { m_store.setNotice(std::move(notice)); }
    void writeTransaction(const std::string& statements, const std::string& what) override
    {
        m_store.writeTransaction(statements, what);
    }
    void begin() override { m_store.begin(); }
    void commit() override { m_store.commit(); }
    void rollback() override { m_store.rollback(); }
    bool installChangeNotices(const std::string& tableName) override { return m_store.installChangeNotices(tableName); }
    Rows query(const std::string& sql, const std::vector<std::string>& parameters, const std::string& what) override;
    std::string login() const override { return m_store.address().user; }
    void setLogin(const std::string& user, const std::string& password) override { m_store.setLogin(user, password); }
    std::string encryptPassword(const std::string& password, const std::string& role) override
    {
        return m_store.encryptPassword(password, role);
    }

private:
    PostgresStore m_store;
};

} // namespace host
