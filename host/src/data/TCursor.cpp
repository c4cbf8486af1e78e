#include "host/TCursor.h"

#include "Database.h"
#include "HostPrivate.h"
#include "TableStore.h"
#include "Users.h"
#include "host/Host.h"
#include "host/Text.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace host {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
struct ValueDeleter {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};
using ValuePtr = std::unique_ptr<sqlite3_value, ValueDeleter>;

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

// A record the cursor holds itself, no statement standing on it: as read when the
// event that read it ended (Database::releaseRows) or when its edit began, or as
// posted.
struct HeldRecord {
    std::vector<ValuePtr> stored;      // SQLite: by result column, the fields then the rowid
    StoreCursor::Raw raw;           // the server: each field as sent, then the place
    std::vector<std::string> texts;    // the server: value() of each field
    RecordMark mark = -1;
    bool narrow = false;               // SQLite: read by a scan of some fields
    bool exists = false;               // false: no record (an insert begun off any record)
};

struct RecordEdit {
    bool inserting = false;
    HeldRecord read;                   // the record as read; for an insert, the one stood on before
    std::vector<std::string> values;   // the record as edited
    std::vector<bool> changed;
};

class CursorPrivate final : public Database::RowHolder, public Database::TransactionListener {
public:
    CursorPrivate() = default;
    CursorPrivate(const CursorPrivate&) = delete;
    CursorPrivate& operator=(const CursorPrivate&) = delete;
    ~CursorPrivate()
    {
        if (!db)
            return;
        if (holding)
            db->forgetRow(*this);
        db->unlisten(this);
    }

    std::optional<RecordEdit> edit;        // an edit open on the current record
    std::optional<RecordEdit> beforePost;  // in a transaction: the edit its post wrote, back if it rolls back
    StatementPtr insertStatement;          // on the write connection
    std::string insertSql;
    StatementPtr updateStatement;
    std::string updateSql;
    std::vector<int> insertColumns;        // the fields insertStatement writes
    std::vector<int> updateColumns;
    StatementPtr deleteStatement;
    StatementPtr existsStatement;
    StatementPtr writtenStatement;         // an inserted record read back by its rowid
    int writeGeneration = -1;              // the write connection the statements belong to
    // Statements prepared on a write connection that has since been opened anew are
    // dropped, to be prepared again on the current one.
    void forgetStaleWrites()
    {
        if (writeGeneration == db->writeGeneration())
            return;
        insertStatement.reset();
        updateStatement.reset();
        deleteStatement.reset();
        existsStatement.reset();
        writtenStatement.reset();
        writeGeneration = db->writeGeneration();
    }
    mutable std::vector<signed char> numberFields; // by field: 1 holds numbers, 0 not, -1 not worked out yet

