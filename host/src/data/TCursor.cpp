#include "host/TCursor.h"

#include "Database.h"
#include "HostPrivate.h"
#include "TableStore.h"
#include "host/Host.h"
#include "host/Text.h"

#include <sqlite3.h>

#include <algorithm>

namespace host {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The value as text, without a copy where SQLite holds it as text: numbers are
// written into buffer. The view lasts until the value's statement moves (or the
// value is freed) or buffer changes. A statement's value is taken with one call into
// the statement, which takes the connection's mutex, and the rest is on the value; a
// cursor's connection is used from one thread only.
std::string_view valueView(sqlite3_value* value, std::string& buffer)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        buffer = std::to_string(sqlite3_value_int64(value));
        return buffer;
    case SQLITE_FLOAT: {
        NumberBuffer digits;
        buffer.assign(numberText(sqlite3_value_double(value), digits));
        return buffer;
    }
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        std::string_view view(text ? text : "", std::size_t(sqlite3_value_bytes(value)));
        // Alphanumeric fields keep no trailing blanks.
        while (!view.empty() && view.back() == ' ')
            view.remove_suffix(1);
        return view;
    }
    }
}

std::string_view valueView(sqlite3_stmt* stmt, int column, std::string& buffer)
{
    return valueView(sqlite3_column_value(stmt, column), buffer);
}

std::string valueText(sqlite3_value* value)
{
    std::string buffer;
    const std::string_view view = valueView(value, buffer);
    return view.data() == buffer.data() ? std::move(buffer) : std::string(view);
}

} // namespace

class CursorPrivate final : public Database::RowHolder {
public:
    CursorPrivate() = default;
    CursorPrivate(const CursorPrivate&) = delete;
    CursorPrivate& operator=(const CursorPrivate&) = delete;
    ~CursorPrivate()
    {
        dropKept();
        if (holding)
            db->forgetRow(*this);
    }

    Database* db = nullptr;
    std::shared_ptr<const TableInfo> table;
    // Why the last move found no record when the store failed it (a server that
    // refuses the table, a lock): a read after it says so rather than only that there
    // is no record.
    std::string moveFailure;
    const IndexInfo* index = nullptr; // nullptr: the key order
    std::vector<int> order;           // the columns of the current order; kRowid for the rowid
    std::string orderBy;              // ... as an ORDER BY clause

    static constexpr int kRowid = -2;

    StatementPtr scan;                // home(): every record in order
    StatementPtr scanByRowid;         // ... the index's order with ties by rowid, when nothing ties
    StatementPtr narrowScan;          // the same two, reading only the fields of narrowRead
    StatementPtr narrowScanByRowid;
    std::vector<bool> narrowRead;     // by field: read by the narrow scans
    StatementPtr tieCheck;            // finds two records that tie on the index
    StatementPtr dataVersion;         // tells whether the file changed since tieCheck ran
    std::int64_t checkedVersion = -1; // the file's data version when tieCheck ran
    bool ties = true;                 // ... and whether it found a tie
    std::vector<StatementPtr> from;   // nextRecord() after a located record, by the length of its WHERE
    sqlite3_stmt* running = nullptr;  // the statement nextRecord() steps: scan or one of from
    StatementPtr located;             // locate(): the matches in order
    StatementPtr locatedAlone;        // locate(): the first match found and how many there are
    StatementPtr locatedFirst;        // locate(): the first match in order, of several
    StatementPtr locatedFields;       // locate() on several fields
    std::string locatedFieldsSql;     // ... as prepared
    StatementPtr marked;              // moveTo(): one record by its rowid
    int locatedColumn = -1;           // the field that both look up
    std::string locatedValue;         // ... the value it looked for, as bound
    int locatedOffset = 0;            // ... and how many matches it passed over
    sqlite3_stmt* current = nullptr;  // the statement standing on the current record
    // Between events no statement stands on a row (Database::releaseRows): the current
    // record's values, read as they were, until the next move finds its place again.
    std::vector<sqlite3_value*> kept; // by result column; empty when current or no record
    bool keptNarrow = false;          // ... from a scan of some fields
    StatementPtr refind;              // the kept record again, by its key (its rowid without one)
    StatementPtr afterKept;           // the first record after the kept one's place, once it is gone
    bool holding = false;             // registered with the database as standing on a row
    bool moved = false;               // false until the first move in the current order
    mutable std::vector<std::string> buffers; // valueView()'s text of numbers, a buffer a field
    std::unique_ptr<StoreCursor> server; // the table is on a server: it reads instead
    bool serverNarrow = false;        // ... its scan reads only the fields of narrowRead
    int generation = 0;               // the database's generation that the statements belong to

