#include "PostgresCursor.h"

#include "host/Text.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>

namespace host {

namespace {

// A whole number of at most 15 digits, which a double holds exactly: most order
// fields hold one, and reading it is much cheaper than from_chars.
bool smallWhole(const char* text, std::size_t length, double& number)
{
    const bool negative = length > 0 && text[0] == '-';
    const std::size_t from = negative ? 1 : 0;
    if (length == from || length - from > 15)
        return false;
    long long value = 0;
    for (std::size_t i = from; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    // "-0" is the number 0 to the server too.
    number = double(negative ? -value : value);
    return true;
}

// A number as a sort key above 0 (a blank) and below the largest (NaN): the bits of
// a double ordered as unsigned numbers, negative ones turned over.
std::uint64_t numberKey(double number)
{
    if (std::isnan(number))
        return std::numeric_limits<std::uint64_t>::max();
    if (number == 0)
        number = 0; // -0 is 0
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return bits & (std::uint64_t(1) << 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

} // namespace

PostgresCursor::PostgresCursor(PostgresStore& store, std::shared_ptr<const TableInfo> table)
    : m_store(store)
    , m_table(std::static_pointer_cast<const ServerTableInfo>(std::move(table)))
{
    for (const std::string& column : m_table->columns)
        m_columns += (m_columns.empty() ? "" : ", ") + quoteIdentifier(column);
    // Each record's place, read after the fields: what tells records apart in a table
    // without a key, and what mark() gives.
    m_columns += std::string(m_columns.empty() ? "" : ", ") + "ctid";
    setOrder(nullptr);
}

void PostgresCursor::setOrder(const IndexInfo* index)
{
    std::vector<int> columns = index ? index->columns : std::vector<int>();
    columns.insert(columns.end(), m_table->key.begin(), m_table->key.end());
    m_orderBy.clear();
    m_orderColumns.clear();
    m_sortHere = !m_table->key.empty();
    for (int column : columns) {
        if (column < 0)
            continue;
        m_orderColumns.push_back(column);
        m_sortHere = m_sortHere && m_table->clientOrder[std::size_t(column)];
        // Text in byte order and blanks first, as in SQLite, whatever the database's collation.
        const bool text = m_table->collate[std::size_t(column)];
        m_orderBy += (m_orderBy.empty() ? " ORDER BY " : ", ") + quoteIdentifier(m_table->columns[std::size_t(column)])
            + (text ? " COLLATE \"C\"" : "") + " NULLS FIRST";
    }
    if (m_table->key.empty())
        m_orderBy += m_orderBy.empty() ? " ORDER BY ctid" : ", ctid";
    m_scan.reset();
    m_order.clear();
    m_located.reset();
    m_locatedKey.clear();
    m_on = nullptr;
    m_moved = false;
    m_stale = false;
}

bool PostgresCursor::stepTo(ResultPtr& result, int row)
{
    m_moved = true;
    m_stale = false;
    if (result && row < PQntuples(result.get())) {
        m_on = result.get();
        m_row = row;
        m_tuple = m_on == m_scan.get() && !m_order.empty() ? m_order[std::size_t(row)] : row;
        return true;
    }
    m_on = nullptr;
    return false;
}

bool PostgresCursor::first(const std::vector<bool>* read)
{
    std::string columns = m_columns;
    m_scanColumns.clear();
    if (read) {
        // The fields not asked for stay on the server, and out of the result: each
        // field costs libpq as much to take in, blank or not.
        columns.clear();
        m_scanColumns.assign(m_table->columns.size() + 1, -1);
        int at = 0;
        for (std::size_t i = 0; i < m_table->columns.size(); ++i) {
            const bool orders = std::find(m_orderColumns.begin(), m_orderColumns.end(), int(i)) != m_orderColumns.end();
            if (!(*read)[i] && !orders)
                continue;
            columns += (at ? ", " : "") + quoteIdentifier(m_table->columns[i]);
            m_scanColumns[i] = at++;
        }
        // A record's place costs the server as much to write out as three numbers;
        // with a key, mark() asks for it by the key instead.
        if (m_table->key.empty()) {
            columns += (at ? ", " : "") + std::string("ctid");
            m_scanColumns[std::size_t(markColumn())] = at;
        }
    }
    m_scanMarked = !read || m_table->key.empty();
    m_order.clear();
    m_scan = m_store.query("SELECT " + columns + " FROM " + m_table->from + (m_sortHere ? std::string() : m_orderBy), {},
                           "Reading table \"" + m_table->name + "\" failed");
    if (m_sortHere)
        sortScan();
    return stepTo(m_scan, 0);
}

void PostgresCursor::sortScan()
{
    pg_result* result = m_scan.get();
    const std::size_t count = std::size_t(PQntuples(result));
    const std::size_t width = m_orderColumns.size();
    // Each record's fields of the order side by side, read once, each as one number
    // that compares as the server orders: blanks first, then numbers by value (NaN
    // above all others), and for text a value whose bytes then decide (COLLATE "C";
    // its trailing blanks count, as they do there).
    struct Cell {
        std::uint64_t key;
        std::string_view text;
    };
    std::vector<Cell> cells(count * width);
    std::vector<char> text(width);
    for (std::size_t k = 0; k < width; ++k) {
        const int field = m_orderColumns[k];
        const int column = m_scanColumns.empty() ? field : m_scanColumns[std::size_t(field)];
        text[k] = m_table->kinds[std::size_t(field)] != ServerTableInfo::Kind::Number;
        for (std::size_t row = 0; row < count; ++row) {
            Cell& cell = cells[row * width + k];
            const std::size_t length = std::size_t(PQgetlength(result, int(row), column));
            if (length == 0 && PQgetisnull(result, int(row), column)) {
                cell.key = 0;
                continue;
            }
            const char* value = PQgetvalue(result, int(row), column);
            if (text[k]) {
                cell.key = 1;
                cell.text = std::string_view(value, length);
                continue;
            }
            // The server's text of a number: digits, "NaN", "Infinity", "-Infinity".
            double number = 0;
            if (!smallWhole(value, length, number)) {
                const auto [end, error] = std::from_chars(value, value + length, number);
                if (error != std::errc() || end != value + length)
                    throw Failure(ErrorCode::DatabaseError, "Reading table \"" + m_table->name + "\" failed: the server sent \""
                                      + std::string(value, length) + "\" for a number.");
            }
            cell.key = numberKey(number);
        }
    }
    const auto before = [&](int a, int b) {
        const Cell* x = &cells[std::size_t(a) * width];
        const Cell* y = &cells[std::size_t(b) * width];
        for (std::size_t k = 0; k < width; ++k) {
            if (x[k].key != y[k].key)
                return x[k].key < y[k].key;
            if (text[k] && x[k].key == 1)
                if (const int c = x[k].text.compare(y[k].text); c != 0)
                    return c < 0;
        }
        // The key makes every record unique.
        return false;
    };
    m_order.resize(count);
    for (std::size_t row = 0; row < count; ++row)
        m_order[row] = int(row);
    // A table is mostly stored in runs already in order (an import writes it in
    // order, later edits add a few records): the runs are found and merged.
    std::vector<std::size_t> runs { 0 };
    for (std::size_t row = 1; row < count; ++row)
        if (before(m_order[row], m_order[row - 1]))
            runs.push_back(row);
    runs.push_back(count);
    while (runs.size() > 2) {
        std::vector<std::size_t> merged { 0 };
        for (std::size_t i = 2; i < runs.size(); i += 2) {
            std::inplace_merge(m_order.begin() + std::ptrdiff_t(runs[i - 2]), m_order.begin() + std::ptrdiff_t(runs[i - 1]),
                               m_order.begin() + std::ptrdiff_t(runs[i]), before);
            merged.push_back(runs[i]);
        }
        if (runs.size() % 2 == 0)
            merged.push_back(runs.back());
        runs = std::move(merged);
    }
}

std::vector<std::string> PostgresCursor::identity() const
{
    std::vector<std::string> values;
    if (m_table->key.empty())
        values.push_back(PQgetvalue(m_on, m_tuple, tupleColumn(markColumn())));
    for (int column : m_table->key)
        values.push_back(PQgetvalue(m_on, m_tuple, tupleColumn(column)));
    return values;
}

bool PostgresCursor::next()
{
    if (!m_moved)
        return first();
    if (!m_on)
        return false; // past the last record
    if (m_on != m_scan.get() || m_stale) {
        // On a record that locate found, or one read before others could write: the
        // scan goes on from that record.
        const std::vector<std::string> here = identity();
        for (bool more = first(); more; more = stepTo(m_scan, m_row + 1))
            if (identity() == here)
                return stepTo(m_scan, m_row + 1);
        return false;
    }
    return stepTo(m_scan, m_row + 1);
}

std::string PostgresCursor::value(int column) const
{
    std::string buffer;
    const std::string_view text = view(column, buffer);
    return text.data() == buffer.data() ? std::move(buffer) : std::string(text);
}

std::string_view PostgresCursor::view(int column, std::string& buffer) const
{
    const int at = tupleColumn(column);
    if (at < 0)
        return {}; // not read
    // Only an empty value can be blank.
    const int length = PQgetlength(m_on, m_tuple, at);
    if (length == 0 && PQgetisnull(m_on, m_tuple, at))
        return {};
    std::string_view value(PQgetvalue(m_on, m_tuple, at), std::size_t(length));
    if (m_table->kinds[std::size_t(column)] == ServerTableInfo::Kind::Number) {
        // The server's shortest text of a float is not always the one SQLite's store
        // gives; a whole number's is.
        if (value.find_first_of(".eE") == std::string_view::npos)
            return value;
        double number = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (error == std::errc() && end == value.data() + value.size()) {
            buffer = numberText(number);
            return buffer;
        }
        return value;
    }
    // Alphanumeric fields keep no trailing blanks.
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    return value;
}

long long PostgresCursor::mark() const
{
    ResultPtr found;
    const char* text = nullptr;
    if (m_on == m_scan.get() && !m_scanMarked) {
        // A scan of some fields did not read the records' places: this one's, by its key.
        std::string where;
        std::vector<std::string> parameters;
        for (int column : m_table->key) {
            if (PQgetisnull(m_on, m_tuple, tupleColumn(column)))
                return -1;
            parameters.push_back(PQgetvalue(m_on, m_tuple, tupleColumn(column)));
            where += std::string(where.empty() ? " WHERE " : " AND ") + quoteIdentifier(m_table->columns[std::size_t(column)])
                + (m_table->collate[std::size_t(column)] ? " COLLATE \"C\"" : "") + " = $" + std::to_string(parameters.size());
        }
        found = m_store.query("SELECT ctid FROM " + m_table->from + where, parameters,
                              "Reading table \"" + m_table->name + "\" failed");
        if (PQntuples(found.get()) != 1)
            return -1;
        text = PQgetvalue(found.get(), 0, 0);
    } else {
        text = PQgetvalue(m_on, m_tuple, tupleColumn(markColumn()));
    }
    return placeMark(text);
}

long long PostgresCursor::placeMark(const char* place)
{
    // "(block,offset)": an offset is below 2^16.
    unsigned long long block = 0, offset = 0;
    if (std::sscanf(place, "(%llu,%llu)", &block, &offset) != 2)
        return -1;
    return static_cast<long long>((block << 16) | offset);
}

bool PostgresCursor::moveTo(long long mark)
{
    if (mark < 0) {
        m_on = nullptr;
        m_moved = true;
        return false;
    }
    std::string tid = "(";
    tid += std::to_string(static_cast<unsigned long long>(mark) >> 16);
    tid += ",";
    tid += std::to_string(static_cast<unsigned long long>(mark) & 0xffff);
    tid += ")";
    m_located = m_store.query("SELECT " + m_columns + " FROM " + m_table->from + " WHERE ctid = $1::tid", { tid },
                              "Reading table \"" + m_table->name + "\" failed");
    return stepTo(m_located, 0);
}

bool PostgresCursor::condition(int column, const std::string& value, int n, std::string& where, std::string& parameter) const
{
    const std::string field = quoteIdentifier(m_table->columns[std::size_t(column)]);
    parameter = value;
    if (m_table->kinds[std::size_t(column)] == ServerTableInfo::Kind::Number) {
        // Text that reads as a number finds that number, as SQLite converts it.
        double number = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (value.empty() || error != std::errc() || end != value.data() + value.size())
            return false;
        parameter = numberText(number);
    }
    // Text compares bytewise, as in SQLite.
    where = field + (m_table->collate[std::size_t(column)] ? " COLLATE \"C\"" : "") + " = $" + std::to_string(n);
    return true;
}

bool PostgresCursor::locate(const std::vector<int>& columns, const std::vector<std::string>& values)
{
    std::string where;
    std::vector<std::string> parameters;
    for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
        std::string condition, parameter;
        if (!this->condition(columns[i], values[i], int(i + 1), condition, parameter)) {
            m_on = nullptr;
            m_moved = true;
            return false;
        }
        where += (where.empty() ? " WHERE " : " AND ") + condition;
        parameters.push_back(parameter);
    }
    m_located = m_store.query("SELECT " + m_columns + " FROM " + m_table->from + where + m_orderBy + " LIMIT 1",
                              parameters, "Reading table \"" + m_table->name + "\" failed");
    return stepTo(m_located, 0);
}

bool PostgresCursor::locate(int column, double value, bool next)
{
    // A number matches only a number field, as a number bound to SQLite never equals text.
    if (m_table->kinds[std::size_t(column)] != ServerTableInfo::Kind::Number) {
        m_on = nullptr;
        m_moved = true;
        return false;
    }
    std::string key = "n";
    key += std::to_string(column);
    key += ":";
    key += numberText(value);
    return locateText(column, numberText(value), key, next);
}

bool PostgresCursor::locate(int column, const std::string& value, bool next)
{
    if (m_table->kinds[std::size_t(column)] == ServerTableInfo::Kind::Number) {
        // Text that reads as a number finds that number, as SQLite converts it.
        double number = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
            m_on = nullptr;
            m_moved = true;
            return false;
        }
        return locate(column, number, next);
    }
    std::string key = "t";
    key += std::to_string(column);
    key += ":";
    key += value;
    return locateText(column, value, key, next);
}

bool PostgresCursor::locateText(int column, const std::string& parameter, const std::string& key, bool next)
{
    // After another move too, the walk passes over as many matches as it had found.
    const bool continues = next && m_locatedKey == key;
    m_locatedOffset = continues ? m_locatedOffset + 1 : 0;
    m_locatedKey = key;
    const bool text = m_table->collate[std::size_t(column)];
    // Text compares bytewise, as in SQLite.
    const std::string field = quoteIdentifier(m_table->columns[std::size_t(column)]) + (text ? " COLLATE \"C\"" : "");
    m_located = m_store.query("SELECT " + m_columns + " FROM " + m_table->from + " WHERE " + field + " = $1" + m_orderBy
                                  + " LIMIT 1 OFFSET " + std::to_string(m_locatedOffset),
                              { parameter }, "Reading table \"" + m_table->name + "\" failed");
    return stepTo(m_located, 0);
}

std::optional<PostgresCursor::Raw> PostgresCursor::raw() const
{
    if (!m_on || (m_on == m_scan.get() && !m_scanColumns.empty()))
        return std::nullopt;
    return rawOf(m_on, m_tuple);
}

PostgresCursor::Raw PostgresCursor::rawOf(pg_result* result, int tuple) const
{
    Raw raw;
    const int fields = int(m_table->columns.size());
    for (int column = 0; column <= fields; ++column) {
        if (PQgetisnull(result, tuple, column))
            raw.emplace_back();
        else
            raw.emplace_back(std::string(PQgetvalue(result, tuple, column), std::size_t(PQgetlength(result, tuple, column))));
    }
    return raw;
}

std::string PostgresCursor::text(int column, const std::optional<std::string>& raw) const
{
    if (!raw)
        return {};
    std::string_view value = *raw;
    if (m_table->kinds[std::size_t(column)] == ServerTableInfo::Kind::Number) {
        double number = 0;
        if (value.find_first_of(".eE") == std::string_view::npos)
            return std::string(value);
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (error == std::errc() && end == value.data() + value.size())
            return numberText(number);
        return std::string(value);
    }
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    return std::string(value);
}

ResultPtr PostgresCursor::writeStatement(const std::string& sql, const std::vector<std::optional<std::string>>& parameters,
                                         const std::string& what)
{
    std::string state;
    try {
        return m_store.write(sql, parameters, what, &state);
    } catch (const Failure& failure) {
        if (failure.code() != ErrorCode::DatabaseError)
            throw;
        // Class 23: integrity constraints; 22: a value the field's type does not take.
        if (state.rfind("23", 0) == 0 || state.rfind("22", 0) == 0)
            throw Failure(ErrorCode::RecordRefused, failure.message());
        // A lock waited on past the statement or lock timeout, or a deadlock.
        if (state == "57014" || state == "55P03" || state == "40P01")
            throw Failure(ErrorCode::DatabaseLocked, failure.message());
        throw;
    }
}

std::string PostgresCursor::identifies(const Raw& read, int first, std::vector<std::optional<std::string>>& parameters) const
{
    // The key finds the record through its index; every other field is compared as
    // the server writes it out, which is how it was read, whatever its type. A table
    // without a key is found by its place, which an update by anyone moves.
    std::string where;
    const auto add = [&](const std::string& condition) { where += (where.empty() ? " WHERE " : " AND ") + condition; };
    int n = first;
    if (m_table->key.empty()) {
        parameters.push_back(read[std::size_t(markColumn())]);
        add("ctid = $" + std::to_string(n++) + "::tid");
    }
    for (std::size_t column = 0; column < m_table->columns.size(); ++column) {
        const std::string field = quoteIdentifier(m_table->columns[column]);
        const bool key = std::find(m_table->key.begin(), m_table->key.end(), int(column)) != m_table->key.end();
        parameters.push_back(read[column]);
        if (key)
            add(field + " = $" + std::to_string(n++));
        else
            add(field + "::text IS NOT DISTINCT FROM $" + std::to_string(n++) + "::text");
    }
    return where;
}

PostgresCursor::Outcome PostgresCursor::missing(const Raw& read)
{
    if (m_table->key.empty())
        return Outcome::Changed; // its place moved, or it went: either way not as read
    std::string where;
    std::vector<std::string> parameters;
    for (int column : m_table->key) {
        if (!read[std::size_t(column)])
            return Outcome::Gone;
        parameters.push_back(*read[std::size_t(column)]);
        where += std::string(where.empty() ? " WHERE " : " AND ") + quoteIdentifier(m_table->columns[std::size_t(column)])
            + " = $" + std::to_string(parameters.size());
    }
    ResultPtr found = m_store.query("SELECT 1 FROM " + m_table->from + where, parameters,
                                    "Reading table \"" + m_table->name + "\" failed");
    return PQntuples(found.get()) > 0 ? Outcome::Changed : Outcome::Gone;
}

PostgresCursor::Raw PostgresCursor::insert(const std::vector<int>& columns, const std::vector<std::optional<std::string>>& values)
{
    std::string names, marks;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + quoteIdentifier(m_table->columns[std::size_t(columns[i])]);
        marks += (i ? ", $" : "$") + std::to_string(i + 1);
    }
    const std::string sql = "INSERT INTO " + m_table->from
        + (columns.empty() ? std::string(" DEFAULT VALUES") : " (" + names + ") VALUES (" + marks + ")") + " RETURNING " + m_columns;
    ResultPtr result = writeStatement(sql, values, "Table \"" + m_table->name + "\" refused the record");
    return rawOf(result.get(), 0);
}

PostgresCursor::Outcome PostgresCursor::update(const Raw& read, const std::vector<int>& columns,
                                               const std::vector<std::optional<std::string>>& values, Raw& written)
{
    std::string set;
    std::vector<std::optional<std::string>> parameters = values;
    for (std::size_t i = 0; i < columns.size(); ++i)
        set += (i ? ", " : "") + quoteIdentifier(m_table->columns[std::size_t(columns[i])]) + " = $" + std::to_string(i + 1);
    const std::string where = identifies(read, int(columns.size()) + 1, parameters);
    ResultPtr result = writeStatement("UPDATE " + m_table->from + " SET " + set + where + " RETURNING " + m_columns, parameters,
                                      "Table \"" + m_table->name + "\" refused the record");
    if (PQntuples(result.get()) == 0)
        return missing(read);
    written = rawOf(result.get(), 0);
    return Outcome::Written;
}

PostgresCursor::Outcome PostgresCursor::remove(const Raw& read)
{
    std::vector<std::optional<std::string>> parameters;
    const std::string where = identifies(read, 1, parameters);
    ResultPtr result = writeStatement("DELETE FROM " + m_table->from + where + " RETURNING ctid", parameters,
                                      "Table \"" + m_table->name + "\" refused to delete the record");
    if (PQntuples(result.get()) == 0)
        return missing(read);
    m_on = nullptr;
    return Outcome::Written;
}

bool PostgresCursor::moveToPlace(const std::string& place)
{
    m_located = m_store.query("SELECT " + m_columns + " FROM " + m_table->from + " WHERE ctid = $1::tid", { place },
                              "Reading table \"" + m_table->name + "\" failed");
    return stepTo(m_located, 0);
}

} // namespace host
