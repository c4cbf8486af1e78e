/*
 * Reads a menu table from menu text or CSV, writes it in either form, and loads it into an SQLite
 * database. Reading picks a parser by the first line, and both results then pass the same check of
 * field names. Loading derives the column types, key and indexes from the field names and replaces
 * the old table inside one transaction. The parsers keep the line on which each row starts, so
 * that a row refused by SQLite can be reported at its place in the input.
 */
#include "MenuText.h"

#include "MenuRules.h"
#include "host/Text.h"

#include <charconv>
#include <set>

namespace {

// The counterpart of splitLine. Once escaped, a value holds no raw tab or line feed, so those two
// can only be separators when the text is read back.
std::string escapeField(const std::string& value)
{
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string csvField(const std::string& value)
{
    // A space at either end also asks for quotes, because a reader that trims unquoted fields
    // would lose it.
    const bool quote = value.find_first_of(",\"\r\n") != std::string::npos
        || (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!quote)
        return value;
    std::string out = "\"";
    for (char c : value)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::vector<std::string> splitLine(const std::string& line, int lineNo)
{
    // Starting with one empty value makes the count of values one more than the count of tabs: a,
    // two tabs and b give three values with the middle one empty, and an empty line gives one
    // empty value.
    std::vector<std::string> values(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            values.emplace_back();
        } else if (c == '\\') {
            // Steps onto the escaped character, so the loop's own increment then moves past the
            // pair. The size test has to come before line[i] is read below.
            if (++i == line.size())
                throw MenuTextError(lineNo, "a backslash ends the line");
            switch (line[i]) {
            case '\\': values.back() += '\\'; break;
            case 't': values.back() += '\t'; break;
            case 'n': values.back() += '\n'; break;
            case 'r': values.back() += '\r'; break;
            default: throw MenuTextError(lineNo, std::string("unknown escape \\") + line[i]);
            }
        } else {
            values.back() += c;
        }
    }
    return values;
}

MenuText readText(const std::string& bytes)
{
    MenuText table;
    std::size_t start = 0;
    int lineNo = 0;
    while (start < bytes.size()) {
        // Cutting at raw line feeds before unescaping works because a line feed inside a value is
        // written as a backslash and n. The last line may lack its line feed, and a final line
        // feed does not add an empty line.
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        if (lineNo == 1)
            continue; // the magic line
        std::vector<std::string> values = splitLine(line, lineNo);
        if (lineNo == 2) {
            table.fields = std::move(values);
            continue;
        }
        // An empty line is not skipped here: it counts as a row of one field and is refused when
        // the header has more.
        if (values.size() != table.fields.size())
            throw MenuTextError(lineNo, "the row has " + std::to_string(values.size()) + " fields, the header "
                                            + std::to_string(table.fields.size()));
        table.rows.push_back({ lineNo, std::move(values) });
    }
    if (lineNo < 2)
        throw MenuTextError(1, "no line of field names");
    return table;
}

MenuText readCsv(const std::string& bytes)
{
    MenuText table;
    std::vector<std::string> record(1);
    int lineNo = 1, recordLine = 1;
    // any tells whether the current record has seen a character, comma or opening quote, which
    // decides at the end of the input if a last record is pending.
    bool quoted = false, any = false;
    const auto endRecord = [&] {
        if (table.fields.empty() && recordLine == 1) {
            table.fields = record;
        } else if (record.size() == 1 && record[0].empty()) {
            // a blank line
        } else {
            if (record.size() != table.fields.size())
                throw MenuTextError(recordLine, "the record has " + std::to_string(record.size()) + " fields, the header "
                                                    + std::to_string(table.fields.size()));
            table.rows.push_back({ recordLine, record });
        }
        // Back to the starting state of one empty field, which the parser relies on when it calls
        // record.back().
        record.assign(1, {});
        any = false;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quoted) {
            if (c == '"') {
                // Two quotes in a row inside a quoted field stand for one, so the second is
                // skipped; a single quote closes the field.
                if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                    record.back() += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n')
                    ++lineNo;
                record.back() += c;
            }
            continue;
        }
        // A quote opens a quoted field only while the field is still empty. In a"b it is an
        // ordinary character.
        if (c == '"' && record.back().empty()) {
            quoted = true;
            any = true;
        } else if (c == ',') {
            record.emplace_back();
            any = true;
        } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            // Dropped only before a line feed, which then ends the record. A carriage return
            // anywhere else is kept as data.
            continue;
        } else if (c == '\n') {
            endRecord();
            recordLine = ++lineNo;
        } else {
            record.back() += c;
            any = true;
        }
    }
    if (quoted)
        throw MenuTextError(recordLine, "a quoted field does not end");
    // Stores a last record that has no line break after it. After a final line break nothing is
    // pending and no extra row appears.
    if (any)
        endRecord();
    if (table.fields.empty())
        throw MenuTextError(1, "no header row of field names");
    return table;
}

void exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before sqlite3_free, since the buffer belongs to SQLite and the
        // exception outlives it.
        const std::string message = error ? error : "error";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

std::string quoteName(const std::string& name)
{
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

} // namespace

std::string writeMenuText(const MenuText& table, MenuTextForm form)
{
    std::string out;
    const auto line = [&](const std::vector<std::string>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                out += form == MenuTextForm::Text ? '\t' : ',';
            out += form == MenuTextForm::Text ? escapeField(values[i]) : csvField(values[i]);
        }
        out += form == MenuTextForm::Text ? "\n" : "\r\n";
    };
    // Only menu text starts with this line; readMenuText tells the forms apart by it.
    if (form == MenuTextForm::Text)
        out += std::string(kMenuTextMagic) + "\n";
    line(table.fields);
    for (const MenuText::Row& row : table.rows)
        line(row.values);
    return out;
}

