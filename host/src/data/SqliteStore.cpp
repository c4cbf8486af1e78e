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
        : m_db(&database)
        , m_table(std::move(info))
        , m_generation(database.generation())
    {
    }

    // Reading.
    void setOrder(const IndexInfo* index) override;
    bool first(const std::vector<bool>* read) override;
    bool next() override;
    bool onRecord() const override { return m_current || m_kept; }
    bool onScan() const override { return m_current ? isScan(m_current) : m_kept && m_kept->scan; }
    std::string value(int column) const override
    {
        if (m_current)
            return valueText(sqlite3_column_value(m_current, column));
        return text(column, m_kept->raw[std::size_t(column)]);
    }
    std::string_view view(int column, std::string& buffer) const override
    {
        if (m_current)
            return valueView(m_current, column, buffer);
        return rawView(m_kept->raw[std::size_t(column)], buffer);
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
        const std::size_t rowid = m_table->columns.size();
        return hasRowid() && record.size() > rowid && record[rowid] ? rawNumber<sqlite3_int64>(*record[rowid]) : -1;
    }
    Raw insert(const std::vector<int>& columns, const std::vector<std::optional<std::string>>& values) override;
    Outcome update(const Raw& read, const std::vector<int>& columns, const std::vector<std::optional<std::string>>& values,
                   Raw& written) override;
    Outcome remove(const Raw& read) override;

    bool moved() const override { return m_movedInOrder; }
    void leave(const IndexInfo* index) override;
    bool scanReadsOrder() const override { return false; }
    bool find(const TableInfo& info, const Raw& record) override;
    bool nextAfter(const TableInfo& info, const Raw& record) override;
    std::shared_ptr<const TableInfo> follow() override;
    void edited() override
    {
        m_kept.reset();
        letGo();
        m_movedInOrder = true;
    }
    void refresh() override
    {
        // A connection that no longer sees the file (a write-ahead log read without
        // it) would show the record as it was, not as another program left it.
        if (m_db->outdated())
            m_db->reopen();
    }

