/*
 * Moves through the records of one table and looks them up by field value, either in an SQLite
 * file through prepared statements or on a server through PostgresCursor. CursorPrivate holds the
 * table, the order and the statements, and its current pointer tells which statement stands on the
 * current record. Opening or changing the order puts the cursor before the first record, and a
 * scan or a lookup then moves it. After the database file was replaced, follow() must run before
 * the table description is used again. The scan methods raise a Failure, while home, nextRecord
 * and the locate methods report by their result.
 */
#include "host/TCursor.h"

#include "Database.h"
#include "HostPrivate.h"
#include "host/Host.h"
#include "host/Text.h"
#include "store/PostgresCursor.h"

#include <sqlite3.h>

#include <charconv>

namespace host {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Writes the shortest text that reads back as the same number, so 2.0 becomes "2" and 0.1 stays
// "0.1". Such a text fits well within 32 characters.
std::string numberText(double value)
{
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::string valueText(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    // A NULL reads as an empty string, so a caller cannot tell it from an empty text.
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return std::to_string(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return numberText(sqlite3_column_double(stmt, column));
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        // The length is asked for after sqlite3_column_text, because that call may convert the
        // value, and the byte count has to be that of the converted text.
        std::string value(text, std::size_t(sqlite3_column_bytes(stmt, column)));
        // Alphanumeric fields keep no trailing blanks.
        value.erase(value.find_last_not_of(' ') + 1);
        return value;
    }
    }
}

} // namespace

class CursorPrivate {
public:
    // Not owned; the database has to outlive the cursor.
    Database* db = nullptr;
    std::shared_ptr<const TableInfo> table;
    const IndexInfo* index = nullptr; // nullptr: the key order
    std::string orderBy;              // the ORDER BY clause of the current order

    StatementPtr scan;                // home()/nextRecord()
    StatementPtr located;             // locate(): the matches in index order, from an offset
    StatementPtr locatedAlone;        // locate(): the first match found and how many there are
    StatementPtr locatedFields;       // locate() on several fields
    int locatedColumn = -1;          // the field that both look up
    std::string locatedValue;        // ... the value it looked for, as bound
    int locatedOffset = 0;           // ... and how many matches it passed over
    // Points at one of the statements above and does not own it. It is null before the first move,
    // past the last record and after a lookup without a match.
    sqlite3_stmt* current = nullptr;  // the statement standing on the current record
    bool moved = false;               // false until the first move in the current order
    std::unique_ptr<PostgresCursor> server; // the table is on a server: it reads instead

    int generation = 0;               // the database's generation that the statements belong to

    bool onRecord() const { return server ? server->onRecord() : current != nullptr; }
    // After the file was replaced (Database::reopen), the table as the new file has it,
    // on the same index, before its first record.
    void follow()
    {
        // A server table has no statements of this class to renew. Otherwise nothing happens until
        // the generation changes.
        if (server || generation == db->generation())
            return;
        // The name is copied before the table description is replaced, since index refers to the
        // old one. If the new table has no such index, the lookup gives null and the cursor falls
        // back to the key order.
        const std::string indexName = index ? index->name : std::string();
        table = db->table(table->name);
        // Set once the table has been read. If that raises a Failure, the old number stays and the
        // next call tries again.
        generation = db->generation();
        setOrder(indexName.empty() ? nullptr : table->index(indexName));
    }
    // Needs a current record: without one there is no statement to read from, so callers test
    // onRecord() first.
    std::string text(int column) const { return server ? server->value(column) : valueText(current, column); }

    std::string columnList() const
    {
        std::string list;
        for (const std::string& column : table->columns)
            list += (list.empty() ? "" : ", ") + quoteIdentifier(column);
        // A table without a key tells its records apart by rowid, read after the fields.
        if (table->key.empty())
            list += ", rowid";
        return list;
    }
    // How many result columns columnList() makes.
    int columnCount() const { return int(table->columns.size()) + (table->key.empty() ? 1 : 0); }
    std::string fromTable() const { return " FROM " + quoteIdentifier(table->name); }
    std::string selectList() const { return columnList() + fromTable(); }

    // What tells the record that stmt stands on from every other: its key, or its rowid.
    std::vector<std::string> identity(sqlite3_stmt* stmt) const
    {
        std::vector<std::string> values;
        // The rowid follows the fields, so in a table with two fields it is result column 2, the
        // number of fields.
        if (table->key.empty())
            values.push_back(valueText(stmt, int(table->columns.size())));
        // The key holds field numbers, and the statements select the fields in table order, so a
        // field number is also the number of the result column.
        for (int column : table->key)
            values.push_back(valueText(stmt, column));
        return values;
    }