    void transactionEnded(bool committed) override
    {
        if (!committed && beforePost) {
            kept.reset();
            edit = std::move(beforePost);
        }
        beforePost.reset();
        db->unlisten(this);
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
    // A record without a statement standing on it: on SQLite, between events
    // (Database::releaseRows), the current record's values as they were read, until
    // the next move finds its place again; on both stores the record as this cursor
    // posted it. The next move goes on from it in order.
    std::optional<HeldRecord> kept;
    StatementPtr refind;              // the kept record again, by its key (its rowid without one)
    StatementPtr afterKept;           // the first record after the kept one's place, once it is gone
    bool holding = false;             // registered with the database as standing on a row
    bool moved = false;               // false until the first move in the current order
    mutable std::vector<std::string> buffers; // valueView()'s text of numbers, a buffer a field
    std::unique_ptr<StoreCursor> server; // the table is on a server: it reads instead
    bool serverNarrow = false;        // ... its scan reads only the fields of narrowRead
    int generation = 0;               // the database's generation that the statements belong to

    bool hasRowid() const { return server || !table->withoutRowid; }
    bool onRecord() const { return edit || kept || (server ? server->onRecord() : current != nullptr); }
    bool onNarrow() const
    {
        if (edit)
            return false;
        if (kept)
            return kept->narrow;
        if (server)
            return serverNarrow && server->onScan();
        return current && (current == narrowScan.get() || current == narrowScanByRowid.get());
    }
    // The current record's result column (on a record of the SQLite store, not edited).
    sqlite3_value* column(int resultColumn) const
    {
        return current ? sqlite3_column_value(current, resultColumn) : kept->stored[std::size_t(resultColumn)].get();
    }
    std::string text(int field) const
    {
        if (edit)
            return edit->values[std::size_t(field)];
        if (server)
            return kept ? kept->texts[std::size_t(field)] : server->value(field);
        return valueText(column(field));
    }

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
        if (current) {
            std::optional<HeldRecord> record = hold(current);
            // Out of memory for the copy: the row stays held until the cursor moves.
            if (!record)
                return;
            record->narrow = onNarrow();
            kept = std::move(record);
        }
        resetAllBut(nullptr);
        current = nullptr;
        running = nullptr;
    }
    // The record stmt stands on (a columnList() row), held; nullopt without memory
    // for the copy.
    std::optional<HeldRecord> hold(sqlite3_stmt* stmt) const
    {
        HeldRecord record;
        record.stored.reserve(std::size_t(columnCount()));
        for (int column = 0; column < columnCount(); ++column) {
            record.stored.emplace_back(sqlite3_value_dup(sqlite3_column_value(stmt, column)));
            if (!record.stored.back())
                return std::nullopt;
        }
        record.mark = hasRowid() ? sqlite3_column_int64(stmt, int(table->columns.size())) : -1;
        record.exists = true;
        return record;
    }
    // After the file was replaced or opened anew (Database::reopen), the table as the
    // new file has it, on the same index: before its first record, or on the record
    // kept, which the next move finds again.
    void follow()
    {
        if (server || generation == db->generation())
            return;
        const std::string indexName = index ? index->name : std::string();
        std::shared_ptr<const TableInfo> now = db->table(table->name);
        // A record kept (as read, or as posted: a post of this desktop opens a
        // connection that reads without the log anew) holds no statement of the old
        // connection and stays while its fields are the same; the next move finds it
        // again in the file as it is now.
        std::optional<HeldRecord> keep;
        std::vector<bool> keptRead; // the fields that a kept record of a narrow scan has
        if (now->columns == table->columns && now->key == table->key && now->withoutRowid == table->withoutRowid) {
            keep = std::move(kept);
            keptRead = narrowRead;
        }
        table = std::move(now);
        generation = db->generation();
        numberFields.clear();
        marked.reset();
        dataVersion.reset();
        refind.reset();
        setOrder(indexName.empty() ? nullptr : table->index(indexName));
        if (keep) {
            kept = std::move(keep);
            narrowRead = std::move(keptRead);
            moved = true;
        }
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
        kept.reset();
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
        kept.reset();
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

    // Stands on the record as the table holds it now, found by its key (its rowid in
    // a table without one); false, on no record, when another program deleted it (or
    // changed its key).
    bool findAgain(const HeldRecord& record)
    {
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
            sqlite3_bind_value(again, ++n, record.stored[std::size_t(resultColumn(column))].get());
        return step(again);
    }

    // Goes on in order from the kept record: found again (findAgain), where it stands
    // now, as a located record is; when it is gone, from the place in the order where
    // it stood. The kept record stays when the file cannot be read.
    bool stepOnFromKept()
    {
        HeldRecord was = std::move(*kept);
        kept.reset();
        try {
            if (findAgain(was))
                return stepOnFrom(refind.get());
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
                sqlite3_bind_value(after, int(i + 1), was.stored[std::size_t(resultColumn(order[i]))].get());
            running = after;
            return step(after);
        } catch (const Failure&) {
            resetAllBut(nullptr);
            current = nullptr;
            kept = std::move(was);
            throw;
        }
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
    if (!mayMove("attached to another cursor"))
        return false;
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
    if (!mayMove("switch its index"))
        return false;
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
    if (d && d->edit) {
        const std::string name = d->table->name;
        d.reset();
        return m_host->d().failed(ErrorCode::RecordNotPosted, "Closing the cursor on table \"" + name
                                      + "\" dropped a record whose changes were not posted.");
    }
    d.reset();
    return true;
}

std::string TCursor::tableName() const { return d ? d->table->name : std::string(); }

bool TCursor::scanFirst(const std::vector<int>* fieldNos)
{
    if (!d)
        m_host->fail(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    if (!mayMove("move"))
        m_host->fail(m_host->errorCode(), m_host->errorMessage());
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
    if (d && d->edit)
        m_host->fail(ErrorCode::RecordNotPosted, "The record of table \"" + d->table->name
                         + "\" has changes that were not posted: post them (postRecord) or drop them (cancelEdit) before moving.");
    if (d && d->server) {
        // From the record posted: the server's own copy of it, then on in order.
        if (d->kept && !reread())
            return false;
        try {
            return d->landed(d->server->next());
        } catch (const Failure& failure) {
            m_host->fail(failure.code(), failure.message());
        }
    }
    if (!d || !d->moved)
        return scanFirst();
    try {
        if (d->kept)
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
    // A record being edited stays: only its post or cancel ends the edit.
    if (!d || d->edit)
        return;
    d->kept.reset();
    if (d->server) {
        d->server->setOrder(d->index);
        d->serverNarrow = false;
        return;
    }
    // The prepared statements stay: only their rows go.
    d->resetAllBut(nullptr);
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
    if (d->edit)
        return d->edit->values[std::size_t(fieldNo)];
    if (d->server && d->kept)
        return d->kept->texts[std::size_t(fieldNo)];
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
    if (d->edit || (d->server && d->kept)) {
        // A record the cursor holds as text: its edit, or the server's record as posted.
        const std::vector<std::string>& texts = d->edit ? d->edit->values : d->kept->texts;
        for (std::size_t i = 0; i < std::min(fieldNos.size(), views.size()); ++i) {
            if (fieldNos[i] < 0 || std::size_t(fieldNos[i]) >= fields)
                checkRead(fieldNos[i]);
            views[i] = texts[std::size_t(fieldNos[i])];
        }
        return;
    }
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
        views[i] = server ? server->view(fieldNo, buffers[fieldNo]) : host::valueView(d->column(fieldNo), buffers[fieldNo]);
    }
}

RecordMark TCursor::mark() const
{
    if (!d || !d->onRecord())
        m_host->fail(ErrorCode::NoCurrentRecord, "The cursor stands on no record.");
    if (d->edit && d->edit->inserting)
        m_host->fail(ErrorCode::NoCurrentRecord, "The new record of table \"" + d->table->name + "\" has no mark until it is posted.");
    if (d->edit || d->kept) {
        const HeldRecord& held = d->edit ? d->edit->read : *d->kept;
        if (held.mark < 0)
            m_host->fail(ErrorCode::DatabaseError, "Table \"" + d->table->name + "\" has no rowid to mark records by.");
        return held.mark;
    }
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
    if (!mayMove("move"))
        return false;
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

int TCursor::locateColumn(const std::string& fieldName)
{
    if (!d) {
        m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
        return -1;
    }
    if (!mayMove("move"))
        return -1;
    d->moveFailure.clear();
    try {
        d->follow();
    } catch (const Failure& failure) {
        m_host->d().failed(failure);
        return -1;
    }
    const int column = d->table->column(fieldName);
    if (column < 0)
        m_host->d().failed(ErrorCode::FieldNotFound, "Table \"" + d->table->name + "\" has no field \"" + fieldName + "\".");
    return column;
}

bool TCursor::locateNumber(const std::string& fieldName, double value, bool next)
{
    const int column = locateColumn(fieldName);
    if (column < 0)
        return false;
    if (d->server)
        return locateOnServer(*m_host, *d, [&] { return d->server->locate(column, value, next); });
    std::string key = numberText(value);
    key.insert(key.begin(), 'n');
    return locateRecord(*m_host, *d, column, key, next,
                        [value](sqlite3_stmt* stmt) { sqlite3_bind_double(stmt, 1, value); });
}

bool TCursor::locateText(const std::string& fieldName, const std::string& value, bool next)
{
    const int column = locateColumn(fieldName);
    if (column < 0)
        return false;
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
    if (!mayMove("move"))
        return false;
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
    // Asked for each value written: worked out once a field.
    if (d->numberFields.size() != d->table->columns.size())
        d->numberFields.assign(d->table->columns.size(), -1);
    signed char& known = d->numberFields[std::size_t(fieldNo)];
    if (known < 0)
        known = numberAffinity(d->table->types[std::size_t(fieldNo)]) ? 1 : 0;
    return known == 1;
}

bool TCursor::numberAffinity(const std::string& declaredType)
{
    // SQLite's affinity rules: a declared type naming INT, REAL, FLOA, DOUB or none of
    // CHAR, CLOB, TEXT, BLOB keeps numbers as numbers; an empty one keeps text as text.
    const std::string type = upper(declaredType);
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


// Editing

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Text that reads as a number, as a number field takes it; false for anything else.
bool readNumber(std::string_view text, double& number)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(number);
}

// A number as the text the server takes for any number type: a whole number without
// a point, so that an integer field takes "12.0" as 12.
std::string numberParameter(double number)
{
    if (number == std::floor(number) && std::fabs(number) < 9.0e15)
        return std::to_string(static_cast<long long>(number));
    return numberText(number);
}


// The record stmt stands on (a columnList() row), held; raises a Failure without
// the memory for it.
HeldRecord holdStatement(const CursorPrivate& d, sqlite3_stmt* stmt)
{
    std::optional<HeldRecord> record = d.hold(stmt);
    if (!record)
        throw Failure(ErrorCode::DatabaseError, "Out of memory for a record of table \"" + d.table->name + "\".");
    return std::move(*record);
}

// value() of each field of a record held.
std::vector<std::string> heldTexts(const CursorPrivate& d, const HeldRecord& record)
{
    if (d.server)
        return record.texts;
    std::vector<std::string> texts;
    for (std::size_t column = 0; column < d.table->columns.size(); ++column)
        texts.push_back(valueText(record.stored[column].get()));
    return texts;
}

HeldRecord holdServer(const CursorPrivate& d, StoreCursor::Raw raw)
{
    HeldRecord record;
    for (std::size_t column = 0; column < d.table->columns.size(); ++column)
        record.texts.push_back(d.server->text(int(column), raw[column]));
    record.mark = d.server->markOf(raw);
    record.raw = std::move(raw);
    record.exists = true;
    return record;
}

} // namespace

namespace {

Failure changedFailure(const std::string& table, bool gone, const char* refused)
{
    if (gone)
        return Failure(ErrorCode::RecordChanged, "The record of table \"" + table
                           + "\" was deleted by another user or program after this cursor read it: " + refused + ".");
    return Failure(ErrorCode::RecordChanged, "The record of table \"" + table
                       + "\" was changed by another user or program after this cursor read it: " + refused
                       + ", and the other change is kept. Drop the changes (Undo) to see the record as it is now.");
}

} // namespace

bool TCursor::mayMove(const char* what)
{
    if (!d)
        return true;
    if (d->edit)
        return m_host->d().failed(ErrorCode::RecordNotPosted,
                                  "The record of table \"" + d->table->name + "\" has changes that were not posted: post them"
                                      " (postRecord) or drop them (cancelEdit) before the cursor can " + what + ".");
    d->kept.reset();
    return true;
}

bool TCursor::mayWrite()
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    // The menu table belongs to the designer and the import commands, which write it
    // whole in one transaction; a desktop writing single rows of it would leave a
    // menu half changed for every other desktop.
    if (equalsIgnoreCase(d->table->name, "MENU"))
        return m_host->d().failed(ErrorCode::TableReadOnly, "The menu table \"" + d->table->name
                                      + "\" is not written by the desktop, its forms or scripts: change it with menudesk import.");
    // The users and their password hashes belong to the user commands: a script
    // that could write them could give itself any codes or any user's password.
    if (equalsIgnoreCase(d->table->name, kUsersTable))
        return m_host->d().failed(ErrorCode::TableReadOnly, "The users table \"" + d->table->name
                                      + "\" is not written by the desktop, its forms or scripts: change it with menudesk user.");
    return true;
}

bool TCursor::isEdited() const { return d && d->edit; }
bool TCursor::isNewRecord() const { return d && d->edit && d->edit->inserting; }

namespace {

// The record the cursor stands on, held, and the statements let go of: a statement
// left on a row would keep the file's read lock through the edit, which holds off
// every writer, this cursor's post included.
HeldRecord takeCurrent(CursorPrivate& d)
{
    HeldRecord record;
    if (d.kept) {
        record = std::move(*d.kept);
        d.kept.reset();
    } else if (d.server) {
        if (std::optional<StoreCursor::Raw> raw = d.server->raw())
            record = holdServer(d, std::move(*raw));
    } else if (d.current) {
        record = holdStatement(d, d.current);
    }
    if (!d.server) {
        d.resetAllBut(nullptr);
        d.current = nullptr;
        d.running = nullptr;
        d.moved = true;
    }
    return record;
}

} // namespace

bool TCursor::insertRecord()
{
    if (!mayWrite())
        return false;
    if (d->edit)
        return m_host->d().failed(ErrorCode::RecordNotPosted, "The record of table \"" + d->table->name
                                      + "\" has changes that were not posted: post or drop them before a new record.");
    RecordEdit edit;
    edit.inserting = true;
    try {
        d->follow();
        if (!d->onNarrow())
            edit.read = takeCurrent(*d);
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    edit.values.assign(d->table->columns.size(), std::string());
    edit.changed.assign(d->table->columns.size(), false);
    d->edit = std::move(edit);
    return true;
}

bool TCursor::beginEdit()
{
    if (!d->onRecord())
        return m_host->d().failed(ErrorCode::NoCurrentRecord, "The cursor on table \"" + d->table->name
                                      + "\" stands on no record to change: move to one, or begin a new one (insertRecord).");
    if (d->onNarrow())
        return m_host->d().failed(ErrorCode::FieldNotFound,
                                  "A scan of chosen fields of table \"" + d->table->name + "\" cannot change its records.");
    RecordEdit edit;
    try {
        edit.read = takeCurrent(*d);
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    if (!edit.read.exists)
        return m_host->d().failed(ErrorCode::NoCurrentRecord, "The cursor on table \"" + d->table->name + "\" stands on no record to change.");
    edit.values = heldTexts(*d, edit.read);
    edit.changed.assign(d->table->columns.size(), false);
    d->edit = std::move(edit);
    return true;
}

bool TCursor::setValue(const std::string& fieldName, const std::string& value)
{
    if (!mayWrite())
        return false;
    const int column = d->table->column(fieldName);
    if (column < 0)
        return m_host->d().failed(ErrorCode::FieldNotFound,
                                  "Table \"" + d->table->name + "\" has no field \"" + fieldName + "\".");
    double number = 0;
    if (isNumberField(column) && !trimmed(value).empty() && !readNumber(value, number))
        return m_host->d().failed(ErrorCode::ConversionFailed, "Field \"" + d->table->columns[std::size_t(column)]
                                      + "\" of table \"" + d->table->name + "\" holds numbers: \"" + value + "\" is not a number.");
    if (!d->edit && !beginEdit())
        return false;
    d->edit->values[std::size_t(column)] = value;
    d->edit->changed[std::size_t(column)] = true;
    return true;
}

namespace {

// Binds an edited field's text to a write statement: blank as NULL, a number field's
// text as the number it reads as.
void bindEdited(sqlite3_stmt* stmt, int parameter, bool numberField, const std::string& text)
{
    double number = 0;
    if (trimmed(text).empty())
        sqlite3_bind_null(stmt, parameter);
    else if (numberField && readNumber(text, number) && number == std::floor(number) && std::fabs(number) < 9.0e15)
        sqlite3_bind_int64(stmt, parameter, static_cast<sqlite3_int64>(number));
    else if (numberField && readNumber(text, number))
        sqlite3_bind_double(stmt, parameter, number);
    else
        sqlite3_bind_text(stmt, parameter, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
}

// What a refused write statement of the write connection says, as a Failure.
Failure writeFailure(sqlite3* writer, const std::string& table)
{
    const int rc = sqlite3_errcode(writer);
    const std::string reason = sqlite3_errmsg(writer);
    switch (rc) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
        return Failure(ErrorCode::RecordRefused, "Table \"" + table + "\" refused the record: " + reason + ".");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Failure(ErrorCode::DatabaseLocked, "Table \"" + table + "\" is locked by another program, which held it longer than "
                           + std::to_string(Database::WriteBusyTimeoutMs) + " ms: the record was not written. Try again.");
    default:
        return Failure(ErrorCode::DatabaseError, "Writing table \"" + table + "\" failed: " + reason + ".");
    }
}

sqlite3_stmt* prepareWrite(sqlite3* writer, const std::string& sql, StatementPtr& slot, std::string* slotSql, const std::string& table)
{
    if (slot && (!slotSql || *slotSql == sql))
        return slot.get();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(writer, sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        throw writeFailure(writer, table);
    slot.reset(stmt);
    if (slotSql)
        *slotSql = sql;
    return stmt;
}

// The key fields, as an INSERT returns them for the record's read back.
std::string keyList(const CursorPrivate& d)
{
    std::string list;
    for (int column : d.table->key)
        list += (list.empty() ? "" : ", ") + quoteIdentifier(d.table->columns[std::size_t(column)]);
    return list;
}

// The WHERE that finds a record just inserted: its rowid, or in a table without
// rowids its key (keyList()'s fields, in that order).
std::string writtenCondition(const CursorPrivate& d)
{
    if (d.hasRowid())
        return " WHERE rowid = ?1";
    std::string where;
    int n = 0;
    for (int column : d.table->key)
        where += (where.empty() ? " WHERE " : " AND ") + quoteIdentifier(d.table->columns[std::size_t(column)]) + " IS ?"
            + std::to_string(++n);
    return where;
}

// The WHERE that finds the record as read: its rowid, and every field as stored
// then (IS: blanks match blanks), bound from parameter first on.
std::string readCondition(const CursorPrivate& d, int first)
{
    std::string where;
    int n = first;
    if (d.hasRowid())
        where = " WHERE rowid = ?" + std::to_string(n++);
    for (const std::string& column : d.table->columns)
        where += (where.empty() ? " WHERE " : " AND ") + quoteIdentifier(column) + " IS ?" + std::to_string(n++);
    return where;
}

void bindRead(sqlite3_stmt* stmt, const CursorPrivate& d, const HeldRecord& read, int first)
{
    int n = first;
    const std::size_t fields = d.table->columns.size();
    if (d.hasRowid())
        sqlite3_bind_value(stmt, n++, read.stored[fields].get());
    for (std::size_t column = 0; column < fields; ++column)
        sqlite3_bind_value(stmt, n++, read.stored[column].get());
}

// Whether the record read is still in the table (by its rowid or key), changed.
bool stillThere(CursorPrivate& d, sqlite3* writer, const HeldRecord& read)
{
    std::string where;
    std::vector<int> columns;
    if (d.hasRowid()) {
        where = " WHERE rowid = ?1";
    } else {
        for (int column : d.table->key) {
            columns.push_back(column);
            where += (where.empty() ? " WHERE " : " AND ") + quoteIdentifier(d.table->columns[std::size_t(column)]) + " IS ?"
                + std::to_string(columns.size());
        }
    }
    sqlite3_stmt* stmt = prepareWrite(writer, "SELECT 1" + d.fromTable() + where, d.existsStatement, nullptr, d.table->name);
    sqlite3_reset(stmt);
    if (d.hasRowid())
        sqlite3_bind_value(stmt, 1, read.stored[d.table->columns.size()].get());
    for (std::size_t i = 0; i < columns.size(); ++i)
        sqlite3_bind_value(stmt, int(i + 1), read.stored[std::size_t(columns[i])].get());
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_reset(stmt);
    return found;
}

} // namespace

bool TCursor::postRecord()
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    if (!d->edit)
        return true;
    if (!mayWrite())
        return false;
    RecordEdit& edit = *d->edit;
    std::vector<int> columns;
    for (std::size_t column = 0; column < edit.changed.size(); ++column)
        if (edit.changed[column])
            columns.push_back(int(column));
    if (!edit.inserting && columns.empty()) {
        // Nothing to write: the cursor stands on the record as it read it.
        d->kept = std::move(edit.read);
        d->edit.reset();
        return true;
    }
    Database& db = *d->db;
    const bool own = !db.inTransaction();
    HeldRecord written;
    try {
        d->follow();
        if (d->server) {
            std::vector<std::optional<std::string>> values;
            for (int column : columns) {
                const std::string& text = edit.values[std::size_t(column)];
                double number = 0;
                if (trimmed(text).empty())
                    values.emplace_back();
                else if (isNumberField(column) && readNumber(text, number))
                    values.emplace_back(numberParameter(number));
                else
                    values.emplace_back(text);
            }
            if (edit.inserting) {
                written = holdServer(*d, d->server->insert(columns, values));
            } else {
                StoreCursor::Raw raw;
                const auto outcome = d->server->update(edit.read.raw, columns, values, raw);
                if (outcome != StoreCursor::Outcome::Written)
                    throw changedFailure(d->table->name, outcome == StoreCursor::Outcome::Gone, "the changes were not saved");
                written = holdServer(*d, std::move(raw));
            }
        } else {
            sqlite3* writer = db.writeHandle();
            d->forgetStaleWrites();
            // An inserted record is read back on the same connection, right after the
            // insert and in its transaction: the record as stored, what AFTER INSERT
            // triggers did included (RETURNING gives the values from before them, and
            // the next change of the record would be refused as a lost update). A
            // table with rowids finds it by sqlite3_last_insert_rowid, at less than
            // half of what an INSERT with RETURNING costs SQLite; one without rowids
            // by its key, which the insert returns as stored (defaults and types
            // applied).
            const bool readBack = edit.inserting;
            const bool byKey = readBack && !d->hasRowid();
            std::string names, sql;
            sqlite3_stmt* stmt = nullptr;
            // The same fields as the last write: its statement, without making its text.
            if (edit.inserting && d->insertStatement && columns == d->insertColumns)
                stmt = d->insertStatement.get();
            else if (!edit.inserting && d->updateStatement && columns == d->updateColumns)
                stmt = d->updateStatement.get();
            for (std::size_t i = 0; !stmt && i < columns.size(); ++i)
                names += (i ? ", " : "") + quoteIdentifier(d->table->columns[std::size_t(columns[i])])
                    + (edit.inserting ? std::string() : " = ?" + std::to_string(i + 1));
            if (stmt) {
            } else if (edit.inserting) {
                std::string marks;
                for (std::size_t i = 0; i < columns.size(); ++i)
                    marks += (i ? ", ?" : "?") + std::to_string(i + 1);
                sql = "INSERT INTO " + quoteIdentifier(d->table->name)
                    + (columns.empty() ? std::string(" DEFAULT VALUES") : " (" + names + ") VALUES (" + marks + ")")
                    + (byKey ? " RETURNING " + keyList(*d) : std::string());
                stmt = prepareWrite(writer, sql, d->insertStatement, &d->insertSql, d->table->name);
                d->insertColumns = columns;
            } else {
                sql = "UPDATE " + quoteIdentifier(d->table->name) + " SET " + names + readCondition(*d, int(columns.size()) + 1)
                    + " RETURNING " + d->columnList();
                stmt = prepareWrite(writer, sql, d->updateStatement, &d->updateSql, d->table->name);
                d->updateColumns = columns;
            }
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            for (std::size_t i = 0; i < columns.size(); ++i)
                bindEdited(stmt, int(i + 1), isNumberField(columns[i]), edit.values[std::size_t(columns[i])]);
            if (!edit.inserting)
                bindRead(stmt, *d, edit.read, int(columns.size()) + 1);
            if (own)
                db.beginTransaction();
            try {
                const int rc = sqlite3_step(stmt);
                if (readBack && (byKey ? rc == SQLITE_ROW : rc == SQLITE_DONE && sqlite3_changes(writer) > 0)) {
                    sqlite3_stmt* read = prepareWrite(writer, "SELECT " + d->selectList() + writtenCondition(*d), d->writtenStatement,
                                                      nullptr, d->table->name);
                    sqlite3_reset(read);
                    if (byKey) {
                        // The insert and its triggers are done by the first step;
                        // the row it returns is the key as stored.
                        for (int i = 0; i < int(d->table->key.size()); ++i)
                            sqlite3_bind_value(read, i + 1, sqlite3_column_value(stmt, i));
                        if (sqlite3_step(stmt) != SQLITE_DONE) {
                            const Failure failure = writeFailure(writer, d->table->name);
                            sqlite3_reset(stmt);
                            throw failure;
                        }
                    } else {
                        sqlite3_bind_int64(read, 1, sqlite3_last_insert_rowid(writer));
                    }
                    sqlite3_reset(stmt);
                    const int found = sqlite3_step(read);
                    if (found == SQLITE_ROW) {
                        std::optional<HeldRecord> held = d->hold(read);
                        sqlite3_reset(read);
                        if (!held)
                            throw Failure(ErrorCode::DatabaseError, "Out of memory for a record of table \"" + d->table->name + "\".");
                        written = std::move(*held);
                    } else {
                        const Failure failure = found == SQLITE_DONE ? changedFailure(d->table->name, true, "the changes were not saved")
                                                                     : writeFailure(writer, d->table->name);
                        sqlite3_reset(read);
                        throw failure;
                    }
                } else if (edit.inserting && rc == SQLITE_DONE) {
                    // An insert that wrote nothing (a trigger of the table left it
                    // out): there is no record read to compare with.
                    sqlite3_reset(stmt);
                    throw Failure(ErrorCode::RecordRefused, "Table \"" + d->table->name
                                      + "\" refused the record: nothing was written.");
                } else if (rc == SQLITE_ROW) {
                    written = holdStatement(*d, stmt);
                    if (sqlite3_step(stmt) != SQLITE_DONE)
                        throw writeFailure(writer, d->table->name);
                } else if (rc == SQLITE_DONE) {
                    sqlite3_reset(stmt);
                    throw changedFailure(d->table->name, !stillThere(*d, writer, edit.read), "the changes were not saved");
                } else {
                    const Failure failure = writeFailure(writer, d->table->name);
                    sqlite3_reset(stmt);
                    throw failure;
                }
                sqlite3_reset(stmt);
                if (own)
                    db.commitTransaction();
            } catch (const Failure&) {
                if (own)
                    db.rollbackTransaction();
                throw;
            }
        }
    } catch (const Failure& failure) {
        // A transaction with a refused write in it can only roll back: nothing of it
        // is left half written.
        if (!own)
            db.doom();
        return m_host->d().failed(failure);
    }
    if (!own) {
        if (!d->beforePost)
            d->beforePost = std::move(*d->edit);
        db.listen(d.get());
    }
    d->edit.reset();
    d->kept = std::move(written);
    d->moved = true;
    return true;
}

bool TCursor::deleteRecord()
{
    if (!mayWrite())
        return false;
    if (d->edit && d->edit->inserting)
        return cancelEdit();
    if (!d->edit && !d->onRecord())
        return m_host->d().failed(ErrorCode::NoCurrentRecord, "The cursor on table \"" + d->table->name + "\" stands on no record to delete.");
    if (!d->edit && d->onNarrow())
        return m_host->d().failed(ErrorCode::FieldNotFound,
                                  "A scan of chosen fields of table \"" + d->table->name + "\" cannot delete its records.");
    if (!d->edit && !beginEdit())
        return false;
    const HeldRecord& read = d->edit->read;
    Database& db = *d->db;
    const bool own = !db.inTransaction();
    try {
        d->follow();
        if (d->server) {
            const auto outcome = d->server->remove(read.raw);
            if (outcome != StoreCursor::Outcome::Written)
                throw changedFailure(d->table->name, outcome == StoreCursor::Outcome::Gone, "it was not deleted");
        } else {
            sqlite3* writer = db.writeHandle();
            d->forgetStaleWrites();
            sqlite3_stmt* stmt = prepareWrite(writer, "DELETE FROM " + quoteIdentifier(d->table->name) + readCondition(*d, 1),
                                              d->deleteStatement, nullptr, d->table->name);
            sqlite3_reset(stmt);
            bindRead(stmt, *d, read, 1);
            if (own)
                db.beginTransaction();
            try {
                const int rc = sqlite3_step(stmt);
                if (rc != SQLITE_DONE) {
                    const Failure failure = writeFailure(writer, d->table->name);
                    sqlite3_reset(stmt);
                    throw failure;
                }
                sqlite3_reset(stmt);
                if (sqlite3_changes(writer) == 0)
                    throw changedFailure(d->table->name, !stillThere(*d, writer, read), "it was not deleted");
                if (own)
                    db.commitTransaction();
            } catch (const Failure&) {
                if (own)
                    db.rollbackTransaction();
                throw;
            }
        }
    } catch (const Failure& failure) {
        if (!own)
            db.doom();
        return m_host->d().failed(failure);
    }
    d->edit.reset();
    d->kept.reset();
    return true;
}

bool TCursor::cancelEdit()
{
    if (!d || !d->edit)
        return true;
    HeldRecord read = std::move(d->edit->read);
    d->edit.reset();
    // A connection that no longer sees the file (a write-ahead log read without it)
    // would show the record as it was, not as another program left it.
    if (!d->server && d->db->outdated())
        d->db->reopen();
    if (read.exists) {
        // The record as the table holds it now, which another program may have changed.
        d->kept = std::move(read);
        reread();
    }
    return true;
}

bool TCursor::reread()
{
    HeldRecord record = std::move(*d->kept);
    d->kept.reset();
    if (!record.exists)
        return false;
    try {
        d->follow();
        if (!d->server) {
            if (d->findAgain(record))
                return true;
        } else if (!d->table->key.empty()) {
            std::vector<std::string> values;
            for (int column : d->table->key)
                values.push_back(record.raw[std::size_t(column)].value_or(std::string()));
            if (d->landed(d->server->locate(d->table->key, values)))
                return true;
        } else {
            return moveTo(record.mark);
        }
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    return m_host->d().failed(ErrorCode::NoCurrentRecord, "The record of table \"" + d->table->name + "\" is gone.");
}

bool transaction(Host& host, const std::function<bool()>& work)
{
    Database& db = host.d().database();
    try {
        db.beginTransaction();
    } catch (const Failure& failure) {
        return host.d().failed(failure);
    }
    // The failure from before is set aside, so that one raised inside tells why the
    // work answered false; it is back when the transaction commits.
    const ErrorCode earlierCode = host.errorCode();
    const std::string earlierMessage = host.errorMessage();
    host.d().failed(ErrorCode::None, {});
    bool done = false;
    try {
        done = work();
    } catch (...) {
        db.rollbackTransaction();
        throw;
    }
    if (!done || db.doomed()) {
        if (host.errorCode() == ErrorCode::None)
            host.d().failed(ErrorCode::RecordRefused, "The transaction was rolled back: nothing of it was written.");
        const ErrorCode code = host.errorCode();
        const std::string message = host.errorMessage();
        db.rollbackTransaction();
        return host.d().failed(code, message);
    }
    try {
        db.commitTransaction();
    } catch (const Failure& failure) {
        return host.d().failed(failure);
    }
    host.d().failed(earlierCode, earlierMessage);
    return true;
}

} // namespace host