private:
    static constexpr int kRowid = -2;

    bool hasRowid() const { return !m_table->withoutRowid; }
    bool isScan(sqlite3_stmt* stmt) const
    {
        return stmt == m_scan.get() || stmt == m_scanByRowid.get() || stmt == m_narrowScan.get() || stmt == m_narrowScanByRowid.get();
    }
    bool isNarrow(sqlite3_stmt* stmt) const { return stmt == m_narrowScan.get() || stmt == m_narrowScanByRowid.get(); }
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
        for (std::size_t i = 0; i < m_table->columns.size(); ++i)
            list += (i ? ", " : "") + (read && !(*read)[i] ? std::string("NULL") : quoteIdentifier(m_table->columns[i]));
        // Read after the fields: what tells records apart in a table without a key,
        // and what moveTo() finds a record by.
        if (hasRowid())
            list += ", rowid";
        return list;
    }
    // How many result columns columnList() makes.
    int columnCount() const { return int(m_table->columns.size()) + (hasRowid() ? 1 : 0); }
    int resultColumn(int orderColumn) const { return orderColumn == kRowid ? int(m_table->columns.size()) : orderColumn; }
    std::string columnName(int orderColumn) const
    {
        return orderColumn == kRowid ? std::string("rowid") : quoteIdentifier(m_table->columns[std::size_t(orderColumn)]);
    }
    std::string fromTable() const { return " FROM " + quoteIdentifier(m_table->name); }
    std::string selectList() const { return columnList() + fromTable(); }
    std::vector<int> identity() const { return m_table->key.empty() ? std::vector<int> { kRowid } : m_table->key; }

    // Tells the record that a stands on from every other: its rowid, or its key.
    bool sameRecord(sqlite3_stmt* a, sqlite3_stmt* b) const
    {
        if (hasRowid())
            return sqlite3_column_int64(a, int(m_table->columns.size())) == sqlite3_column_int64(b, int(m_table->columns.size()));
        for (int column : m_table->key)
            if (valueText(sqlite3_column_value(a, column)) != valueText(sqlite3_column_value(b, column)))
                return false;
        return true;
    }

    sqlite3_stmt* prepare(const std::string& sql, StatementPtr& slot)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db->handle(), sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
            m_db->sqlFailure("Reading table \"" + m_table->name + "\" failed");
        slot.reset(stmt);
        return stmt;
    }

    bool step(sqlite3_stmt* stmt)
    {
        m_kept.reset();
        const int rc = sqlite3_step(stmt);
        m_movedInOrder = true;
        if (rc == SQLITE_ROW) {
            m_current = stmt;
            return true;
        }
        m_current = nullptr;
        if (rc != SQLITE_DONE)
            m_db->sqlFailure("Reading table \"" + m_table->name + "\" failed");
        return false;
    }

    // Leaves every statement but keep: a statement left standing on a row keeps the
    // file's read lock.
    void resetAllBut(sqlite3_stmt* keep)
    {
        for (sqlite3_stmt* stmt : { m_scan.get(), m_scanByRowid.get(), m_narrowScan.get(), m_narrowScanByRowid.get(), m_located.get(),
                                    m_locatedAlone.get(), m_locatedFirst.get(), m_locatedFields.get(), m_marked.get(),
                                    m_refind.get(), m_afterKept.get() })
            if (stmt && stmt != keep)
                sqlite3_reset(stmt);
        for (const StatementPtr& stmt : m_from)
            if (stmt.get() != keep)
                sqlite3_reset(stmt.get());
    }
    // Lets go of every statement's row, the cursor on no record.
    void letGo()
    {
        resetAllBut(nullptr);
        m_current = nullptr;
        m_running = nullptr;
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

    Database* m_db;
    std::shared_ptr<const TableInfo> m_table;
    int m_generation;                   // the database's generation that the statements belong to
    const IndexInfo* m_index = nullptr; // nullptr: the key order
    std::vector<int> m_order;           // the columns of the current order; kRowid for the rowid
    std::string m_orderBy;              // ... as an ORDER BY clause
    mutable std::vector<signed char> m_numberFields; // by field: 1 holds numbers, 0 not, -1 not worked out yet

    StatementPtr m_scan;                // first(): every record in order
    StatementPtr m_scanByRowid;         // ... the index's order with ties by rowid, when nothing ties
    StatementPtr m_narrowScan;          // the same two, reading only the fields of m_narrowRead
    StatementPtr m_narrowScanByRowid;
    std::vector<bool> m_narrowRead;     // by field: read by the narrow scans
    StatementPtr m_tieCheck;            // finds two records that tie on the index
    StatementPtr m_dataVersion;         // tells whether the file changed since m_tieCheck ran
    std::int64_t m_checkedVersion = -1; // the file's data version when m_tieCheck ran
    bool m_ties = true;                 // ... and whether it found a tie
    std::vector<StatementPtr> m_from;   // next() after a located record, by the length of its WHERE
    sqlite3_stmt* m_running = nullptr;  // the statement next() steps: m_scan or one of m_from
    StatementPtr m_located;             // locate(): the matches in order
    StatementPtr m_locatedAlone;        // locate(): the first match found and how many there are
    StatementPtr m_locatedFirst;        // locate(): the first match in order, of several
    StatementPtr m_locatedFields;       // locate() on several fields
    std::string m_locatedFieldsSql;     // ... as prepared
    StatementPtr m_marked;              // moveTo(): one record by its rowid
    int m_locatedColumn = -1;           // the field that both look up
    std::string m_locatedValue;         // ... the value it looked for, as bound
    int m_locatedOffset = 0;            // ... and how many matches it passed over
    sqlite3_stmt* m_current = nullptr;  // the statement standing on the current record
    std::optional<Kept> m_kept;         // the current record without a statement on it
    StatementPtr m_refind;              // the kept record again, by its key (its rowid without one)
    StatementPtr m_afterKept;           // the first record after the kept one's place, once it is gone
    bool m_movedInOrder = false;        // false until the first move in the current order

    // On the write connection.
    StatementPtr m_insertStatement;
    std::string m_insertSql;
    std::vector<int> m_insertColumns;   // the fields m_insertStatement writes
    StatementPtr m_updateStatement;
    std::string m_updateSql;
    std::vector<int> m_updateColumns;
    StatementPtr m_deleteStatement;
    StatementPtr m_existsStatement;
    StatementPtr m_writtenStatement;    // an inserted record read back by its rowid or key
    int m_writeGeneration = -1;         // the write connection the statements belong to
};