MenuText readMenuText(const std::string& bytes)
{
    // The line feed is part of the comparison, so a first line that merely begins with these words
    // is read as CSV.
    const std::string magic = std::string(kMenuTextMagic) + "\n";
    MenuText table = bytes.compare(0, magic.size(), magic) == 0 ? readText(bytes) : readCsv(bytes);
    std::set<std::string> names;
    for (const std::string& field : table.fields) {
        if (host::isBlank(field))
            throw MenuTextError(table.rows.empty() ? 1 : table.rows.front().line - 1, "a field without a name");
        // Compared without case because SQLite does so with column names: "Item" and "ITEM" could
        // not stand in one table.
        if (!names.insert(host::upper(field)).second)
            throw MenuTextError(table.rows.empty() ? 1 : table.rows.front().line - 1, "field \"" + field + "\" twice");
    }
    return table;
}

// The caller must not have a transaction open on db, since SQLite does not nest BEGIN.
void writeMenuTable(sqlite3* db, const MenuText& table)
{
    // The table's own spelling of "MENU", if it has one: names compare without case.
    std::string name = "MENU";
    {
        sqlite3_stmt* find = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'MENU' COLLATE NOCASE",
                           -1, &find, nullptr);
        if (find && sqlite3_step(find) == SQLITE_ROW)
            name = reinterpret_cast<const char*>(sqlite3_column_text(find, 0));
        // Finalized before the table is dropped, because SQLite refuses to drop a table while a
        // statement is still reading it. The name was copied first, as its text lives only as long
        // as the statement's row. Finalizing a null statement does nothing.
        sqlite3_finalize(find);
    }
    int parent = -1, item = -1;
    std::vector<bool> number;
    std::string create = "CREATE TABLE \"MENU\" (";
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const std::string& field = table.fields[i];
        if (host::equalsIgnoreCase(field, "Parent"))
            parent = int(i);
        if (host::equalsIgnoreCase(field, "Item"))
            item = int(i);
        number.push_back(menu::isNumberFieldName(field));
        create += (i ? ", " : "") + quoteName(field) + (number.back() ? " REAL" : " TEXT");
    }
    // The key is declared only when both fields are present, in whatever order and spelling the
    // text has them.
    if (parent >= 0 && item >= 0)
        create += ", PRIMARY KEY (" + quoteName(table.fields[std::size_t(parent)]) + ", "
            + quoteName(table.fields[std::size_t(item)]) + ")";
    create += ")";

    // Stands before the try, so a BEGIN that fails does not lead to a rollback of somebody else's
    // transaction.
    exec(db, "BEGIN");
    try {
        // Dropping the table removes its indexes too, which frees their names for the CREATE INDEX
        // statements below.
        exec(db, "DROP TABLE IF EXISTS " + quoteName(name));
        exec(db, create);
        const auto field = [&](const char* wanted) -> std::string {
            for (const std::string& f : table.fields)
                if (host::equalsIgnoreCase(f, wanted))
                    return quoteName(f);
            return {};
        };
        if (!field("Parent order").empty() && !field("Item order").empty())
            exec(db, "CREATE INDEX \"Parent-Item-Order\" ON \"MENU\" (" + field("Parent order") + ", " + field("Item order") + ")");
        if (!field("Menu tag").empty())
            exec(db, "CREATE INDEX \"Menu tag\" ON \"MENU\" (" + field("Menu tag") + ")");

        // Values go in by position, so the order of table.fields rules both the columns and the
        // bindings: three fields give VALUES (?, ?, ?).
        std::string insert = "INSERT INTO \"MENU\" VALUES (";
        for (std::size_t i = 0; i < table.fields.size(); ++i)
            insert += i ? ", ?" : "?";
        insert += ")";
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        for (const MenuText::Row& row : table.rows) {
            for (std::size_t i = 0; i < row.values.size(); ++i) {
                const std::string& value = row.values[i];
                double n = 0;
                // A number must use up the whole value. In a number field "12" is stored as 12.0,
                // while "12a" stops at the a and is stored as text; an empty value becomes NULL in
                // either kind of field.
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
                if (value.empty())
                    sqlite3_bind_null(stmt, int(i + 1));
                else if (number[i] && error == std::errc() && end == value.data() + value.size())
                    sqlite3_bind_double(stmt, int(i + 1), n);
                else
                    sqlite3_bind_text(stmt, int(i + 1), value.data(), int(value.size()), SQLITE_TRANSIENT);
            }
            // The result is kept before the reset, which readies the statement for the next row
            // whether or not this one went in.
            const int rc = sqlite3_step(stmt);
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            if (rc != SQLITE_DONE) {
                // Copied before the finalize, and the statement is released before the throw
                // because nothing else owns it.
                const std::string message = sqlite3_errmsg(db);
                sqlite3_finalize(stmt);
                throw MenuTextError(row.line, rc == SQLITE_CONSTRAINT ? "another row has this Parent and Item" : message);
            }
        }
        sqlite3_finalize(stmt);
        exec(db, "COMMIT");
    } catch (...) {
        // SQLite rolls back table changes as well as rows, so the former table returns with its
        // contents. The result is ignored so that the first error is the one passed on.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}
