#pragma once

// What the table layer asks of a store of an application's tables: the cursors' reads
// and writes, the table watcher's notices, the report window's rows and the authoring
// commands' writes. Two stores implement it: SQLite's on the embedded tables.db
// (SqliteStore.h, the fast path, linked into the host), and the PostgreSQL store in a module of
// its own (modules/pg), loaded when a server address is first used (Modules.h);
// nothing in the core includes that module's code or links libpq. Database::store()
// is the one the tables are in.
//
// Both sides share one contract: records visited in the order of the index, ties
// broken by the key, text compared bytewise with blanks first, values read as text
// as a TCursor gives them. Failures are raised as host::Failure.

#include "Database.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A table on the server: what every cursor knows, plus how the server compares
// its columns.
struct ServerTableInfo : TableInfo {
    enum class Kind { Number, Text, Other };
    std::string from;        // the table as the server names it in FROM
    std::vector<Kind> kinds; // per column
    // Per column: text whose collation is not bytewise, so that comparing it as
    // SQLite does needs COLLATE "C".
    std::vector<bool> collate;
    // Per column: its values order on the client as the server orders them, as
    // numbers that a double holds exactly (int2, int4, float4, float8) or as text
    // compared bytewise (text, varchar).
    std::vector<bool> clientOrder;
};

// A cursor's reading of one table of a TableStore: SQLite's (SqliteStore.h) or the
// server's. TCursor is the one cursor over both; what it holds of its own is the edit
// and the record as it last posted it.
class StoreCursor {
public:
    virtual ~StoreCursor() = default;

    // nullptr: the key order. Leaves the cursor before its first record.
    virtual void setOrder(const IndexInfo* index) = 0;
    // read: the fields to read, the others read as blank; nullptr: every field.
    virtual bool first(const std::vector<bool>* read) = 0;
    virtual bool next() = 0;
    virtual bool onRecord() const = 0;
    // On a record of the scan (not one that a lookup found).
    virtual bool onScan() const = 0;
    // The current record's field as text.
    virtual std::string value(int column) const = 0;
    // The same without a copy where the store's text serves: valid until the cursor
    // moves or buffer changes.
    virtual std::string_view view(int column, std::string& buffer) const = 0;
    virtual bool isNumber(int column) const = 0;

    // Where the current record stands: the same record while the table is unchanged;
    // -1 when it is gone. moveTo finds it again; next() then goes on in index order.
    virtual long long mark() const = 0;
    virtual bool moveTo(long long mark) = 0;
    // The first record in index order whose fields hold these texts.
    virtual bool locate(const std::vector<int>& columns, const std::vector<std::string>& values) = 0;
    // The first record whose field equals value in index order, or with next the one
    // after the last match of the same field and value.
    virtual bool locate(int column, double value, bool next) = 0;
    virtual bool locate(int column, const std::string& value, bool next) = 0;
    // Between events: the record in hand stays readable, and the next step of a scan
    // asks the store again, going on from that record, so that it meets what others
    // wrote meanwhile.
    virtual void release() = 0;
    // Writing. A record as the store sent it: each field's text (std::nullopt: NULL),
    // then its place; what an update or delete compares, so that a record another
    // program changed since is not overwritten.
    using Raw = std::vector<std::optional<std::string>>;
    // The current record as read; std::nullopt on a scan of chosen fields, which
    // lacks some.
    virtual std::optional<Raw> raw() const = 0;
    // The text that value() gives for a field as the store sent it.
    virtual std::string text(int column, const std::optional<std::string>& raw) const = 0;
    // The mark (as mark() gives it) of a record as the store sent it; -1 without one.
    virtual long long markOf(const Raw& record) const = 0;
    // An outcome of a write: Written with the record as it now stands (the store's
    // defaults filled in), or Changed/Gone when the record read differs now.
    enum class Outcome { Written, Changed, Gone };
    // Each writes at once (in the store's transaction when one is open) and throws a
    // Failure with the store's message when the table refuses: RecordRefused for a
    // constraint or a value of the wrong type, DatabaseLocked for a lock waited on
    // too long. A value is a field's text, std::nullopt for NULL.
    virtual Raw insert(const std::vector<int>& columns, const std::vector<std::optional<std::string>>& values) = 0;
    virtual Outcome update(const Raw& read, const std::vector<int>& columns,
                           const std::vector<std::optional<std::string>>& values, Raw& written) = 0;
    virtual Outcome remove(const Raw& read) = 0;

    // What a store may do its own way; each default does it with the calls above.