void SqliteCursor::setOrder(const IndexInfo* newIndex)
{
    m_index = newIndex;
    m_order.clear();
    // An index column on an expression has no field to order by here.
    for (int column : m_index ? m_index->columns : std::vector<int>())
        if (column >= 0)
            m_order.push_back(column);
    m_order.insert(m_order.end(), m_table->key.begin(), m_table->key.end());
    if (m_table->key.empty())
        m_order.push_back(kRowid);
    m_orderBy.clear();
    for (int column : m_order)
        m_orderBy += (m_orderBy.empty() ? " ORDER BY " : ", ") + columnName(column);
    m_scan.reset();
    m_scanByRowid.reset();
    m_narrowScan.reset();
    m_narrowScanByRowid.reset();
    m_narrowRead.clear();
    m_tieCheck.reset();
    m_checkedVersion = -1;
    m_from.clear();
    m_running = nullptr;
    m_located.reset();
    m_locatedAlone.reset();
    m_locatedFirst.reset();
    m_locatedFields.reset();
    m_locatedColumn = -1;
    m_current = nullptr;
    m_kept.reset();
    m_afterKept.reset();
    m_movedInOrder = false;
}

void SqliteCursor::leave(const IndexInfo*)
{
    // The prepared statements stay: only their rows go.
    m_kept.reset();
    letGo();
    m_movedInOrder = false;
    m_locatedColumn = -1;
}

std::shared_ptr<const TableInfo> SqliteCursor::follow()
{
    if (m_generation == m_db->generation())
        return nullptr;
    const std::string indexName = m_index ? m_index->name : std::string();
    std::shared_ptr<const TableInfo> now = m_db->table(m_table->name);
    // A record kept (as read, or as posted: a post of this desktop opens a
    // connection that reads without the log anew) holds no statement of the old
    // connection and stays while its fields are the same; the next move finds it
    // again in the file as it is now.
    std::optional<Kept> keep;
    std::vector<bool> keptRead;
    if (now->columns == m_table->columns && now->key == m_table->key && now->withoutRowid == m_table->withoutRowid) {
        keep = std::move(m_kept);
        keptRead = m_narrowRead;
    }
    m_table = now;
    m_generation = m_db->generation();
    m_numberFields.clear();
    m_marked.reset();
    m_dataVersion.reset();
    m_refind.reset();
    setOrder(indexName.empty() ? nullptr : m_table->index(indexName));
    if (keep) {
        m_kept = std::move(keep);
        m_narrowRead = std::move(keptRead);
        m_movedInOrder = true;
    }
    return now;
}

// Whether two records tie on the index's fields, in the file as the read under
// way sees it; checked again only when the file has changed.
bool SqliteCursor::indexTies()
{
    sqlite3_stmt* version = m_dataVersion.get();
    if (!version)
        version = prepare("PRAGMA data_version", m_dataVersion);
    sqlite3_reset(version);
    const std::int64_t now = sqlite3_step(version) == SQLITE_ROW ? sqlite3_column_int64(version, 0) : -1;
    sqlite3_reset(version);
    if (now != m_checkedVersion || now < 0) {
        sqlite3_stmt* check = m_tieCheck.get();
        if (!check) {
            std::string names;
            for (int column : m_index->columns)
                if (column >= 0)
                    names += (names.empty() ? "" : ", ") + columnName(column);
            if (names.empty())
                return true; // nothing of the index to order by here: the key decides
            check = prepare("SELECT 1" + fromTable() + " GROUP BY " + names + " HAVING count(*) > 1 LIMIT 1", m_tieCheck);
        }
        sqlite3_reset(check);
        const int rc = sqlite3_step(check);
        sqlite3_reset(check);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            m_db->sqlFailure("Reading table \"" + m_table->name + "\" failed");
        m_ties = rc == SQLITE_ROW;
        m_checkedVersion = now;
    }
    return m_ties;
}

