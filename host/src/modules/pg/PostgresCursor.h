#pragma once

#include "PostgresStore.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The records of a table on the server, as a TCursor steps through them: the same
// order (the index's fields, then the key; text as SQLite compares it, bytewise,
// blanks first), the same lookups. A scan reads the table with one SELECT in its
// own read-only transaction and steps through what came back. Where the order's
// fields are numbers or plain text and the table has a key, the scan's records are
// put in order here: the server then only reads the table, where sorting it cost
// most of a scan's time there. Failures are raised
// as Failures carrying the server's message.
class PostgresCursor {
public:
    PostgresCursor(PostgresStore& store, std::shared_ptr<const TableInfo> table);

    // nullptr: the key order. Leaves the cursor before its first record.
    void setOrder(const IndexInfo* index);
    // read: the fields to read, the others read as blank; nullptr: every field.
    bool first(const std::vector<bool>* read = nullptr);
    bool next();
    // Between events: the record in hand stays readable, and the next step of a scan
    // asks the server again, going on from that record as after a lookup, so that it
    // meets what others wrote meanwhile.
    void release() { m_stale = m_on && m_on == m_scan.get(); }
    bool onRecord() const { return m_on != nullptr; }
    // On a record of the scan (not one that a lookup found).
    bool onScan() const { return m_on && m_on == m_scan.get(); }
    bool moved() const { return m_moved; }
    // The current record's field as text, as the SQLite store reads it.
    std::string value(int column) const;
    // The same without a copy where the server's text serves: valid until the cursor
    // moves or buffer changes.
    std::string_view view(int column, std::string& buffer) const;
    bool isNumber(int column) const { return m_table->kinds[std::size_t(column)] == ServerTableInfo::Kind::Number; }

    // Where the current record stands in the table (its ctid as one number): the same
    // record while the table is unchanged. moveTo finds it again; next() then goes on
    // in index order from it. On a scan of some fields of a table with a key, the
    // server is asked for it by the record's key; -1 when the record is gone.
    long long mark() const;
    // The mark of a record place (ctid text "(block,offset)"); -1 for other text.
    static long long placeMark(const char* place);
    bool moveTo(long long mark);
    // The first record in index order whose fields hold these texts.
    bool locate(const std::vector<int>& columns, const std::vector<std::string>& values);
    // The first record whose field equals value in index order, or with next the one
    // after the last match of the same field and value.
    bool locate(int column, double value, bool next);
    bool locate(int column, const std::string& value, bool next);

    // Writing. A record as the server sent it: each field's text (std::nullopt: NULL),
    // then its place (ctid); what an update or delete compares, so that a record
    // another program changed since is not overwritten.
    using Raw = std::vector<std::optional<std::string>>;
    // The current record as read; std::nullopt on a scan of chosen fields, which
    // lacks some.
    std::optional<Raw> raw() const;
    // The text that value() gives for a field as the server sent it.
    std::string text(int column, const std::optional<std::string>& raw) const;
    // An outcome of a write: Written with the record as it now stands (the server's
    // defaults filled in), or Changed/Gone when the record read differs now.
    enum class Outcome { Written, Changed, Gone };
    // Each writes at once (in the store's transaction when one is open) and throws a
    // Failure with the server's message when the table refuses: RecordRefused for a
    // constraint or a value of the wrong type, DatabaseLocked for a lock waited on
    // too long.
    Raw insert(const std::vector<int>& columns, const std::vector<std::optional<std::string>>& values);
    Outcome update(const Raw& read, const std::vector<int>& columns, const std::vector<std::optional<std::string>>& values,
                   Raw& written);
    Outcome remove(const Raw& read);
    // Moves to the record whose place (ctid text) this is; false when none has it.
    bool moveToPlace(const std::string& place);

private:
    ResultPtr writeStatement(const std::string& sql, const std::vector<std::optional<std::string>>& parameters,
                             const std::string& what);
    // The WHERE of the record read, parameters from $first on; and whether it is there.
    std::string identifies(const Raw& read, int first, std::vector<std::optional<std::string>>& parameters) const;
    Outcome missing(const Raw& read);
    Raw rawOf(pg_result* result, int tuple) const;
    bool locateText(int column, const std::string& parameter, const std::string& key, bool next);
    // The WHERE condition of column = $n, as SQLite compares; false when value can
    // match no record (text that is no number, for a number field).
    bool condition(int column, const std::string& value, int n, std::string& where, std::string& parameter) const;
    int markColumn() const { return int(m_table->columns.size()); }
    // Where a field (or markColumn) is in the current record's result; -1 when not read.
    int tupleColumn(int column) const
    {
        return m_on != m_scan.get() || m_scanColumns.empty() ? column : m_scanColumns[std::size_t(column)];
    }
    bool stepTo(ResultPtr& result, int row);
    // Puts the scan's records in the order's order (m_order).
    void sortScan();
    std::vector<std::string> identity() const;

    PostgresStore& m_store;
    std::shared_ptr<const ServerTableInfo> m_table;
    std::string m_columns; // the select list
    std::string m_orderBy;
    std::vector<int> m_orderColumns; // the fields of the order, then the key
    bool m_sortHere = false;         // the scan is put in order here, not by the server
    std::vector<int> m_order;        // ... the scan's tuples in order
    bool m_scanMarked = true;        // the scan read each record's place (ctid)
    std::vector<int> m_scanColumns;  // by field, then the place: its column in the scan, -1 when not read; empty: the field's own
    ResultPtr m_scan;
    ResultPtr m_located;
    std::string m_locatedKey;  // the field and value that m_located matched
    int m_locatedOffset = 0;
    pg_result* m_on = nullptr; // the result holding the current record
    int m_row = 0;                 // the current record's place in its result's order
    int m_tuple = 0;               // ... and its tuple in the result
    bool m_moved = false;
    bool m_stale = false; // released on a record of the scan
};

} // namespace host