    // Whether a move has been made in the current order: false after setOrder() and
    // leave(), where the next step of a scan is its first.
    virtual bool moved() const { return true; }
    // Leaves the current record without changing the order, as setOrder() does.
    virtual void leave(const IndexInfo* index) { setOrder(index); }
    // Whether a scan of some fields must read the order's fields besides the key.
    virtual bool scanReadsOrder() const { return true; }
    // The fields of those columns at once, views[i] for columns[i], as view() gives
    // them (buffers: one for each of the table's fields); false, with some views
    // unset, off any record, or when a column is no field or not in read
    // (read[column] false), for the caller to look at each.
    virtual bool views(std::span<const int> columns, std::span<std::string_view> views, std::string* buffers,
                       std::size_t fields, const std::vector<bool>* read) const
    {
        if (!onRecord())
            return false;
        const std::size_t n = std::min(columns.size(), views.size());
        for (std::size_t i = 0; i < n; ++i) {
            const int column = columns[i];
            if (column < 0 || std::size_t(column) >= fields || (read && !(*read)[std::size_t(column)]))
                return false;
            views[i] = view(column, buffers[column]);
        }
        return true;
    }
    // The record as a write gave it (Raw), as the table holds it now: found by its
    // key, by its mark without one; false when it is gone.
    virtual bool find(const TableInfo& table, const Raw& record)
    {
        if (table.key.empty())
            return moveTo(markOf(record));
        std::vector<std::string> values;
        for (int column : table.key)
            values.push_back(record[std::size_t(column)].value_or(std::string()));
        return locate(table.key, values);
    }
    // The next record in order after one a write gave, which the cursor does not
    // stand on: from where it stands now; false when it is gone or the last.
    virtual bool nextAfter(const TableInfo& table, const Raw& record) { return find(table, record) && next(); }
    // After the store opened its tables anew (another file at the path): the table as
    // it is now, the cursor on the same index and still on a record it holds when the
    // fields are the same; nullptr when nothing changed.
    virtual std::shared_ptr<const TableInfo> follow() { return nullptr; }
    // An edit begins on the record in hand, which the caller holds from now on (raw()):
    // a store that reads a file lets go of it, so that the edit's own write does not
    // wait for this cursor's read.
    virtual void edited() { }
    // Before a record is read again after its edit was dropped: a store whose reading
    // may lag behind the file catches up.
    virtual void refresh() { }
};

// A string constant for a statement that a TableStore runs, which the server reads
// the same whatever standard_conforming_strings says.
inline std::string serverLiteral(const std::string& text)
{
    std::string quoted = "E'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            quoted += c;
        quoted += c;
    }
    return quoted + "'";
}

class TableStore {
public:
    virtual ~TableStore() = default;

    // Which store, for messages (a server's address, never a password).
    virtual std::string describe() const = 0;
    // Throws the Failure that says why the store cannot be read now.
    virtual void probe() = 0;

    // The table of that name, letter case ignored; throws TableNotFound.
    virtual std::shared_ptr<const TableInfo> table(const std::string& name) = 0;
    // A cursor on a table that table() gave, in key order.
    virtual std::unique_ptr<StoreCursor> cursor(std::shared_ptr<const TableInfo> table) = 0;
    // Every record's fields at those positions, in key order (stored order without a
    // key): rows(count) once, then cell() for each field of each record.
    virtual void readRows(const TableInfo& table, const std::vector<int>& columns, const std::function<void(int)>& rows,
                          const std::function<void(int row, int column, std::string_view text)>& cell) = 0;

    // Table change notices: changed gets the table's name. Answers false, leaving the
    // failure unraised, when the store cannot be reached now: it subscribes again on
    // its next connection.
    static constexpr const char* kChannel = "menudesk_tables";
    virtual bool subscribe(std::function<void(const std::string&)> changed) = 0;
    virtual void unsubscribe() = 0;
    // Whether the notices come from reading change counters now and then (through a
    // pooler): each such notice gathers all that changed since the last read already.
    virtual bool polls() const { return false; }
    // What the user should hear of the subscription: the server gone away, back again.
    virtual void setNotice(std::function<void(const std::string&)>) { }

    // The application's read-write transaction (transaction() in TCursor.h): the
    // cursors' reads and writes go through it until commit() or rollback(). A write
    // refused inside leaves it usable, to be rolled back.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Runs statements in one read-write transaction: all of them or none.
    virtual void writeTransaction(const std::string& statements, const std::string& what) = 0;
    // Installs what sends the change notice whenever the table's rows change; answers
    // whether schema changes notify too.
    virtual bool installChangeNotices(const std::string& tableName) = 0;

    // What only the authoring and user commands and the sign-in ask of a server.
    // One statement with $1.. parameters, read-only unless it is a write the server
    // allows; each cell as text, nullopt for NULL. Throws a Failure saying what failed.
    using Rows = std::vector<std::vector<std::optional<std::string>>>;
    virtual Rows query(const std::string& sql, const std::vector<std::string>& parameters, const std::string& what) = 0;
    // The login the store connects as.
    virtual std::string login() const = 0;
    // Connects as this login with this password from now on (the sign-in): the
    // password stays in memory only.
    virtual void setLogin(const std::string& user, const std::string& password) = 0;
    // The password as the server keeps it (a SCRAM-SHA-256 verifier), made on this
    // side so that the password itself never reaches the server's statements or logs.
    virtual std::string encryptPassword(const std::string& password, const std::string& role) = 0;
};

} // namespace host