    // Builds the ORDER BY clause and puts the cursor before the first record. The key columns
    // follow those of the index, so records with equal index values still have a fixed order: an
    // index on City in a table with key Id sorts by City, then Id. Without a key the rowid settles
    // ties, and without an index too it is the whole order.
    void setOrder(const IndexInfo* newIndex)
    {
        index = newIndex;
        std::vector<int> columns = index ? index->columns : std::vector<int>();
        columns.insert(columns.end(), table->key.begin(), table->key.end());
        orderBy.clear();
        for (int column : columns)
            if (column >= 0)
                orderBy += (orderBy.empty() ? " ORDER BY " : ", ") + quoteIdentifier(table->columns[std::size_t(column)]);
        if (table->key.empty())
            orderBy += orderBy.empty() ? " ORDER BY rowid" : ", rowid";
        // The old statements carry the previous order in their text, so they are dropped and
        // prepared again when needed. current has to be cleared with them, because it points at
        // one of them.
        scan.reset();
        located.reset();
        locatedAlone.reset();
        locatedFields.reset();
        locatedColumn = -1;
        current = nullptr;
        moved = false;
        if (server)
            server->setOrder(index);
    }

    sqlite3_stmt* prepare(const std::string& sql, StatementPtr& slot)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db->handle(), sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
            db->sqlFailure("Reading table \"" + table->name + "\" failed");
        // Replacing the slot frees the statement that was in it, and current may still point
        // there. A step() has to follow before the current record is read again.
        slot.reset(stmt);
        return stmt;
    }

    bool step(sqlite3_stmt* stmt)
    {
        const int rc = sqlite3_step(stmt);
        // Set even when no row comes. On an empty table, or after a lookup without a match,
        // nextRecord then reports the end instead of starting at the first record.
        moved = true;
        if (rc == SQLITE_ROW) {
            current = stmt;
            return true;
        }
        current = nullptr;
        if (rc != SQLITE_DONE)
            db->sqlFailure("Reading table \"" + table->name + "\" failed");
        return false;
    }
};

TCursor::TCursor(Host& host)
    : m_host(&host)
{
}

TCursor::~TCursor() = default;
TCursor::TCursor(TCursor&&) noexcept = default;
TCursor& TCursor::operator=(TCursor&&) noexcept = default;