    bool hasRowid() const { return server || !table->withoutRowid; }
    bool onRecord() const { return server ? server->onRecord() : current != nullptr || !kept.empty(); }
    bool onNarrow() const
    {
        if (server)
            return serverNarrow && server->onScan();
        if (!current)
            return !kept.empty() && keptNarrow;
        return current == narrowScan.get() || current == narrowScanByRowid.get();
    }
    // The current record's result column (on a record of the SQLite store).
    sqlite3_value* column(int resultColumn) const
    {
        return current ? sqlite3_column_value(current, resultColumn) : kept[std::size_t(resultColumn)];
    }
    std::string text(int field) const { return server ? server->value(field) : valueText(column(field)); }

    // A move landed on a record: until the event is over, the statement holds the file.
    bool landed(bool found)
    {
        if (found && !holding) {
            holding = true;
            db->holdsRow(*this);
        }
        return found;
    }
    void releaseRow() override
    {
        holding = false;
        if (server) {
            server->release();
            return;
        }
        // Out of memory for the copy: the row stays held until the cursor moves.
        if (current && !keep(current))
            return;
        resetAllBut(nullptr);
        current = nullptr;
        running = nullptr;
    }
    bool keep(sqlite3_stmt* stmt)
    {
        std::vector<sqlite3_value*> values(std::size_t(columnCount()), nullptr);
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = sqlite3_value_dup(sqlite3_column_value(stmt, int(i)));
            if (!values[i]) {
                for (sqlite3_value* value : values)
                    sqlite3_value_free(value);
                return false;
            }
        }
        keptNarrow = onNarrow();
        kept = std::move(values);
        return true;
    }
    void dropKept() { freeValues(kept); }
    // After the file was replaced (Database::reopen), the table as the new file has it,
    // on the same index, before its first record.
    void follow()
    {
        if (server || generation == db->generation())
            return;
        const std::string indexName = index ? index->name : std::string();
        table = db->table(table->name);
        generation = db->generation();
        setOrder(indexName.empty() ? nullptr : table->index(indexName));
    }
    // read: the fields to read, the others selected as NULL; nullptr: every field.
    std::string columnList(const std::vector<bool>* read = nullptr) const
    {
        std::string list;
        for (std::size_t i = 0; i < table->columns.size(); ++i)
            list += (i ? ", " : "") + (read && !(*read)[i] ? std::string("NULL") : quoteIdentifier(table->columns[i]));
        // Read after the fields: what tells records apart in a table without a key,
        // and what moveTo() finds a record by.
        if (hasRowid())
            list += ", rowid";
        return list;
    }
    // How many result columns columnList() makes.
    int columnCount() const { return int(table->columns.size()) + (hasRowid() ? 1 : 0); }
    int resultColumn(int orderColumn) const { return orderColumn == kRowid ? int(table->columns.size()) : orderColumn; }
    std::string columnName(int orderColumn) const
    {
        return orderColumn == kRowid ? std::string("rowid") : quoteIdentifier(table->columns[std::size_t(orderColumn)]);
    }
    std::string fromTable() const { return " FROM " + quoteIdentifier(table->name); }
    std::string selectList() const { return columnList() + fromTable(); }

    // Tells the record that stmt stands on from every other: its rowid, or its key.
    bool sameRecord(sqlite3_stmt* a, sqlite3_stmt* b) const
    {
        if (hasRowid())
            return sqlite3_column_int64(a, int(table->columns.size())) == sqlite3_column_int64(b, int(table->columns.size()));
        for (int column : table->key)
            if (valueText(sqlite3_column_value(a, column)) != valueText(sqlite3_column_value(b, column)))
                return false;
        return true;
    }

    void setOrder(const IndexInfo* newIndex)
    {
        index = newIndex;
        order.clear();
        // An index column on an expression has no field to order by here.
        for (int column : index ? index->columns : std::vector<int>())
            if (column >= 0)
                order.push_back(column);
        order.insert(order.end(), table->key.begin(), table->key.end());
        if (table->key.empty())
            order.push_back(kRowid);
        orderBy.clear();
        for (int column : order)
            orderBy += (orderBy.empty() ? " ORDER BY " : ", ") + columnName(column);
        scan.reset();
        scanByRowid.reset();
        narrowScan.reset();
        narrowScanByRowid.reset();
        narrowRead.clear();
        tieCheck.reset();
        checkedVersion = -1;
        from.clear();
        running = nullptr;
        located.reset();
        locatedAlone.reset();
        locatedFirst.reset();
        locatedFields.reset();
        locatedColumn = -1;
        current = nullptr;
        dropKept();
        afterKept.reset();
        moved = false;
        serverNarrow = false;
        if (server)
            server->setOrder(index);
    }

    sqlite3_stmt* prepare(const std::string& sql, StatementPtr& slot)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db->handle(), sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
            db->sqlFailure("Reading table \"" + table->name + "\" failed");
        slot.reset(stmt);
        return stmt;
    }

    bool step(sqlite3_stmt* stmt)
    {
        if (!kept.empty())
            dropKept();
        const int rc = sqlite3_step(stmt);
        moved = true;
        if (rc == SQLITE_ROW) {
            current = stmt;
            return landed(true);
        }
        current = nullptr;
        if (rc != SQLITE_DONE)
            db->sqlFailure("Reading table \"" + table->name + "\" failed");
        return false;
    }

    // Leaves every statement but keep: a statement left standing on a row keeps the
    // file's read lock.
    void resetAllBut(sqlite3_stmt* keep)
    {
        for (sqlite3_stmt* stmt : { scan.get(), scanByRowid.get(), narrowScan.get(), narrowScanByRowid.get(), located.get(),
                                    locatedAlone.get(), locatedFirst.get(), locatedFields.get(), marked.get(),
                                    refind.get(), afterKept.get() })
            if (stmt && stmt != keep)
                sqlite3_reset(stmt);
        for (const StatementPtr& stmt : from)
            if (stmt.get() != keep)
                sqlite3_reset(stmt.get());
    }

    // Whether two records tie on the index's fields, in the file as the read under
    // way sees it; checked again only when the file has changed.
    bool indexTies()
    {
        sqlite3_stmt* version = dataVersion.get();
        if (!version)
            version = prepare("PRAGMA data_version", dataVersion);
        sqlite3_reset(version);
        const std::int64_t now = sqlite3_step(version) == SQLITE_ROW ? sqlite3_column_int64(version, 0) : -1;
        sqlite3_reset(version);
        if (now != checkedVersion || now < 0) {
            sqlite3_stmt* check = tieCheck.get();
            if (!check) {
                std::string names;
                for (int column : index->columns)
                    if (column >= 0)
                        names += (names.empty() ? "" : ", ") + columnName(column);
                if (names.empty())
                    return true; // nothing of the index to order by here: the key decides
                check = prepare("SELECT 1" + fromTable() + " GROUP BY " + names + " HAVING count(*) > 1 LIMIT 1", tieCheck);
            }
            sqlite3_reset(check);
            const int rc = sqlite3_step(check);
            sqlite3_reset(check);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                db->sqlFailure("Reading table \"" + table->name + "\" failed");
            ties = rc == SQLITE_ROW;
            checkedVersion = now;
        }
        return ties;
    }

    // Goes on in order from a record that a lookup found. The order's values up to
    // the first blank one bound the search from below, so that SQLite starts there
    // through the index instead of at the first record; the records up to the found
    // one (those that tie with it on those values) are passed over.
    bool stepOnFrom(sqlite3_stmt* here)
    {
        std::size_t bound = 0;
        while (bound < order.size() && sqlite3_column_type(here, resultColumn(order[bound])) != SQLITE_NULL)
            ++bound;
        if (from.size() <= bound)
            from.resize(bound + 1);
        sqlite3_stmt* stmt = from[bound].get();
        if (!stmt) {
            std::string names, marks;
            for (std::size_t i = 0; i < bound; ++i) {
                names += (i ? ", " : "") + columnName(order[i]);
                marks += (i ? ", ?" : "?") + std::to_string(i + 1);
            }
            const std::string where = bound == 0 ? std::string() : " WHERE (" + names + ") >= (" + marks + ")";
            stmt = prepare("SELECT " + selectList() + where + orderBy, from[bound]);
        }
        sqlite3_reset(stmt);
        for (std::size_t i = 0; i < bound; ++i)
            sqlite3_bind_value(stmt, int(i + 1), sqlite3_column_value(here, resultColumn(order[i])));
        // Stepped while here still stands on its row: the file stays locked for reading
        // in between, so nothing can change and the statement starts without locking.
        running = stmt;
        bool found = false;
        while (step(stmt)) {
            if (found) {
                resetAllBut(stmt);
                return true;
            }
            found = sameRecord(stmt, here);
        }
        resetAllBut(nullptr);
        return false;
    }

    // Goes on in order from the kept record: found again by its key (its rowid in a
    // table without one), where it stands now, as a located record is; when another
    // program deleted it (or changed its key), from the place in the order where it
    // stood. The kept values stay when the file cannot be read.
    bool stepOnFromKept()
    {
        std::vector<sqlite3_value*> was = std::move(kept);
        kept.clear();
        try {
            sqlite3_stmt* again = refind.get();
            if (!again) {
                std::string where;
                int n = 0;
                for (int column : table->key.empty() ? std::vector<int> { kRowid } : table->key)
                    where += (where.empty() ? " WHERE " : " AND ") + columnName(column) + " IS ?" + std::to_string(++n);
                again = prepare("SELECT " + selectList() + where, refind);
            }
            resetAllBut(nullptr);
            int n = 0;
            for (int column : table->key.empty() ? std::vector<int> { kRowid } : table->key)
                sqlite3_bind_value(again, ++n, was[std::size_t(resultColumn(column))]);
            if (step(again)) {
                freeValues(was);
                return stepOnFrom(again);
            }
            sqlite3_stmt* after = afterKept.get();
            if (!after) {
                // Past the kept place in the order: greater on the first field that
                // differs, a blank sorting before every value as in ORDER BY.
                std::string where;
                for (std::size_t k = 0; k < order.size(); ++k) {
                    std::string term;
                    for (std::size_t i = 0; i < k; ++i)
                        term += columnName(order[i]) + " IS ?" + std::to_string(i + 1) + " AND ";
                    const std::string name = columnName(order[k]), mark = "?" + std::to_string(k + 1);
                    term += "(" + name + " > " + mark + " OR (" + mark + " IS NULL AND " + name + " IS NOT NULL))";
                    where += (where.empty() ? " WHERE (" : ") OR (") + term;
                }
                after = prepare("SELECT " + selectList() + where + ")" + orderBy, afterKept);
            }
            sqlite3_reset(after);
            for (std::size_t i = 0; i < order.size(); ++i)
                sqlite3_bind_value(after, int(i + 1), was[std::size_t(resultColumn(order[i]))]);
            running = after;
            const bool found = step(after);
            freeValues(was);
            return found;
        } catch (const Failure&) {
            if (!was.empty()) {
                current = nullptr;
                kept = std::move(was);
            }
            throw;
        }
    }
    static void freeValues(std::vector<sqlite3_value*>& values)
    {
        for (sqlite3_value* value : values)
            sqlite3_value_free(value);
        values.clear();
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
    close();
    try {
        Database& db = m_host->d().database();
        auto cursor = std::make_unique<CursorPrivate>();
        cursor->db = &db;
        cursor->table = db.table(tableName);
        cursor->generation = db.generation();
        if (TableStore* store = db.server())
            cursor->server = store->cursor(cursor->table);
        cursor->setOrder(nullptr);
        d = std::move(cursor);
        return true;
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
}

bool TCursor::attach(const TCursor& other)
{
    if (!other.d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "Cannot attach to a cursor that is not open on a table.");
    auto cursor = std::make_unique<CursorPrivate>();
    cursor->db = other.d->db;
    cursor->table = other.d->table;
    cursor->generation = other.d->generation;
    if (other.d->server)
        cursor->server = cursor->db->server()->cursor(cursor->table);
    cursor->setOrder(other.d->index);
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

bool TCursor::scanFirst(const std::vector<int>* fieldNos)
{
    if (!d)
        m_host->fail(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    try {
        d->follow();
        d->resetAllBut(nullptr);
        bool narrow = false;
        if (fieldNos) {
            // The fields asked for, and those that tell the records apart; the rest the
            // store need not take out of the record.
            std::vector<bool> read(d->table->columns.size(), false);
            for (int field : *fieldNos) {
                checkField(field);
                read[std::size_t(field)] = true;
            }
            // SQLite orders by the index's fields without taking them into the result,
            // and goes on from a located record, never from one of these scans: the
            // key is all it reads besides. The server's scan reads the whole order.
            for (int column : d->server ? d->order : d->table->key)
                if (column >= 0)
                    read[std::size_t(column)] = true;
            narrow = std::find(read.begin(), read.end(), false) != read.end();
            if (d->server) {
                d->serverNarrow = narrow;
                d->narrowRead = std::move(read);
            } else if (narrow && read != d->narrowRead) {
                d->narrowScan.reset();
                d->narrowScanByRowid.reset();
                d->narrowRead = std::move(read);
            }
        }
        if (d->server) {
            if (!fieldNos)
                d->serverNarrow = false;
            return d->landed(d->server->first(d->serverNarrow ? &d->narrowRead : nullptr));
        }
        const std::string selectList = d->columnList(narrow ? &d->narrowRead : nullptr) + d->fromTable();
        if (d->index && d->hasRowid()) {
            // Records that tie on the index are ordered by their key, which SQLite does
            // with a sort of each run of ties: a copy of every record, even where
            // nothing ties. Where nothing ties the index alone gives the order.
            StatementPtr& slot = narrow ? d->narrowScanByRowid : d->scanByRowid;
            sqlite3_stmt* fast = slot.get();
            if (!fast) {
                std::string orderBy;
                for (int column : d->index->columns)
                    if (column >= 0)
                        orderBy += (orderBy.empty() ? " ORDER BY " : ", ") + d->columnName(column);
                fast = d->prepare("SELECT " + selectList + orderBy + (orderBy.empty() ? " ORDER BY rowid" : ", rowid"), slot);
            }
            // The first step starts the read; the check then sees the same file.
            const bool found = d->step(fast);
            if (!d->indexTies()) {
                d->running = fast;
                return found;
            }
            sqlite3_reset(fast);
            d->current = nullptr;
        }
        StatementPtr& slot = narrow ? d->narrowScan : d->scan;
        sqlite3_stmt* stmt = slot.get();
        if (!stmt)
            stmt = d->prepare("SELECT " + selectList + d->orderBy, slot);
        d->running = stmt;
        return d->step(stmt);
    } catch (const Failure& failure) {
        m_host->fail(failure.code(), failure.message());
    }
}

bool TCursor::scanNext()
{
    if (d && d->server) {
        try {
            return d->landed(d->server->next());
        } catch (const Failure& failure) {
            m_host->fail(failure.code(), failure.message());
        }
    }
    if (!d || !d->moved)
        return scanFirst();
    try {
        if (!d->kept.empty())
            return d->stepOnFromKept();
        if (!d->current)
            return false; // past the last record
        if (d->current != d->running)
            return d->stepOnFrom(d->current);
        return d->step(d->running);
    } catch (const Failure& failure) {
        m_host->fail(failure.code(), failure.message());
    }
}

bool TCursor::home()
{
    if (d)
        d->moveFailure.clear();
    try {
        return scanFirst();
    } catch (const Failure& failure) {
        if (d)
            d->moveFailure = failure.message();
        return false;
    }
}

bool TCursor::nextRecord()
{
    if (d)
        d->moveFailure.clear();
    try {
        return scanNext();
    } catch (const Failure& failure) {
        if (d)
            d->moveFailure = failure.message();
        return false;
    }
}

bool TCursor::eot() const { return !d || !d->onRecord(); }

void TCursor::leaveRecord()
{
    if (!d)
        return;
    if (d->server) {
        d->server->setOrder(d->index);
        d->serverNarrow = false;
        return;
    }
    // The prepared statements stay: only their rows go.
    d->resetAllBut(nullptr);
    d->dropKept();
    d->current = nullptr;
    d->running = nullptr;
    d->moved = false;
    d->locatedColumn = -1;
}

void TCursor::release()
{
    if (!d)
        return;
    if (d->holding)
        d->db->forgetRow(*d);
    d->releaseRow();
}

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

void TCursor::checkField(int fieldNo) const
{
    if (fieldNo < 0 || std::size_t(fieldNo) >= d->table->columns.size())
        m_host->fail(ErrorCode::FieldNotFound, "Table \"" + d->table->name + "\" has no field number "
                                                   + std::to_string(fieldNo) + ".");
}

namespace {

std::string noRecord(const CursorPrivate* d)
{
    if (d && !d->moveFailure.empty())
        return "The cursor stands on no record: " + d->moveFailure;
    return "The cursor stands on no record.";
}

} // namespace

void TCursor::checkRead(int fieldNo) const
{
    if (!d || !d->onRecord())
        m_host->fail(ErrorCode::NoCurrentRecord, noRecord(d.get()));
    checkField(fieldNo);
    if (d->onNarrow() && !d->narrowRead[std::size_t(fieldNo)])
        m_host->fail(ErrorCode::FieldNotFound, "Field \"" + d->table->columns[std::size_t(fieldNo)]
                                                   + "\" is not read by this scan of table \"" + d->table->name + "\".");
}

std::string TCursor::value(int fieldNo) const
{
    checkRead(fieldNo);
    return d->text(fieldNo);
}

std::string_view TCursor::valueView(int fieldNo) const
{
    checkRead(fieldNo);
    if (d->buffers.empty())
        d->buffers.resize(d->table->columns.size());
    if (d->server)
        return d->server->view(fieldNo, d->buffers[std::size_t(fieldNo)]);
    return host::valueView(d->column(fieldNo), d->buffers[std::size_t(fieldNo)]);
}

void TCursor::valueViews(std::span<const int> fieldNos, std::span<std::string_view> views) const
{
    if (!d || !d->onRecord())
        m_host->fail(ErrorCode::NoCurrentRecord, noRecord(d.get()));
    const std::size_t fields = d->table->columns.size();
    if (d->buffers.empty())
        d->buffers.resize(fields);
    const std::vector<bool>* read = d->onNarrow() ? &d->narrowRead : nullptr;
    sqlite3_stmt* stmt = d->current;
    StoreCursor* server = d->server.get();
    std::string* buffers = d->buffers.data();
    const std::size_t n = std::min(fieldNos.size(), views.size());
    if (stmt && !server) {
        // A record that a statement stands on: the fast path of a scan.
        for (std::size_t i = 0; i < n; ++i) {
            const int fieldNo = fieldNos[i];
            if (fieldNo < 0 || std::size_t(fieldNo) >= fields || (read && !(*read)[std::size_t(fieldNo)]))
                checkRead(fieldNo); // raises the Failure that says which
            views[i] = host::valueView(stmt, fieldNo, buffers[fieldNo]);
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const int fieldNo = fieldNos[i];
        if (fieldNo < 0 || std::size_t(fieldNo) >= fields || (read && !(*read)[std::size_t(fieldNo)]))
            checkRead(fieldNo);
        views[i] = server ? server->view(fieldNo, buffers[fieldNo]) : host::valueView(d->kept[std::size_t(fieldNo)], buffers[fieldNo]);
    }
}

RecordMark TCursor::mark() const
{
    if (!d || !d->onRecord())
        m_host->fail(ErrorCode::NoCurrentRecord, "The cursor stands on no record.");
    if (d->server) {
        try {
            return d->server->mark();
        } catch (const Failure& failure) {
            m_host->fail(failure.code(), failure.message());
        }
    }
    if (!d->hasRowid())
        m_host->fail(ErrorCode::DatabaseError, "Table \"" + d->table->name + "\" has no rowid to mark records by.");
    return sqlite3_value_int64(d->column(int(d->table->columns.size())));
}

bool TCursor::moveTo(RecordMark mark)
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    if (!d->hasRowid())
        return m_host->d().failed(ErrorCode::DatabaseError,
                                  "Table \"" + d->table->name + "\" has no rowid to mark records by.");
    try {
        if (d->server) {
            if (d->landed(d->server->moveTo(mark)))
                return true;
            return m_host->d().failed(ErrorCode::NoCurrentRecord,
                                      "No record of table \"" + d->table->name + "\" has that mark.");
        }
        sqlite3_stmt* stmt = d->marked.get();
        if (!stmt)
            stmt = d->prepare("SELECT " + d->selectList() + " WHERE rowid = ?1", d->marked);
        d->resetAllBut(nullptr);
        sqlite3_bind_int64(stmt, 1, mark);
        d->locatedColumn = -1;
        if (d->step(stmt))
            return true;
        return m_host->d().failed(ErrorCode::NoCurrentRecord,
                                  "No record of table \"" + d->table->name + "\" has that mark.");
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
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
            d.located.reset();
            d.locatedAlone.reset();
            d.locatedFirst.reset();
            d.locatedColumn = column;
        }
        const std::string key = std::to_string(column) + ":" + valueKey;
        const bool continues = next && d.current && d.locatedValue == key
            && (d.current == d.located.get() || d.current == d.locatedAlone.get());
        // From the first of several (locatedFirst), the walk goes on below, past it.
        if (continues && d.current == d.located.get()) {
            // Still on the ordered matches: the next one is a step away.
            ++d.locatedOffset;
            if (d.step(d.located.get()))
                return true;
            return host.d().failed(ErrorCode::NoCurrentRecord, "No record of table \"" + d.table->name + "\" matches.");
        }
        if (continues) {
            // The only match was the one found.
            d.resetAllBut(nullptr);
            d.current = nullptr;
            return host.d().failed(ErrorCode::NoCurrentRecord, "No record of table \"" + d.table->name + "\" matches.");
        }
        // After another move the walk starts again and passes over as many matches
        // as it had found.
        const int skip = next && d.locatedValue == key ? d.locatedOffset + 1 : 0;
        d.resetAllBut(nullptr);
        d.locatedOffset = skip;
        d.locatedValue = key;
        const auto where = [&] { return " WHERE " + quoteIdentifier(d.table->columns[std::size_t(column)]) + " = ?1"; };

        sqlite3_stmt* alone = nullptr;
        if (skip == 0) {
            // When one record alone holds the value, the first match in index order is
            // simply that record. Counting the matches beside it spares SQLite the
            // sort that the ordered query needs, which is most of a lookup's work;
            // only a value that several records share goes on to the ordered query.
            alone = d.locatedAlone.get();
            if (!alone)
                alone = d.prepare("SELECT " + d.columnList() + ", (SELECT count(*)" + d.fromTable() + where() + ")"
                                      + d.fromTable() + where() + " LIMIT 1",
                                  d.locatedAlone);
            bind(alone);
            if (!d.step(alone))
                return host.d().failed(ErrorCode::NoCurrentRecord,
                                       "No record of table \"" + d.table->name + "\" matches.");
            if (sqlite3_column_int64(alone, d.columnCount()) == 1)
                return true;
            if (d.hasRowid()) {
                // Several match: only their order's fields are sorted, to pick the
                // first, which is then read whole. The walk on (locateNext) sorts them
                // whole, once.
                sqlite3_stmt* first = d.locatedFirst.get();
                if (!first)
                    first = d.prepare("SELECT " + d.selectList() + " WHERE rowid = (SELECT rowid" + d.fromTable() + where()
                                          + d.orderBy + " LIMIT 1)",
                                      d.locatedFirst);
                bind(first);
                // Started while alone still stands on its row, so it needs no lock of its own.
                const bool found = d.step(first);
                sqlite3_reset(alone);
                if (found)
                    return true;
                return host.d().failed(ErrorCode::NoCurrentRecord, "No record of table \"" + d.table->name + "\" matches.");
            }
        }

        sqlite3_stmt* stmt = d.located.get();
        if (!stmt)
            stmt = d.prepare("SELECT " + d.selectList() + where() + d.orderBy, d.located);
        bind(stmt);
        // Started while alone still stands on its row, so it needs no lock of its own.
        bool found = d.step(stmt);
        if (alone)
            sqlite3_reset(alone);
        for (int i = 0; found && i < skip; ++i)
            found = d.step(stmt);
        if (found)
            return true;
        return host.d().failed(ErrorCode::NoCurrentRecord, "No record of table \"" + d.table->name + "\" matches.");
    } catch (const Failure& failure) {
        d.moveFailure = failure.message();
        return host.d().failed(failure);
    }
}

template<typename Locate>
bool locateOnServer(Host& host, CursorPrivate& d, Locate&& locate)
{
    try {
        if (d.landed(locate()))
            return true;
        return host.d().failed(ErrorCode::NoCurrentRecord, "No record of table \"" + d.table->name + "\" matches.");
    } catch (const Failure& failure) {
        d.moveFailure = failure.message();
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
    d->moveFailure.clear();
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
    std::string key = numberText(value);
    key.insert(key.begin(), 'n');
    return locateRecord(*m_host, *d, column, key, next,
                        [value](sqlite3_stmt* stmt) { sqlite3_bind_double(stmt, 1, value); });
}

bool TCursor::locateText(const std::string& fieldName, const std::string& value, bool next)
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    d->moveFailure.clear();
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
        sqlite3_bind_text(stmt, 1, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
    });
}

bool TCursor::locate(const std::vector<std::string>& fieldNames, const std::vector<std::string>& values)
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    d->moveFailure.clear();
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
        d->resetAllBut(nullptr);
        // Prepared once for the same fields: preparing costs more than the lookup.
        const std::string sql = "SELECT " + d->selectList() + where + d->orderBy + " LIMIT 1";
        sqlite3_stmt* stmt = d->locatedFields.get();
        if (!stmt || sql != d->locatedFieldsSql) {
            stmt = d->prepare(sql, d->locatedFields);
            d->locatedFieldsSql = sql;
        }
        for (std::size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(stmt, int(i + 1), values[i].c_str(), int(values[i].size()), SQLITE_TRANSIENT);
        if (d->step(stmt))
            return true;
        return m_host->d().failed(ErrorCode::NoCurrentRecord, "No record of table \"" + d->table->name + "\" matches.");
    } catch (const Failure& failure) {
        d->moveFailure = failure.message();
        return m_host->d().failed(failure);
    }
}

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
    if (has("INT"))
        return true;
    if (has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB") || type.empty())
        return false;
    return true;
}

bool TCursor::copyToArray(DynArray<std::string>& dict) const
{
    if (!d || !d->onRecord())
        return m_host->d().failed(ErrorCode::NoCurrentRecord, noRecord(d.get()));
    if (d->onNarrow())
        return m_host->d().failed(ErrorCode::FieldNotFound,
                                  "A scan of chosen fields of table \"" + d->table->name + "\" cannot copy every field.");
    dict = DynArray<std::string>(KeyCompare::IgnoreCase);
    for (std::size_t i = 0; i < d->table->columns.size(); ++i)
        dict[d->table->columns[i]] = d->text(int(i));
    return true;
}

} // namespace host
