/*
 * Adapts PostgresStore and PostgresCursor to the core's TableStore and StoreCursor interfaces, and
 * exports the functions by which the module is entered. A caller opens a store, asks it for a
 * table's description and hands that description back to get a cursor or to read the rows in bulk.
 * Cursors, bulk reads and free queries all go through the one PostgresStore, so they share its
 * connection and its open transaction. A Failure thrown there passes through here uncaught.
 */
#include "PostgresModule.h"

#include "Modules.h"
#include "PostgresCursor.h"

#include <libpq-fe.h>

namespace host {

// Compared as string views, so that the texts count and not the addresses of two constants. The
// store listens and notifies on its own constant; a differing one in the interface stops the build
// here.
static_assert(std::string_view(TableStore::kChannel) == std::string_view(PostgresStore::kChannel));

namespace {

// Forwards to a PostgresCursor, which keeps a reference to the store: a cursor must not outlive
// the PostgresTableStore that made it.
class PostgresStoreCursor final : public StoreCursor {
public:
    PostgresStoreCursor(PostgresStore& store, std::shared_ptr<const TableInfo> table)
        : m_cursor(store, std::move(table))
    {
    }

    void setOrder(const IndexInfo* index) override { m_cursor.setOrder(index); }
    bool first(const std::vector<bool>* read) override { return m_cursor.first(read); }
    bool next() override { return m_cursor.next(); }
    bool onRecord() const override { return m_cursor.onRecord(); }
    bool onScan() const override { return m_cursor.onScan(); }
    std::string value(int column) const override { return m_cursor.value(column); }
    std::string_view view(int column, std::string& buffer) const override { return m_cursor.view(column, buffer); }
    bool isNumber(int column) const override { return m_cursor.isNumber(column); }
    long long mark() const override { return m_cursor.mark(); }
    bool moveTo(long long mark) override { return m_cursor.moveTo(mark); }
    bool locate(const std::vector<int>& columns, const std::vector<std::string>& values) override
    {
        return m_cursor.locate(columns, values);
    }
    bool locate(int column, double value, bool next) override { return m_cursor.locate(column, value, next); }
    bool locate(int column, const std::string& value, bool next) override { return m_cursor.locate(column, value, next); }
    void release() override { m_cursor.release(); }
    std::optional<Raw> raw() const override { return m_cursor.raw(); }
    std::string text(int column, const std::optional<std::string>& raw) const override { return m_cursor.text(column, raw); }
    // A record's last entry is its place, after the fields: one ending in "(3,7)" gives the mark
    // of block 3, offset 7. An empty record or a NULL place gives -1, the same as text that is no
    // place.
    long long markOf(const Raw& record) const override
    {
        return record.empty() || !record.back() ? -1 : PostgresCursor::placeMark(record.back()->c_str());
    }
    Raw insert(const std::vector<int>& columns, const std::vector<std::optional<std::string>>& values) override
    {
        return m_cursor.insert(columns, values);
    }
    Outcome update(const Raw& read, const std::vector<int>& columns, const std::vector<std::optional<std::string>>& values,
                   Raw& written) override
    {
        return outcome(m_cursor.update(read, columns, values, written));
    }
    Outcome remove(const Raw& read) override { return outcome(m_cursor.remove(read)); }

private:
    // The two enums are separate types, so each value is mapped by name and their order may
    // differ. Gone leaves the switch for the final return, which also ends the function for a
    // value outside the enum.
    static Outcome outcome(PostgresCursor::Outcome outcome)
    {
        switch (outcome) {
        case PostgresCursor::Outcome::Written:
            return Outcome::Written;
        case PostgresCursor::Outcome::Changed:
            return Outcome::Changed;
        case PostgresCursor::Outcome::Gone:
            break;
        }
        return Outcome::Gone;
    }

