#include "SqliteStore.h"

#include "host/Text.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

namespace host {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
using Raw = StoreCursor::Raw;

// The value as text, without a copy where SQLite holds it as text: numbers are
// written into buffer. The view lasts until the value's statement moves or buffer
// changes. A statement's value is taken with one call into the statement, which
// takes the connection's mutex, and the rest is on the value; a cursor's connection
// is used from one thread only.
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

// A record as this store hands it out (StoreCursor::Raw): each value as SQLite holds
// it, so that a write compares and binds it as stored, of the same type: a tag
// ('i' a 64-bit integer, 'f' a double, 't' text, 'b' a blob), then its bytes.
std::optional<std::string> rawValue(sqlite3_value* value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER: {
        const sqlite3_int64 number = sqlite3_value_int64(value);
        std::string raw(1 + sizeof number, 'i');
        std::memcpy(raw.data() + 1, &number, sizeof number);
        return raw;
    }
    case SQLITE_FLOAT: {
        const double number = sqlite3_value_double(value);
        std::string raw(1 + sizeof number, 'f');
        std::memcpy(raw.data() + 1, &number, sizeof number);
        return raw;
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
        std::string raw(1, 'b');
        raw.append(bytes ? bytes : "", std::size_t(sqlite3_value_bytes(value)));
        return raw;
    }
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        std::string raw(1, 't');
        raw.append(text ? text : "", std::size_t(sqlite3_value_bytes(value)));
        return raw;
    }
    }
}

template<typename Number>
Number rawNumber(const std::string& raw)
{
    Number number {};
    if (raw.size() == 1 + sizeof number)
        std::memcpy(&number, raw.data() + 1, sizeof number);
    return number;
}