bool SqliteCursor::first(const std::vector<bool>* read)
{
    // Every move but next() leaves a record held from an earlier event, also when it fails.
    m_kept.reset();
    resetAllBut(nullptr);
    const bool narrow = read != nullptr;
    if (narrow && *read != m_narrowRead) {
        m_narrowScan.reset();
        m_narrowScanByRowid.reset();
        m_narrowRead = *read;
    }
    const std::string selected = columnList(narrow ? &m_narrowRead : nullptr) + fromTable();
    if (m_index && hasRowid()) {
        // Records that tie on the index are ordered by their key, which SQLite does
        // with a sort of each run of ties: a copy of every record, even where
        // nothing ties. Where nothing ties the index alone gives the order.
        StatementPtr& slot = narrow ? m_narrowScanByRowid : m_scanByRowid;
        sqlite3_stmt* fast = slot.get();
        if (!fast) {
            std::string byIndex;
            for (int column : m_index->columns)
                if (column >= 0)
                    byIndex += (byIndex.empty() ? " ORDER BY " : ", ") + columnName(column);
            fast = prepare("SELECT " + selected + byIndex + (byIndex.empty() ? " ORDER BY rowid" : ", rowid"), slot);
        }
        // The first step starts the read; the check then sees the same file.
        const bool found = step(fast);
        if (!indexTies()) {
            m_running = fast;
            return found;
        }
        sqlite3_reset(fast);
        m_current = nullptr;
    }
    StatementPtr& slot = narrow ? m_narrowScan : m_scan;
    sqlite3_stmt* stmt = slot.get();
    if (!stmt)
        stmt = prepare("SELECT " + selected + m_orderBy, slot);
    m_running = stmt;
    return step(stmt);
}

bool SqliteCursor::next()
{
    if (!m_movedInOrder)
        return first(nullptr);
    if (m_kept)
        return stepOnFromKept();
    if (!m_current)
        return false; // past the last record
    if (m_current != m_running)
        return stepOnFrom(m_current);
    return step(m_running);
}

bool SqliteCursor::views(std::span<const int> columns, std::span<std::string_view> views, std::string* buffers,
                         std::size_t fields, const std::vector<bool>* read) const
{
    const std::size_t n = std::min(columns.size(), views.size());
    if (sqlite3_stmt* stmt = m_current) {
        // A record that a statement stands on: the fast path of a scan.
        for (std::size_t i = 0; i < n; ++i) {
            const int column = columns[i];
            if (column < 0 || std::size_t(column) >= fields || (read && !(*read)[std::size_t(column)]))
                return false;
            views[i] = valueView(stmt, column, buffers[column]);
        }
        return true;
    }
    if (!m_kept)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const int column = columns[i];
        if (column < 0 || std::size_t(column) >= fields || (read && !(*read)[std::size_t(column)]))
            return false;
        views[i] = rawView(m_kept->raw[std::size_t(column)], buffers[column]);
    }
    return true;
}

bool SqliteCursor::isNumber(int column) const
{
    // Asked for each value written: worked out once a field.
    if (m_numberFields.size() != m_table->columns.size())
        m_numberFields.assign(m_table->columns.size(), -1);
    signed char& known = m_numberFields[std::size_t(column)];
    if (known < 0)
        known = numberAffinity(m_table->types[std::size_t(column)]) ? 1 : 0;
    return known == 1;
}

long long SqliteCursor::mark() const
{
    if (!hasRowid())
        throw Failure(ErrorCode::DatabaseError, "Table \"" + m_table->name + "\" has no rowid to mark records by.");
    if (m_current)
        return sqlite3_column_int64(m_current, int(m_table->columns.size()));
    return m_kept ? markOf(m_kept->raw) : -1;
}

bool SqliteCursor::moveTo(long long mark)
{
    m_kept.reset();
    sqlite3_stmt* stmt = m_marked.get();
    if (!stmt)
        stmt = prepare("SELECT " + selectList() + " WHERE rowid = ?1", m_marked);
    resetAllBut(nullptr);
    sqlite3_bind_int64(stmt, 1, mark);
    m_locatedColumn = -1;
    return step(stmt);
}

void SqliteCursor::release()
{
    if (m_current) {
        try {
            m_kept = Kept { rawOf(m_current), isScan(m_current), isNarrow(m_current) };
        } catch (const std::bad_alloc&) {
            // Out of memory for the copy: the row stays held until the cursor moves.
            return;
        }
    }
    letGo();
}