    PostgresCursor m_cursor;
};

} // namespace

PostgresTableStore::PostgresTableStore(ServerAddress address)
    : m_store(std::move(address))
{
}

void PostgresTableStore::probe() { m_store.probe(); }

std::unique_ptr<StoreCursor> PostgresTableStore::cursor(std::shared_ptr<const TableInfo> table)
{
    return std::make_unique<PostgresStoreCursor>(m_store, std::move(table));
}

void PostgresTableStore::readRows(const TableInfo& table, const std::vector<int>& columns,
                                  const std::function<void(int)>& rows,
                                  const std::function<void(int row, int column, std::string_view text)>& cell)
{
    // Unchecked: the table must come from this store's table(), which makes a ServerTableInfo.
    // Another store's description would be misread here.
    const auto& info = static_cast<const ServerTableInfo&>(table);
    std::string sql;
    for (int column : columns)
        sql += (sql.empty() ? "SELECT " : ", ") + quoteIdentifier(table.columns[std::size_t(column)]);
    // PostgreSQL accepts a select list of no fields: the rows still come back and can be counted,
    // though each is empty.
    if (columns.empty())
        sql = "SELECT";
    sql += " FROM " + quoteIdentifier(table.name);
    std::string order;
    // For a key of fields A and B, A opens the ORDER BY clause and B follows after a comma. The
    // collate flag is set just for text fields whose own collation is not bytewise already.
    for (int column : table.key) {
        order += (order.empty() ? " ORDER BY " : ", ") + quoteIdentifier(table.columns[std::size_t(column)]);
        // Key order as in SQLite: text bytewise.
        if (info.collate[std::size_t(column)])
            order += " COLLATE \"C\"";
    }
    // A table without a key lists its records in the order they are stored.
    sql += order.empty() ? " ORDER BY ctid" : order;
    // The server writes a number in its shortest form already, and counts the rows.
    const ResultPtr result = m_store.query(sql, {}, "Reading table \"" + table.name + "\" failed");
    // The count goes out before the first cell, and also when it is 0, so the receiver can make
    // room first.
    const int count = PQntuples(result.get());
    rows(count);
    // Here c is the place in the columns asked for, not in the table: for columns {4, 1}, field 1
    // arrives as column 1 and field 4 as column 0. A NULL arrives as empty text. Each view points
    // into the result, so a receiver must copy what it keeps beyond this call.
    for (int row = 0; row < count; ++row)
        for (int c = 0; c < int(columns.size()); ++c)
            cell(row, c, std::string_view(PQgetvalue(result.get(), row, c), std::size_t(PQgetlength(result.get(), row, c))));
}

TableStore::Rows PostgresTableStore::query(const std::string& sql, const std::vector<std::string>& parameters,
                                           const std::string& what)
{
    const ResultPtr result = m_store.query(sql, parameters, what);
    Rows rows(std::size_t(PQntuples(result.get())));
    const int columns = PQnfields(result.get());
    for (int r = 0; r < int(rows.size()); ++r) {
        auto& row = rows[std::size_t(r)];
        row.reserve(std::size_t(columns));
        for (int c = 0; c < columns; ++c) {
            // Unlike readRows, this keeps NULL apart from empty text; libpq returns an empty
            // string for both, so the null flag must be asked first.
            if (PQgetisnull(result.get(), r, c))
                row.emplace_back(std::nullopt);
            else
                row.emplace_back(std::string(PQgetvalue(result.get(), r, c), std::size_t(PQgetlength(result.get(), r, c))));
        }
    }
    return rows;
}

} // namespace host

MENUDESK_MODULE_ENTRY const char* menudesk_module_version() { return MENUDESK_VERSION; }

// Called on the thread that loads the module ahead of its use (preloadModule).
MENUDESK_MODULE_ENTRY void menudesk_pg_prepare(const host::ServerAddress& address) { host::PostgresStore::prepare(address); }

// The caller owns the store returned. Nothing connects yet: the first use does, and can take up
// the connection that menudesk_pg_prepare left for the same address. An unreachable server
// therefore shows then, not here.
MENUDESK_MODULE_ENTRY host::TableStore* menudesk_pg_open(const host::ServerAddress& address)
{
    return new host::PostgresTableStore(address);
}