void bindRaw(sqlite3_stmt* stmt, int parameter, const std::optional<std::string>& raw)
{
    if (!raw || raw->empty()) {
        sqlite3_bind_null(stmt, parameter);
        return;
    }
    switch ((*raw)[0]) {
    case 'i':
        sqlite3_bind_int64(stmt, parameter, rawNumber<sqlite3_int64>(*raw));
        break;
    case 'f':
        sqlite3_bind_double(stmt, parameter, rawNumber<double>(*raw));
        break;
    case 'b':
        sqlite3_bind_blob(stmt, parameter, raw->data() + 1, int(raw->size() - 1), SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_text(stmt, parameter, raw->data() + 1, int(raw->size() - 1), SQLITE_TRANSIENT);
        break;
    }
}

// valueView() of a raw value.
std::string_view rawView(const std::optional<std::string>& raw, std::string& buffer)
{
    if (!raw || raw->empty())
        return {};
    switch ((*raw)[0]) {
    case 'i':
        buffer = std::to_string(rawNumber<sqlite3_int64>(*raw));
        return buffer;
    case 'f': {
        NumberBuffer digits;
        buffer.assign(numberText(rawNumber<double>(*raw), digits));
        return buffer;
    }
    default: {
        std::string_view view(raw->data() + 1, raw->size() - 1);
        while (!view.empty() && view.back() == ' ')
            view.remove_suffix(1);
        return view;
    }
    }
}

// SQLite's affinity rules: a declared type naming INT, REAL, FLOA, DOUB or none of
// CHAR, CLOB, TEXT, BLOB keeps numbers as numbers; an empty one keeps text as text.
bool numberAffinity(const std::string& declaredType)
{
    const std::string type = upper(declaredType);
    const auto has = [&type](const char* part) { return type.find(part) != std::string::npos; };
    if (has("INT"))
        return true;
    if (has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB") || type.empty())
        return false;
    return true;
}

// Binds a written field to a write statement: NULL for std::nullopt, a number field's
// text as the number it reads as (a whole number as an integer), other text as text.
void bindWritten(sqlite3_stmt* stmt, int parameter, bool numberField, const std::optional<std::string>& value)
{
    double number = 0;
    if (!value || trimmed(*value).empty())
        sqlite3_bind_null(stmt, parameter);
    else if (numberField && readNumber(*value, number) && number == std::floor(number) && std::fabs(number) < 9.0e15)
        sqlite3_bind_int64(stmt, parameter, static_cast<sqlite3_int64>(number));
    else if (numberField && readNumber(*value, number))
        sqlite3_bind_double(stmt, parameter, number);
    else
        sqlite3_bind_text(stmt, parameter, value->c_str(), int(value->size()), SQLITE_TRANSIENT);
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

// A record the cursor holds itself, no statement standing on it: as read when the
// event that read it ended (Database::releaseRows), or as TCursor handed it back
// after a write. The next move finds it again by its key and goes on from it.
struct Kept {
    Raw raw;              // by result column: the fields, then the rowid
    bool scan = false;    // read by a scan (not a lookup)
    bool narrow = false;  // ... of some fields only
};

class SqliteCursor final : public StoreCursor {
public:
    SqliteCursor(Database& database, std::shared_ptr<const TableInfo> info)
        : db(&database)
        , table(std::move(info))
        , generation(database.generation())
    {
    }

    // Reading.
    void setOrder(const IndexInfo* index) override;
    bool first(const std::vector<bool>* read) override;
    bool next() override;
    bool onRecord() const override { return current || kept; }
    bool onScan() const override { return current ? isScan(current) : kept && kept->scan; }
    std::string value(int column) const override
    {
        if (current)
            return valueText(sqlite3_column_value(current, column));
        return text(column, kept->raw[std::size_t(column)]);
    }
    std::string_view view(int column, std::string& buffer) const override
    {
        if (current)
            return valueView(current, column, buffer);
        return rawView(kept->raw[std::size_t(column)], buffer);
    }
    bool views(std::span<const int> columns, std::span<std::string_view> views, std::string* buffers, std::size_t fields,
               const std::vector<bool>* read) const override;
    bool isNumber(int column) const override;
    long long mark() const override;
    bool moveTo(long long mark) override;
    bool locate(const std::vector<int>& columns, const std::vector<std::string>& values) override;
    bool locate(int column, double value, bool next) override;
    bool locate(int column, const std::string& value, bool next) override;
    void release() override;

    // Writing.
    std::optional<Raw> raw() const override;
    std::string text(int, const std::optional<std::string>& raw) const override
    {
        std::string buffer;
        const std::string_view view = rawView(raw, buffer);
        return view.data() == buffer.data() ? std::move(buffer) : std::string(view);
    }
    long long markOf(const Raw& record) const override
    {
        const std::size_t rowid = table->columns.size();
        return hasRowid() && record.size() > rowid && record[rowid] ? rawNumber<sqlite3_int64>(*record[rowid]) : -1;
    }
    Raw insert(const std::vector<int>& columns, const std::vector<std::optional<std::string>>& values) override;
    Outcome update(const Raw& read, const std::vector<int>& columns, const std::vector<std::optional<std::string>>& values,
                   Raw& written) override;
    Outcome remove(const Raw& read) override;

    bool moved() const override { return movedInOrder; }
    void leave(const IndexInfo* index) override;
    bool scanReadsOrder() const override { return false; }
    bool find(const TableInfo& info, const Raw& record) override;
    bool nextAfter(const TableInfo& info, const Raw& record) override;
    std::shared_ptr<const TableInfo> follow() override;
    void edited() override
    {
        kept.reset();
        letGo();
        movedInOrder = true;
    }
    void refresh() override
    {
        // A connection that no longer sees the file (a write-ahead log read without
        // it) would show the record as it was, not as another program left it.
        if (db->outdated())
            db->reopen();
    }

private:
    static constexpr int kRowid = -2;

    bool hasRowid() const { return !table->withoutRowid; }
    bool isScan(sqlite3_stmt* stmt) const
    {
        return stmt == scan.get() || stmt == scanByRowid.get() || stmt == narrowScan.get() || stmt == narrowScanByRowid.get();
    }
    bool isNarrow(sqlite3_stmt* stmt) const { return stmt == narrowScan.get() || stmt == narrowScanByRowid.get(); }
    // The record stmt stands on (a columnList() row).
    Raw rawOf(sqlite3_stmt* stmt) const
    {
        Raw record;
        record.reserve(std::size_t(columnCount()));
        for (int column = 0; column < columnCount(); ++column)
            record.push_back(rawValue(sqlite3_column_value(stmt, column)));
        return record;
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
    std::vector<int> identity() const { return table->key.empty() ? std::vector<int> { kRowid } : table->key; }

    // Tells the record that a stands on from every other: its rowid, or its key.
    bool sameRecord(sqlite3_stmt* a, sqlite3_stmt* b) const
    {
        if (hasRowid())
            return sqlite3_column_int64(a, int(table->columns.size())) == sqlite3_column_int64(b, int(table->columns.size()));
        for (int column : table->key)
            if (valueText(sqlite3_column_value(a, column)) != valueText(sqlite3_column_value(b, column)))
                return false;
        return true;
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
        movedInOrder = true;
        if (rc == SQLITE_ROW) {
            current = stmt;
            return true;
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
    // Lets go of every statement's row, the cursor on no record.
    void letGo()
    {
        resetAllBut(nullptr);
        current = nullptr;
        running = nullptr;
    }

    bool indexTies();
    bool stepOnFrom(sqlite3_stmt* here);
    bool findAgain(const Raw& record);
    bool stepOnFromKept();
    template<typename Bind>
    bool locateRecord(int column, const std::string& valueKey, bool next, Bind&& bind);

    // Writing.
    sqlite3* writer();
    std::string readCondition(int first) const;
    void bindRead(sqlite3_stmt* stmt, const Raw& read, int first) const;
    bool stillThere(sqlite3* writer, const Raw& read);
    template<typename Work>
    auto written(Work&& work);

    Database* db;
    std::shared_ptr<const TableInfo> table;
    int generation;                   // the database's generation that the statements belong to
    const IndexInfo* index = nullptr; // nullptr: the key order
    std::vector<int> order;           // the columns of the current order; kRowid for the rowid
    std::string orderBy;              // ... as an ORDER BY clause
    mutable std::vector<signed char> numberFields; // by field: 1 holds numbers, 0 not, -1 not worked out yet

    StatementPtr scan;                // first(): every record in order
    StatementPtr scanByRowid;         // ... the index's order with ties by rowid, when nothing ties
    StatementPtr narrowScan;          // the same two, reading only the fields of narrowRead
    StatementPtr narrowScanByRowid;
    std::vector<bool> narrowRead;     // by field: read by the narrow scans
    StatementPtr tieCheck;            // finds two records that tie on the index
    StatementPtr dataVersion;         // tells whether the file changed since tieCheck ran
    std::int64_t checkedVersion = -1; // the file's data version when tieCheck ran
    bool ties = true;                 // ... and whether it found a tie
    std::vector<StatementPtr> from;   // next() after a located record, by the length of its WHERE
    sqlite3_stmt* running = nullptr;  // the statement next() steps: scan or one of from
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
    std::optional<Kept> kept;         // the current record without a statement on it
    StatementPtr refind;              // the kept record again, by its key (its rowid without one)
    StatementPtr afterKept;           // the first record after the kept one's place, once it is gone
    bool movedInOrder = false;        // false until the first move in the current order

    // On the write connection.
    StatementPtr insertStatement;
    std::string insertSql;
    std::vector<int> insertColumns;   // the fields insertStatement writes
    StatementPtr updateStatement;
    std::string updateSql;
    std::vector<int> updateColumns;
    StatementPtr deleteStatement;
    StatementPtr existsStatement;
    StatementPtr writtenStatement;    // an inserted record read back by its rowid or key
    int writeGeneration = -1;         // the write connection the statements belong to
};

void SqliteCursor::setOrder(const IndexInfo* newIndex)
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
    movedInOrder = false;
}

void SqliteCursor::leave(const IndexInfo*)
{
    // The prepared statements stay: only their rows go.
    kept.reset();
    letGo();
    movedInOrder = false;
    locatedColumn = -1;
}

std::shared_ptr<const TableInfo> SqliteCursor::follow()
{
    if (generation == db->generation())
        return nullptr;
    const std::string indexName = index ? index->name : std::string();
    std::shared_ptr<const TableInfo> now = db->table(table->name);
    // A record kept (as read, or as posted: a post of this desktop opens a
    // connection that reads without the log anew) holds no statement of the old
    // connection and stays while its fields are the same; the next move finds it
    // again in the file as it is now.
    std::optional<Kept> keep;
    std::vector<bool> keptRead;
    if (now->columns == table->columns && now->key == table->key && now->withoutRowid == table->withoutRowid) {
        keep = std::move(kept);
        keptRead = narrowRead;
    }
    table = now;
    generation = db->generation();
    numberFields.clear();
    marked.reset();
    dataVersion.reset();
    refind.reset();
    setOrder(indexName.empty() ? nullptr : table->index(indexName));
    if (keep) {
        kept = std::move(keep);
        narrowRead = std::move(keptRead);
        movedInOrder = true;
    }
    return now;
}

// Whether two records tie on the index's fields, in the file as the read under
// way sees it; checked again only when the file has changed.
bool SqliteCursor::indexTies()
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

bool SqliteCursor::first(const std::vector<bool>* read)
{
    // Every move but next() leaves a record held from an earlier event, also when it fails.
    kept.reset();
    resetAllBut(nullptr);
    const bool narrow = read != nullptr;
    if (narrow && *read != narrowRead) {
        narrowScan.reset();
        narrowScanByRowid.reset();
        narrowRead = *read;
    }
    const std::string selected = columnList(narrow ? &narrowRead : nullptr) + fromTable();
    if (index && hasRowid()) {
        // Records that tie on the index are ordered by their key, which SQLite does
        // with a sort of each run of ties: a copy of every record, even where
        // nothing ties. Where nothing ties the index alone gives the order.
        StatementPtr& slot = narrow ? narrowScanByRowid : scanByRowid;
        sqlite3_stmt* fast = slot.get();
        if (!fast) {
            std::string byIndex;
            for (int column : index->columns)
                if (column >= 0)
                    byIndex += (byIndex.empty() ? " ORDER BY " : ", ") + columnName(column);
            fast = prepare("SELECT " + selected + byIndex + (byIndex.empty() ? " ORDER BY rowid" : ", rowid"), slot);
        }
        // The first step starts the read; the check then sees the same file.
        const bool found = step(fast);
        if (!indexTies()) {
            running = fast;
            return found;
        }
        sqlite3_reset(fast);
        current = nullptr;
    }
    StatementPtr& slot = narrow ? narrowScan : scan;
    sqlite3_stmt* stmt = slot.get();
    if (!stmt)
        stmt = prepare("SELECT " + selected + orderBy, slot);
    running = stmt;
    return step(stmt);
}

bool SqliteCursor::next()
{
    if (!movedInOrder)
        return first(nullptr);
    if (kept)
        return stepOnFromKept();
    if (!current)
        return false; // past the last record
    if (current != running)
        return stepOnFrom(current);
    return step(running);
}

bool SqliteCursor::views(std::span<const int> columns, std::span<std::string_view> views, std::string* buffers,
                         std::size_t fields, const std::vector<bool>* read) const
{
    const std::size_t n = std::min(columns.size(), views.size());
    if (sqlite3_stmt* stmt = current) {
        // A record that a statement stands on: the fast path of a scan.
        for (std::size_t i = 0; i < n; ++i) {
            const int column = columns[i];
            if (column < 0 || std::size_t(column) >= fields || (read && !(*read)[std::size_t(column)]))
                return false;
            views[i] = valueView(stmt, column, buffers[column]);
        }
        return true;
    }
    if (!kept)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const int column = columns[i];
        if (column < 0 || std::size_t(column) >= fields || (read && !(*read)[std::size_t(column)]))
            return false;
        views[i] = rawView(kept->raw[std::size_t(column)], buffers[column]);
    }
    return true;
}

bool SqliteCursor::isNumber(int column) const
{
    // Asked for each value written: worked out once a field.
    if (numberFields.size() != table->columns.size())
        numberFields.assign(table->columns.size(), -1);
    signed char& known = numberFields[std::size_t(column)];
    if (known < 0)
        known = numberAffinity(table->types[std::size_t(column)]) ? 1 : 0;
    return known == 1;
}

long long SqliteCursor::mark() const
{
    if (!hasRowid())
        throw Failure(ErrorCode::DatabaseError, "Table \"" + table->name + "\" has no rowid to mark records by.");
    if (current)
        return sqlite3_column_int64(current, int(table->columns.size()));
    return kept ? markOf(kept->raw) : -1;
}

bool SqliteCursor::moveTo(long long mark)
{
    kept.reset();
    sqlite3_stmt* stmt = marked.get();
    if (!stmt)
        stmt = prepare("SELECT " + selectList() + " WHERE rowid = ?1", marked);
    resetAllBut(nullptr);
    sqlite3_bind_int64(stmt, 1, mark);
    locatedColumn = -1;
    return step(stmt);
}

void SqliteCursor::release()
{
    if (current) {
        try {
            kept = Kept { rawOf(current), isScan(current), isNarrow(current) };
        } catch (const std::bad_alloc&) {
            // Out of memory for the copy: the row stays held until the cursor moves.
            return;
        }
    }
    letGo();
}

std::optional<Raw> SqliteCursor::raw() const
{
    if (current)
        return isNarrow(current) ? std::nullopt : std::optional<Raw>(rawOf(current));
    if (kept && !kept->narrow)
        return kept->raw;
    return std::nullopt;
}

// Goes on in order from a record that a lookup found. The order's values up to
// the first blank one bound the search from below, so that SQLite starts there
// through the index instead of at the first record; the records up to the found
// one (those that tie with it on those values) are passed over.
bool SqliteCursor::stepOnFrom(sqlite3_stmt* here)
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
bool SqliteCursor::findAgain(const Raw& record)
{
    sqlite3_stmt* again = refind.get();
    if (!again) {
        std::string where;
        int n = 0;
        for (int column : identity())
            where += (where.empty() ? " WHERE " : " AND ") + columnName(column) + " IS ?" + std::to_string(++n);
        again = prepare("SELECT " + selectList() + where, refind);
    }
    resetAllBut(nullptr);
    int n = 0;
    for (int column : identity())
        bindRaw(again, ++n, record[std::size_t(resultColumn(column))]);
    return step(again);
}

// Goes on in order from the kept record: found again (findAgain), where it stands
// now, as a located record is; when it is gone, from the place in the order where
// it stood. The kept record stays when the file cannot be read.
bool SqliteCursor::stepOnFromKept()
{
    Kept was = std::move(*kept);
    kept.reset();
    try {
        if (findAgain(was.raw))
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
            bindRaw(after, int(i + 1), was.raw[std::size_t(resultColumn(order[i]))]);
        running = after;
        return step(after);
    } catch (const Failure&) {
        letGo();
        kept = std::move(was);
        throw;
    }
}

bool SqliteCursor::find(const TableInfo&, const Raw& record)
{
    kept.reset();
    return findAgain(record);
}

bool SqliteCursor::nextAfter(const TableInfo&, const Raw& record)
{
    letGo();
    kept = Kept { record, false, false };
    return stepOnFromKept();
}

// Finds the first record matching value (next == false), or the one after the
// match that the last lookup of the same field and value found.
template<typename Bind>
bool SqliteCursor::locateRecord(int column, const std::string& valueKey, bool next, Bind&& bind)
{
    kept.reset();
    // The same field again reuses the prepared statements.
    if (locatedColumn != column) {
        located.reset();
        locatedAlone.reset();
        locatedFirst.reset();
        locatedColumn = column;
    }
    const std::string key = std::to_string(column) + ":" + valueKey;
    const bool continues = next && current && locatedValue == key && (current == located.get() || current == locatedAlone.get());
    // From the first of several (locatedFirst), the walk goes on below, past it.
    if (continues && current == located.get()) {
        // Still on the ordered matches: the next one is a step away.
        ++locatedOffset;
        return step(located.get());
    }
    if (continues) {
        // The only match was the one found.
        letGo();
        return false;
    }
    // After another move the walk starts again and passes over as many matches
    // as it had found.
    const int skip = next && locatedValue == key ? locatedOffset + 1 : 0;
    resetAllBut(nullptr);
    locatedOffset = skip;
    locatedValue = key;
    const auto where = [&] { return " WHERE " + quoteIdentifier(table->columns[std::size_t(column)]) + " = ?1"; };

    sqlite3_stmt* alone = nullptr;
    if (skip == 0) {
        // When one record alone holds the value, the first match in index order is
        // simply that record. Counting the matches beside it spares SQLite the
        // sort that the ordered query needs, which is most of a lookup's work;
        // only a value that several records share goes on to the ordered query.
        alone = locatedAlone.get();
        if (!alone)
            alone = prepare("SELECT " + columnList() + ", (SELECT count(*)" + fromTable() + where() + ")" + fromTable() + where()
                                + " LIMIT 1",
                            locatedAlone);
        bind(alone);
        if (!step(alone))
            return false;
        if (sqlite3_column_int64(alone, columnCount()) == 1)
            return true;
        if (hasRowid()) {
            // Several match: only their order's fields are sorted, to pick the
            // first, which is then read whole. The walk on (locateNext) sorts them
            // whole, once.
            sqlite3_stmt* firstMatch = locatedFirst.get();
            if (!firstMatch)
                firstMatch = prepare("SELECT " + selectList() + " WHERE rowid = (SELECT rowid" + fromTable() + where() + orderBy
                                         + " LIMIT 1)",
                                     locatedFirst);
            bind(firstMatch);
            // Started while alone still stands on its row, so it needs no lock of its own.
            const bool found = step(firstMatch);
            sqlite3_reset(alone);
            return found;
        }
    }

    sqlite3_stmt* stmt = located.get();
    if (!stmt)
        stmt = prepare("SELECT " + selectList() + where() + orderBy, located);
    bind(stmt);
    // Started while alone still stands on its row, so it needs no lock of its own.
    bool found = step(stmt);
    if (alone)
        sqlite3_reset(alone);
    for (int i = 0; found && i < skip; ++i)
        found = step(stmt);
    return found;
}

bool SqliteCursor::locate(int column, double value, bool next)
{
    std::string key = numberText(value);
    key.insert(key.begin(), 'n');
    return locateRecord(column, key, next, [value](sqlite3_stmt* stmt) { sqlite3_bind_double(stmt, 1, value); });
}

bool SqliteCursor::locate(int column, const std::string& value, bool next)
{
    return locateRecord(column, "t" + value, next, [&value](sqlite3_stmt* stmt) {
        sqlite3_bind_text(stmt, 1, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
    });
}

bool SqliteCursor::locate(const std::vector<int>& columns, const std::vector<std::string>& values)
{
    std::string where;
    for (std::size_t i = 0; i < columns.size(); ++i)
        where += (where.empty() ? " WHERE " : " AND ") + quoteIdentifier(table->columns[std::size_t(columns[i])]) + " = ?"
            + std::to_string(i + 1);
    kept.reset();
    // A later locate of one field starts afresh rather than continuing this lookup.
    locatedColumn = -1;
    resetAllBut(nullptr);
    // Prepared once for the same fields: preparing costs more than the lookup.
    const std::string sql = "SELECT " + selectList() + where + orderBy + " LIMIT 1";
    sqlite3_stmt* stmt = locatedFields.get();
    if (!stmt || sql != locatedFieldsSql) {
        stmt = prepare(sql, locatedFields);
        locatedFieldsSql = sql;
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        sqlite3_bind_text(stmt, int(i + 1), values[i].c_str(), int(values[i].size()), SQLITE_TRANSIENT);
    return step(stmt);
}

// Writing

sqlite3* SqliteCursor::writer()
{
    sqlite3* connection = db->writeHandle();
    // Statements prepared on a write connection that has since been opened anew are
    // dropped, to be prepared again on the current one.
    if (writeGeneration != db->writeGeneration()) {
        insertStatement.reset();
        updateStatement.reset();
        deleteStatement.reset();
        existsStatement.reset();
        writtenStatement.reset();
        writeGeneration = db->writeGeneration();
    }
    return connection;
}

// The WHERE that finds the record as read: its rowid, and every field as stored
// then (IS: blanks match blanks), bound from parameter first on.
std::string SqliteCursor::readCondition(int first) const
{
    std::string where;
    int n = first;
    if (hasRowid())
        where = " WHERE rowid = ?" + std::to_string(n++);
    for (const std::string& column : table->columns)
        where += (where.empty() ? " WHERE " : " AND ") + quoteIdentifier(column) + " IS ?" + std::to_string(n++);
    return where;
}

void SqliteCursor::bindRead(sqlite3_stmt* stmt, const Raw& read, int first) const
{
    int n = first;
    const std::size_t fields = table->columns.size();
    if (hasRowid())
        bindRaw(stmt, n++, read[fields]);
    for (std::size_t column = 0; column < fields; ++column)
        bindRaw(stmt, n++, read[column]);
}

// Whether the record read is still in the table (by its rowid or key), changed.
bool SqliteCursor::stillThere(sqlite3* connection, const Raw& read)
{
    std::string where;
    int n = 0;
    for (int column : identity())
        where += (where.empty() ? " WHERE " : " AND ") + columnName(column) + " IS ?" + std::to_string(++n);
    sqlite3_stmt* stmt = prepareWrite(connection, "SELECT 1" + fromTable() + where, existsStatement, nullptr, table->name);
    sqlite3_reset(stmt);
    n = 0;
    for (int column : identity())
        bindRaw(stmt, ++n, read[std::size_t(resultColumn(column))]);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_reset(stmt);
    return found;
}

// Runs a write in the application's transaction, or in one of its own outside one.
template<typename Work>
auto SqliteCursor::written(Work&& work)
{
    const bool own = !db->inTransaction();
    if (own)
        db->beginTransaction();
    try {
        auto result = work();
        if (own)
            db->commitTransaction();
        return result;
    } catch (const Failure&) {
        if (own)
            db->rollbackTransaction();
        throw;
    }
}

Raw SqliteCursor::insert(const std::vector<int>& columns, const std::vector<std::optional<std::string>>& values)
{
    sqlite3* connection = writer();
    // An inserted record is read back on the same connection, right after the
    // insert and in its transaction: the record as stored, what AFTER INSERT
    // triggers did included (RETURNING gives the values from before them, and the
    // next change of the record would be refused as a lost update). A table with
    // rowids finds it by sqlite3_last_insert_rowid, at less than half of what an
    // INSERT with RETURNING costs SQLite; one without rowids by its key, which the
    // insert returns as stored (defaults and types applied).
    const bool byKey = !hasRowid();
    sqlite3_stmt* stmt = insertStatement && columns == insertColumns ? insertStatement.get() : nullptr;
    if (!stmt) {
        // The same fields as the last insert: its statement, without making its text.
        std::string names, marks;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            names += (i ? ", " : "") + quoteIdentifier(table->columns[std::size_t(columns[i])]);
            marks += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        std::string keys;
        for (int column : table->key)
            keys += (keys.empty() ? "" : ", ") + quoteIdentifier(table->columns[std::size_t(column)]);
        const std::string sql = "INSERT INTO " + quoteIdentifier(table->name)
            + (columns.empty() ? std::string(" DEFAULT VALUES") : " (" + names + ") VALUES (" + marks + ")")
            + (byKey ? " RETURNING " + keys : std::string());
        stmt = prepareWrite(connection, sql, insertStatement, &insertSql, table->name);
        insertColumns = columns;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (std::size_t i = 0; i < columns.size(); ++i)
        bindWritten(stmt, int(i + 1), isNumber(columns[i]), values[i]);
    return written([&] {
        const int rc = sqlite3_step(stmt);
        if (byKey ? rc == SQLITE_DONE : rc == SQLITE_DONE && sqlite3_changes(connection) == 0) {
            // An insert that wrote nothing (a trigger of the table left it out):
            // there is no record read to compare with.
            sqlite3_reset(stmt);
            throw Failure(ErrorCode::RecordRefused, "Table \"" + table->name + "\" refused the record: nothing was written.");
        }
        if (rc != (byKey ? SQLITE_ROW : SQLITE_DONE)) {
            const Failure failure = writeFailure(connection, table->name);
            sqlite3_reset(stmt);
            throw failure;
        }
        sqlite3_stmt* read = writtenStatement.get();
        if (!read) {
            std::string condition;
            int n = 0;
            for (int column : identity())
                condition += (condition.empty() ? " WHERE " : " AND ") + columnName(column) + " IS ?" + std::to_string(++n);
            read = prepareWrite(connection, "SELECT " + selectList() + condition, writtenStatement, nullptr, table->name);
        }
        sqlite3_reset(read);
        if (byKey) {
            // The insert and its triggers are done by the first step; the row it
            // returns is the key as stored.
            for (int i = 0; i < int(table->key.size()); ++i)
                sqlite3_bind_value(read, i + 1, sqlite3_column_value(stmt, i));
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                const Failure failure = writeFailure(connection, table->name);
                sqlite3_reset(stmt);
                throw failure;
            }
        } else {
            sqlite3_bind_int64(read, 1, sqlite3_last_insert_rowid(connection));
        }
        sqlite3_reset(stmt);
        const int found = sqlite3_step(read);
        if (found != SQLITE_ROW) {
            const Failure failure = found == SQLITE_DONE ? recordChanged(table->name, true, "the changes were not saved")
                                                         : writeFailure(connection, table->name);
            sqlite3_reset(read);
            throw failure;
        }
        Raw record = rawOf(read);
        sqlite3_reset(read);
        return record;
    });
}

StoreCursor::Outcome SqliteCursor::update(const Raw& read, const std::vector<int>& columns,
                                          const std::vector<std::optional<std::string>>& values, Raw& result)
{
    sqlite3* connection = writer();
    sqlite3_stmt* stmt = updateStatement && columns == updateColumns ? updateStatement.get() : nullptr;
    if (!stmt) {
        std::string names;
        for (std::size_t i = 0; i < columns.size(); ++i)
            names += (i ? ", " : "") + quoteIdentifier(table->columns[std::size_t(columns[i])]) + " = ?" + std::to_string(i + 1);
        const std::string sql = "UPDATE " + quoteIdentifier(table->name) + " SET " + names + readCondition(int(columns.size()) + 1)
            + " RETURNING " + columnList();
        stmt = prepareWrite(connection, sql, updateStatement, &updateSql, table->name);
        updateColumns = columns;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (std::size_t i = 0; i < columns.size(); ++i)
        bindWritten(stmt, int(i + 1), isNumber(columns[i]), values[i]);
    bindRead(stmt, read, int(columns.size()) + 1);
    return written([&] {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            sqlite3_reset(stmt);
            return stillThere(connection, read) ? Outcome::Changed : Outcome::Gone;
        }
        if (rc != SQLITE_ROW) {
            const Failure failure = writeFailure(connection, table->name);
            sqlite3_reset(stmt);
            throw failure;
        }
        result = rawOf(stmt);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            const Failure failure = writeFailure(connection, table->name);
            sqlite3_reset(stmt);
            throw failure;
        }
        sqlite3_reset(stmt);
        return Outcome::Written;
    });
}

StoreCursor::Outcome SqliteCursor::remove(const Raw& read)
{
    sqlite3* connection = writer();
    sqlite3_stmt* stmt = prepareWrite(connection, "DELETE FROM " + quoteIdentifier(table->name) + readCondition(1), deleteStatement,
                                      nullptr, table->name);
    sqlite3_reset(stmt);
    bindRead(stmt, read, 1);
    return written([&] {
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) {
            const Failure failure = writeFailure(connection, table->name);
            sqlite3_reset(stmt);
            throw failure;
        }
        sqlite3_reset(stmt);
        if (sqlite3_changes(connection) == 0)
            return stillThere(connection, read) ? Outcome::Changed : Outcome::Gone;
        return Outcome::Written;
    });
}

[[noreturn]] void serverOnly(const std::string& what)
{
    throw Failure(ErrorCode::DatabaseError, what + " needs tables on a server: this application's tables are in tables.db.");
}

} // namespace

SqliteStore::SqliteStore(Database& database)
    : m_database(database)
{
}

std::string SqliteStore::describe() const { return m_database.path().toStdString(); }

void SqliteStore::probe() { m_database.handle(); }

std::shared_ptr<const TableInfo> SqliteStore::table(const std::string& name) { return m_database.table(name); }

std::unique_ptr<StoreCursor> SqliteStore::cursor(std::shared_ptr<const TableInfo> table)
{
    auto cursor = std::make_unique<SqliteCursor>(m_database, std::move(table));
    cursor->setOrder(nullptr);
    return cursor;
}

void SqliteStore::readRows(const TableInfo& table, const std::vector<int>& columns, const std::function<void(int)>& rows,
                           const std::function<void(int row, int column, std::string_view text)>& cell)
{
    std::string sql;
    for (int column : columns)
        sql += (sql.empty() ? "SELECT " : ", ") + quoteIdentifier(table.columns[std::size_t(column)]);
    if (sql.empty())
        sql = "SELECT 1";
    sql += " FROM " + quoteIdentifier(table.name);
    std::string order;
    for (int column : table.key)
        order += (order.empty() ? " ORDER BY " : ", ") + quoteIdentifier(table.columns[std::size_t(column)]);
    // A table without a key lists its records in the order they are stored.
    sql += order.empty() ? " ORDER BY rowid" : order;
    // Counted first, so that a caller can size what it fills once. The count stays
    // open while the rows are read, so both see the same state of the file.
    const std::string countSql = "SELECT count(*) FROM " + quoteIdentifier(table.name);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_database.handle(), countSql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        m_database.sqlFailure("Reading table \"" + table.name + "\" failed");
    const StatementPtr count(stmt);
    if (sqlite3_prepare_v2(m_database.handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        m_database.sqlFailure("Reading table \"" + table.name + "\" failed");
    const StatementPtr select(stmt);
    const int total = sqlite3_step(count.get()) == SQLITE_ROW ? sqlite3_column_int(count.get(), 0) : 0;
    rows(total);
    NumberBuffer digits;
    for (int row = 0; row < total && sqlite3_step(select.get()) == SQLITE_ROW; ++row) {
        for (int column = 0; column < int(columns.size()); ++column) {
            // One call into the statement (it takes the connection's mutex), the rest on
            // the value; the text SQLite holds, whose length it knows, as it stands.
            sqlite3_value* value = sqlite3_column_value(select.get(), column);
            switch (sqlite3_value_type(value)) {
            case SQLITE_NULL:
                cell(row, column, {});
                break;
            case SQLITE_FLOAT:
                cell(row, column, numberText(sqlite3_value_double(value), digits));
                break;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
                cell(row, column, text ? std::string_view(text, std::size_t(sqlite3_value_bytes(value))) : std::string_view());
                break;
            }
            }
        }
    }
}

bool SqliteStore::subscribe(std::function<void(const std::string&)>) { return false; }

void SqliteStore::begin() { m_database.execWrite("BEGIN IMMEDIATE"); }

void SqliteStore::commit()
{
    // A statement left on a row keeps the file's read lock, which the commit would
    // wait for in vain.
    m_database.releaseRows();
    m_database.execWrite("COMMIT");
}

void SqliteStore::rollback()
{
    if (sqlite3* writer = m_database.openedWriteHandle())
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteStore::writeTransaction(const std::string& statements, const std::string& what)
{
    sqlite3* writer = m_database.writeHandle();
    if (sqlite3_exec(writer, ("BEGIN IMMEDIATE;" + statements + ";COMMIT").c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string reason = sqlite3_errmsg(writer);
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        throw Failure(ErrorCode::DatabaseError, what + ": " + reason);
    }
}

bool SqliteStore::installChangeNotices(const std::string&)
{
    // Nothing to install: the table watcher sees every change of the file itself.
    return false;
}

TableStore::Rows SqliteStore::query(const std::string&, const std::vector<std::string>&, const std::string& what)
{
    serverOnly(what);
}

void SqliteStore::setLogin(const std::string&, const std::string&) { serverOnly("Signing in as a server login"); }

std::string SqliteStore::encryptPassword(const std::string&, const std::string&) { serverOnly("A server password"); }

} // namespace host