std::optional<Raw> SqliteCursor::raw() const
{
    if (m_current)
        return isNarrow(m_current) ? std::nullopt : std::optional<Raw>(rawOf(m_current));
    if (m_kept && !m_kept->narrow)
        return m_kept->raw;
    return std::nullopt;
}

// Goes on in order from a record that a lookup found. The order's values up to
// the first blank one bound the search from below, so that SQLite starts there
// through the index instead of at the first record; the records up to the found
// one (those that tie with it on those values) are passed over.
bool SqliteCursor::stepOnFrom(sqlite3_stmt* here)
{
    std::size_t bound = 0;
    while (bound < m_order.size() && sqlite3_column_type(here, resultColumn(m_order[bound])) != SQLITE_NULL)
        ++bound;
    if (m_from.size() <= bound)
        m_from.resize(bound + 1);
    sqlite3_stmt* stmt = m_from[bound].get();
    if (!stmt) {
        std::string names, marks;
        for (std::size_t i = 0; i < bound; ++i) {
            names += (i ? ", " : "") + columnName(m_order[i]);
            marks += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        const std::string where = bound == 0 ? std::string() : " WHERE (" + names + ") >= (" + marks + ")";
        stmt = prepare("SELECT " + selectList() + where + m_orderBy, m_from[bound]);
    }
    sqlite3_reset(stmt);
    for (std::size_t i = 0; i < bound; ++i)
        sqlite3_bind_value(stmt, int(i + 1), sqlite3_column_value(here, resultColumn(m_order[i])));
    // Stepped while here still stands on its row: the file stays locked for reading
    // in between, so nothing can change and the statement starts without locking.
    m_running = stmt;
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
    sqlite3_stmt* again = m_refind.get();
    if (!again) {
        std::string where;
        int n = 0;
        for (int column : identity())
            where += (where.empty() ? " WHERE " : " AND ") + columnName(column) + " IS ?" + std::to_string(++n);
        again = prepare("SELECT " + selectList() + where, m_refind);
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
    Kept was = std::move(*m_kept);
    m_kept.reset();
    try {
        if (findAgain(was.raw))
            return stepOnFrom(m_refind.get());
        sqlite3_stmt* after = m_afterKept.get();
        if (!after) {
            // Past the kept place in the order: greater on the first field that
            // differs, a blank sorting before every value as in ORDER BY.
            std::string where;
            for (std::size_t k = 0; k < m_order.size(); ++k) {
                std::string term;
                for (std::size_t i = 0; i < k; ++i)
                    term += columnName(m_order[i]) + " IS ?" + std::to_string(i + 1) + " AND ";
                const std::string name = columnName(m_order[k]), mark = "?" + std::to_string(k + 1);
                term += "(" + name + " > " + mark + " OR (" + mark + " IS NULL AND " + name + " IS NOT NULL))";
                where += (where.empty() ? " WHERE (" : ") OR (") + term;
            }
            after = prepare("SELECT " + selectList() + where + ")" + m_orderBy, m_afterKept);
        }
        sqlite3_reset(after);
        for (std::size_t i = 0; i < m_order.size(); ++i)
            bindRaw(after, int(i + 1), was.raw[std::size_t(resultColumn(m_order[i]))]);
        m_running = after;
        return step(after);
    } catch (const Failure&) {
        letGo();
        m_kept = std::move(was);
        throw;
    }
}

bool SqliteCursor::find(const TableInfo&, const Raw& record)
{
    m_kept.reset();
    return findAgain(record);
}

bool SqliteCursor::nextAfter(const TableInfo&, const Raw& record)
{
    letGo();
    m_kept = Kept { record, false, false };
    return stepOnFromKept();
}

// Finds the first record matching value (next == false), or the one after the
// match that the last lookup of the same field and value found.
template<typename Bind>
bool SqliteCursor::locateRecord(int column, const std::string& valueKey, bool next, Bind&& bind)
{
    m_kept.reset();
    // The same field again reuses the prepared statements.
    if (m_locatedColumn != column) {
        m_located.reset();
        m_locatedAlone.reset();
        m_locatedFirst.reset();
        m_locatedColumn = column;
    }
    const std::string key = std::to_string(column) + ":" + valueKey;
    const bool continues = next && m_current && m_locatedValue == key && (m_current == m_located.get() || m_current == m_locatedAlone.get());
    // From the first of several (locatedFirst), the walk goes on below, past it.
    if (continues && m_current == m_located.get()) {
        // Still on the ordered matches: the next one is a step away.
        ++m_locatedOffset;
        return step(m_located.get());
    }
    if (continues) {
        // The only match was the one found.
        letGo();
        return false;
    }
    // After another move the walk starts again and passes over as many matches
    // as it had found.
    const int skip = next && m_locatedValue == key ? m_locatedOffset + 1 : 0;
    resetAllBut(nullptr);
    m_locatedOffset = skip;
    m_locatedValue = key;
    const auto where = [&] { return " WHERE " + quoteIdentifier(m_table->columns[std::size_t(column)]) + " = ?1"; };

    sqlite3_stmt* alone = nullptr;
    if (skip == 0) {
        // When one record alone holds the value, the first match in index order is
        // simply that record. Counting the matches beside it spares SQLite the
        // sort that the ordered query needs, which is most of a lookup's work;
        // only a value that several records share goes on to the ordered query.
        alone = m_locatedAlone.get();
        if (!alone)
            alone = prepare("SELECT " + columnList() + ", (SELECT count(*)" + fromTable() + where() + ")" + fromTable() + where()
                                + " LIMIT 1",
                            m_locatedAlone);
        bind(alone);
        if (!step(alone))
            return false;
        if (sqlite3_column_int64(alone, columnCount()) == 1)
            return true;
        if (hasRowid()) {
            // Several match: only their order's fields are sorted, to pick the
            // first, which is then read whole. The walk on (locateNext) sorts them
            // whole, once.
            sqlite3_stmt* firstMatch = m_locatedFirst.get();
            if (!firstMatch)
                firstMatch = prepare("SELECT " + selectList() + " WHERE rowid = (SELECT rowid" + fromTable() + where() + m_orderBy
                                         + " LIMIT 1)",
                                     m_locatedFirst);
            bind(firstMatch);
            // Started while alone still stands on its row, so it needs no lock of its own.
            const bool found = step(firstMatch);
            sqlite3_reset(alone);
            return found;
        }
    }

    sqlite3_stmt* stmt = m_located.get();
    if (!stmt)
        stmt = prepare("SELECT " + selectList() + where() + m_orderBy, m_located);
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
        where += (where.empty() ? " WHERE " : " AND ") + quoteIdentifier(m_table->columns[std::size_t(columns[i])]) + " = ?"
            + std::to_string(i + 1);
    m_kept.reset();
    // A later locate of one field starts afresh rather than continuing this lookup.
    m_locatedColumn = -1;
    resetAllBut(nullptr);
    // Prepared once for the same fields: preparing costs more than the lookup.
    const std::string sql = "SELECT " + selectList() + where + m_orderBy + " LIMIT 1";
    sqlite3_stmt* stmt = m_locatedFields.get();
    if (!stmt || sql != m_locatedFieldsSql) {
        stmt = prepare(sql, m_locatedFields);
        m_locatedFieldsSql = sql;
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        sqlite3_bind_text(stmt, int(i + 1), values[i].c_str(), int(values[i].size()), SQLITE_TRANSIENT);
    return step(stmt);
}

// Writing

sqlite3* SqliteCursor::writer()
{
    sqlite3* connection = m_db->writeHandle();
    // Statements prepared on a write connection that has since been opened anew are
    // dropped, to be prepared again on the current one.
    if (m_writeGeneration != m_db->writeGeneration()) {
        m_insertStatement.reset();
        m_updateStatement.reset();
        m_deleteStatement.reset();
        m_existsStatement.reset();
        m_writtenStatement.reset();
        m_writeGeneration = m_db->writeGeneration();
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
    for (const std::string& column : m_table->columns)
        where += (where.empty() ? " WHERE " : " AND ") + quoteIdentifier(column) + " IS ?" + std::to_string(n++);
    return where;
}

void SqliteCursor::bindRead(sqlite3_stmt* stmt, const Raw& read, int first) const
{
    int n = first;
    const std::size_t fields = m_table->columns.size();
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
    sqlite3_stmt* stmt = prepareWrite(connection, "SELECT 1" + fromTable() + where, m_existsStatement, nullptr, m_table->name);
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
    const bool own = !m_db->inTransaction();
    if (own)
        m_db->beginTransaction();
    try {
        auto result = work();
        if (own)
            m_db->commitTransaction();
        return result;
    } catch (const Failure&) {
        if (own)
            m_db->rollbackTransaction();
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
    sqlite3_stmt* stmt = m_insertStatement && columns == m_insertColumns ? m_insertStatement.get() : nullptr;
    if (!stmt) {
        // The same fields as the last insert: its statement, without making its text.
        std::string names, marks;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            names += (i ? ", " : "") + quoteIdentifier(m_table->columns[std::size_t(columns[i])]);
            marks += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        std::string keys;
        for (int column : m_table->key)
            keys += (keys.empty() ? "" : ", ") + quoteIdentifier(m_table->columns[std::size_t(column)]);
        const std::string sql = "INSERT INTO " + quoteIdentifier(m_table->name)
            + (columns.empty() ? std::string(" DEFAULT VALUES") : " (" + names + ") VALUES (" + marks + ")")
            + (byKey ? " RETURNING " + keys : std::string());
        stmt = prepareWrite(connection, sql, m_insertStatement, &m_insertSql, m_table->name);
        m_insertColumns = columns;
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
            throw Failure(ErrorCode::RecordRefused, "Table \"" + m_table->name + "\" refused the record: nothing was written.");
        }
        if (rc != (byKey ? SQLITE_ROW : SQLITE_DONE)) {
            const Failure failure = writeFailure(connection, m_table->name);
            sqlite3_reset(stmt);
            throw failure;
        }
        sqlite3_stmt* read = m_writtenStatement.get();
        if (!read) {
            std::string condition;
            int n = 0;
            for (int column : identity())
                condition += (condition.empty() ? " WHERE " : " AND ") + columnName(column) + " IS ?" + std::to_string(++n);
            read = prepareWrite(connection, "SELECT " + selectList() + condition, m_writtenStatement, nullptr, m_table->name);
        }
        sqlite3_reset(read);
        if (byKey) {
            // The insert and its triggers are done by the first step; the row it
            // returns is the key as stored.
            for (int i = 0; i < int(m_table->key.size()); ++i)
                sqlite3_bind_value(read, i + 1, sqlite3_column_value(stmt, i));
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                const Failure failure = writeFailure(connection, m_table->name);
                sqlite3_reset(stmt);
                throw failure;
            }
        } else {
            sqlite3_bind_int64(read, 1, sqlite3_last_insert_rowid(connection));
        }
        sqlite3_reset(stmt);
        const int found = sqlite3_step(read);
        if (found != SQLITE_ROW) {
            const Failure failure = found == SQLITE_DONE ? recordChanged(m_table->name, true, "the changes were not saved")
                                                         : writeFailure(connection, m_table->name);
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
    sqlite3_stmt* stmt = m_updateStatement && columns == m_updateColumns ? m_updateStatement.get() : nullptr;
    if (!stmt) {
        std::string names;
        for (std::size_t i = 0; i < columns.size(); ++i)
            names += (i ? ", " : "") + quoteIdentifier(m_table->columns[std::size_t(columns[i])]) + " = ?" + std::to_string(i + 1);
        const std::string sql = "UPDATE " + quoteIdentifier(m_table->name) + " SET " + names + readCondition(int(columns.size()) + 1)
            + " RETURNING " + columnList();
        stmt = prepareWrite(connection, sql, m_updateStatement, &m_updateSql, m_table->name);
        m_updateColumns = columns;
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
            const Failure failure = writeFailure(connection, m_table->name);
            sqlite3_reset(stmt);
            throw failure;
        }
        result = rawOf(stmt);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            const Failure failure = writeFailure(connection, m_table->name);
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
    sqlite3_stmt* stmt = prepareWrite(connection, "DELETE FROM " + quoteIdentifier(m_table->name) + readCondition(1), m_deleteStatement,
                                      nullptr, m_table->name);
    sqlite3_reset(stmt);
    bindRead(stmt, read, 1);
    return written([&] {
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) {
            const Failure failure = writeFailure(connection, m_table->name);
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