bool TCursor::open(const std::string& tableName)
{
    // The old table is let go first, so a failed open leaves the cursor unassigned rather than on
    // its former table.
    close();
    try {
        Database& db = m_host->d().database();
        auto cursor = std::make_unique<CursorPrivate>();
        cursor->db = &db;
        cursor->table = db.table(tableName);
        cursor->generation = db.generation();
        if (PostgresStore* store = db.server())
            cursor->server = std::make_unique<PostgresCursor>(*store, cursor->table);
        // Comes after the server reader has been made, because setOrder passes the order on to it.
        cursor->setOrder(nullptr);
        d = std::move(cursor);
        return true;
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
}

// Opens this cursor on the other's table and index, but before the first record and not on the
// other's current one. The new state is complete before d is replaced, so attaching a cursor to
// itself works and simply rewinds it.
bool TCursor::attach(const TCursor& other)
{
    if (!other.d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "Cannot attach to a cursor that is not open on a table.");
    auto cursor = std::make_unique<CursorPrivate>();
    cursor->db = other.d->db;
    cursor->table = other.d->table;
    cursor->generation = other.d->generation;
    if (other.d->server)
        cursor->server = std::make_unique<PostgresCursor>(*cursor->db->server(), cursor->table);
    cursor->setOrder(other.d->index);
    // From here on failures are reported to the other cursor's host.
    m_host = other.m_host;
    d = std::move(cursor);
    return true;
}

bool TCursor::switchIndex(const std::string& indexName)
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    try {
        d->follow();
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    const IndexInfo* index = d->table->index(indexName);
    if (!index)
        return m_host->d().failed(ErrorCode::IndexNotFound,
                                  "Table \"" + d->table->name + "\" has no index \"" + indexName + "\".");
    // Choosing the index already in use keeps the current record; another one starts again before
    // the first record. The pointers can be compared because follow() above has already brought
    // both up to the present table description.
    if (index != d->index)
        d->setOrder(index);
    return true;
}

bool TCursor::isAssigned() const { return d != nullptr; }

bool TCursor::close()
{
    d.reset();
    return true;
}

std::string TCursor::tableName() const { return d ? d->table->name : std::string(); }

bool TCursor::scanFirst()
{
    if (!d)
        m_host->fail(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    try {
        d->follow();
        if (d->server)
            return d->server->first();
        // Fetched after follow(), which may have dropped the statement. An existing one is reset
        // so that it starts again at the first row, which spares preparing it anew.
        sqlite3_stmt* stmt = d->scan.get();
        if (stmt)
            sqlite3_reset(stmt);
        else
            stmt = d->prepare("SELECT " + d->selectList() + d->orderBy, d->scan);
        return d->step(stmt);
    } catch (const Failure& failure) {
        m_host->fail(failure.code(), failure.message());
    }
}

bool TCursor::scanNext()
{
    if (d && d->server) {
        try {
            return d->server->next();
        } catch (const Failure& failure) {
            m_host->fail(failure.code(), failure.message());
        }
    }
    if (!d || !d->moved)
        return scanFirst();
    // SQLite starts a finished statement over when it is stepped again, so without this test a
    // call past the end would return to the first record.
    if (!d->current)
        return false; // past the last record
    try {
        if (d->current != d->scan.get()) {
            // On a record that locate found: the scan goes on from that record.
            const std::vector<std::string> here = d->identity(d->current);
            // Reads from the first record until the identity matches, then steps once more. With
            // keys 1, 2, 3 and a lookup standing on 2, the scan reads 1 and 2 and ends on 3. This
            // costs a pass over the records before it, but later calls step the scan directly.
            for (bool more = scanFirst(); more; more = d->step(d->scan.get()))
                if (d->identity(d->scan.get()) == here)
                    return d->step(d->scan.get());
            return false;
        }
        return d->step(d->scan.get());
    } catch (const Failure& failure) {
        m_host->fail(failure.code(), failure.message());
    }
}

// Turns a failure into false, so the result alone does not tell an empty table from a failed read.
// nextRecord does the same at the end of the table.
bool TCursor::home()
{
    try {
        return scanFirst();
    } catch (const Failure&) {
        return false;
    }
}

bool TCursor::nextRecord()
{
    try {
        return scanNext();
    } catch (const Failure&) {
        return false;
    }
}

// On an SQLite table this is also true before the first move, as no statement stands on a record
// yet.
bool TCursor::eot() const { return !d || !d->onRecord(); }

int TCursor::fieldNo(const std::string& fieldName) const
{
    if (!d)
        m_host->fail(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    try {
        d->follow();
    } catch (const Failure& failure) {
        m_host->fail(failure.code(), failure.message());
    }
    const int column = d->table->column(fieldName);
    if (column < 0)
        m_host->fail(ErrorCode::FieldNotFound,
                     "Table \"" + d->table->name + "\" has no field \"" + fieldName + "\".");
    return column;
}

std::string TCursor::value(int fieldNo) const
{
    if (!d || !d->onRecord())
        m_host->fail(ErrorCode::NoCurrentRecord, "The cursor stands on no record.");
    // The upper limit is the number of fields, not of result columns: in a table without a key the
    // statement has the rowid as one more column, which must not be reached by number.
    if (fieldNo < 0 || std::size_t(fieldNo) >= d->table->columns.size())
        m_host->fail(ErrorCode::FieldNotFound, "Table \"" + d->table->name + "\" has no field number "
                                                   + std::to_string(fieldNo) + ".");
    return d->text(fieldNo);
}

namespace {

// Finds the first record matching value (next == false), or the one after the
// match that the last lookup of the same field and value found.
template<typename Bind>
bool locateRecord(Host& host, CursorPrivate& d, int column, const std::string& valueKey, bool next, Bind&& bind)
{
    try {
        // The same field again reuses the prepared statements.
        if (d.locatedColumn != column) {
            // The field's name is part of the SQL text, so another field needs new statements.
            d.located.reset();
            d.locatedAlone.reset();
            d.locatedColumn = column;
        }
        // SQLite refuses new bindings on a statement that has been stepped and not reset. The
        // pointers stay the same, so the comparison with current below still works.
        for (sqlite3_stmt* stmt : { d.located.get(), d.locatedAlone.get() })
            if (stmt)
                sqlite3_reset(stmt);
        // The callers put "n" or "t" before the value, so a number and a text that look alike
        // differ: for field 3, "3:n5" and "3:t5". A locateNext with the other type starts again at
        // the first match.
        const std::string key = std::to_string(column) + ":" + valueKey;
        const bool onLocated = d.current && (d.current == d.located.get() || d.current == d.locatedAlone.get());
        const bool continues = next && onLocated && d.locatedValue == key;
        // With three matches, locate uses offset 0 and the following locateNext calls 1 and 2. The
        // next one, with offset 3, finds nothing and clears current, so a further locateNext
        // begins at 0 again.
        d.locatedOffset = continues ? d.locatedOffset + 1 : 0;
        d.locatedValue = key;
        const auto where = [&] { return " WHERE " + quoteIdentifier(d.table->columns[std::size_t(column)]) + " = ?1"; };

        if (d.locatedOffset == 0) {
            // When one record alone holds the value, the first match in index order is
            // simply that record. Counting the matches beside it spares SQLite the
            // temporary b-tree that ORDER BY ... LIMIT builds on every lookup, which
            // is most of a lookup's work; only a value that several records share
            // goes on to the ordered query.
            sqlite3_stmt* alone = d.locatedAlone.get();
            if (!alone)
                alone = d.prepare("SELECT " + d.columnList() + ", (SELECT count(*)" + d.fromTable() + where() + ")"
                                      + d.fromTable() + where() + " LIMIT 1",
                                  d.locatedAlone);
            bind(alone);
            if (!d.step(alone))
                return host.d().failed(ErrorCode::NoCurrentRecord,
                                       "No record of table \"" + d.table->name + "\" matches.");
            // The count stands right after the columns of columnList(). With two fields and no key
            // these are columns 0 to 2, rowid included, and the count is column 3.
            if (sqlite3_column_int64(alone, d.columnCount()) == 1)
                return true;
            sqlite3_reset(alone);
            // The statement just reset stands on no record any more. If preparing the ordered
            // query fails, the cursor is then on no record too.
            d.current = nullptr;
        }

        sqlite3_stmt* stmt = d.located.get();
        if (!stmt)
            stmt = d.prepare("SELECT " + d.selectList() + where() + d.orderBy + " LIMIT 1 OFFSET ?2", d.located);
        // The value is bound on each lookup as ?1, and the offset as ?2 separately, so one
        // prepared statement serves different values and successive matches.
        bind(stmt);
        sqlite3_bind_int(stmt, 2, d.locatedOffset);
        if (d.step(stmt))
            return true;
        return host.d().failed(ErrorCode::NoCurrentRecord, "No record of table \"" + d.table->name + "\" matches.");
    } catch (const Failure& failure) {
        return host.d().failed(failure);
    }
}

// Gives a server lookup the same outcomes as locateRecord: true on a match, and otherwise a
// failure reported to the host, whether nothing matched or the server raised one.
template<typename Locate>
bool locateOnServer(Host& host, CursorPrivate& d, Locate&& locate)
{
    try {
        if (locate())
            return true;
        return host.d().failed(ErrorCode::NoCurrentRecord, "No record of table \"" + d.table->name + "\" matches.");
    } catch (const Failure& failure) {
        return host.d().failed(failure);
    }
}

} // namespace

bool TCursor::locate(const std::string& fieldName, double value) { return locateNumber(fieldName, value, false); }
bool TCursor::locateNext(const std::string& fieldName, double value) { return locateNumber(fieldName, value, true); }
bool TCursor::locate(const std::string& fieldName, const std::string& value) { return locateText(fieldName, value, false); }
bool TCursor::locateNext(const std::string& fieldName, const std::string& value) { return locateText(fieldName, value, true); }

bool TCursor::locateNumber(const std::string& fieldName, double value, bool next)
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    try {
        d->follow();
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    const int column = d->table->column(fieldName);
    if (column < 0)
        return m_host->d().failed(ErrorCode::FieldNotFound,
                                  "Table \"" + d->table->name + "\" has no field \"" + fieldName + "\".");
    if (d->server)
        return locateOnServer(*m_host, *d, [&] { return d->server->locate(column, value, next); });
    // numberText keeps enough digits to tell different numbers apart, so equal keys mean that the
    // same number is looked for again.
    return locateRecord(*m_host, *d, column, "n" + numberText(value), next,
                        [value](sqlite3_stmt* stmt) { sqlite3_bind_double(stmt, 1, value); });
}

bool TCursor::locateText(const std::string& fieldName, const std::string& value, bool next)
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    try {
        d->follow();
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    const int column = d->table->column(fieldName);
    if (column < 0)
        return m_host->d().failed(ErrorCode::FieldNotFound,
                                  "Table \"" + d->table->name + "\" has no field \"" + fieldName + "\".");
    if (d->server)
        return locateOnServer(*m_host, *d, [&] { return d->server->locate(column, value, next); });
    return locateRecord(*m_host, *d, column, "t" + value, next, [&value](sqlite3_stmt* stmt) {
        // SQLite takes its own copy of the text, because the statement stays prepared in the
        // cursor after value is gone.
        sqlite3_bind_text(stmt, 1, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
    });
}

bool TCursor::locate(const std::vector<std::string>& fieldNames, const std::vector<std::string>& values)
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    // Tested before the position changes. A placeholder left without a value would be NULL, which
    // equals nothing, and the lookup would find no record.
    if (fieldNames.empty() || fieldNames.size() != values.size())
        return m_host->d().failed(ErrorCode::FieldNotFound, "A locate needs one value a field.");
    try {
        d->follow();
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    std::string where;
    std::vector<int> columns;
    for (const std::string& name : fieldNames) {
        // The place of the name in the list gives the number of its placeholder, so fields City
        // and Zip become ?1 and ?2, and values are bound below in the same order.
        const int column = d->table->column(name);
        if (column < 0)
            return m_host->d().failed(ErrorCode::FieldNotFound,
                                      "Table \"" + d->table->name + "\" has no field \"" + name + "\".");
        columns.push_back(column);
        where += (where.empty() ? " WHERE " : " AND ") + quoteIdentifier(d->table->columns[std::size_t(column)])
            + " = ?" + std::to_string(&name - fieldNames.data() + 1);
    }
    if (d->server)
        return locateOnServer(*m_host, *d, [&] { return d->server->locate(columns, values); });
    try {
        // A later locateNext starts afresh rather than continuing this lookup.
        d->locatedColumn = -1;
        // Prepared anew on each call, since the set of fields may differ from the last one.
        sqlite3_stmt* stmt = d->prepare("SELECT " + d->selectList() + where + d->orderBy + " LIMIT 1", d->locatedFields);
        for (std::size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(stmt, int(i + 1), values[i].c_str(), int(values[i].size()), SQLITE_TRANSIENT);
        if (d->step(stmt))
            return true;
        return m_host->d().failed(ErrorCode::NoCurrentRecord, "No record of table \"" + d->table->name + "\" matches.");
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
}

// Counts the table's own fields; the rowid that columnList() may add is not among them.
int TCursor::fieldCount() const { return d ? int(d->table->columns.size()) : 0; }

std::string TCursor::fieldName(int fieldNo) const
{
    return d && fieldNo >= 0 && fieldNo < fieldCount() ? d->table->columns[std::size_t(fieldNo)] : std::string();
}

bool TCursor::isNumberField(int fieldNo) const
{
    if (!d || fieldNo < 0 || fieldNo >= fieldCount())
        return false;
    if (d->server)
        return d->server->isNumber(fieldNo);
    // SQLite's affinity rules: a declared type naming INT, REAL, FLOA, DOUB or none of
    // CHAR, CLOB, TEXT, BLOB keeps numbers as numbers; an empty one keeps text as text.
    const std::string type = upper(d->table->types[std::size_t(fieldNo)]);
    const auto has = [&type](const char* part) { return type.find(part) != std::string::npos; };
    // INT is tested first, as in SQLite, so it wins over the text names. A field declared
    // VARCHAR(10) is text, DECIMAL(8,2) matches none of the names and counts as a number.
    if (has("INT"))
        return true;
    if (has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB") || type.empty())
        return false;
    return true;
}

bool TCursor::copyToArray(DynArray<std::string>& dict) const
{
    if (!d || !d->onRecord())
        return m_host->d().failed(ErrorCode::NoCurrentRecord, "The cursor stands on no record.");
    // Replaces what the caller's array held, and the new one finds field names in whatever case
    // they are written. Without a current record the method has already returned and the array is
    // unchanged.
    dict = DynArray<std::string>(KeyCompare::IgnoreCase);
    for (std::size_t i = 0; i < d->table->columns.size(); ++i)
        dict[d->table->columns[i]] = d->text(int(i));
    return true;
}

} // namespace host
