/*
 * Turns a menu table into text and back, in two forms, and writes such a table into an SQLite
 * database. Reading goes through a Stream that pulls bytes from the caller's source; readMenuText
 * looks at the first line and hands the rest to readText (tab-separated, with a version and a line
 * of types) or to readCsv. Both keep a blank (NULL) apart from an empty text and give each row the
 * line it began on, which later errors name. writeMenuText is the way out, and writeMenuTable
 * replaces the table "MENU" in one savepoint, so a failure leaves the old one.
 */
#include "MenuText.h"

#include "MenuRules.h"
#include "host/Text.h"

#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <type_traits>
#include <algorithm>

namespace {

// A blank is written as nothing at all and an empty text as \e, so the two stay apart: the values
// "a", NULL and "" come out as a, tab, tab, \e. Tab and line ends inside a value are escaped,
// since the raw characters separate fields and rows.
std::string escapeField(const MenuText::Value& value)
{
    if (!value)
        return {};
    if (value->empty())
        return "\\e";
    std::string out;
    for (char c : *value) {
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

// Here the quotes tell the two kinds of nothing apart: NULL is written as nothing, an empty text
// as "". The test for an empty value also has to come first in the condition, because front() and
// back() need a character.
std::string csvField(const MenuText::Value& value)
{
    if (!value)
        return {};
    // Quoted, too, what would read as the start of menu text or as a byte-order mark.
    const bool quote = value->empty() || value->find_first_of(",\"\r\n") != std::string::npos
        || value->front() == ' ' || value->back() == ' ' || value->rfind("\xEF\xBB\xBF", 0) == 0
        || value->rfind("menudesk menu table", 0) == 0;
    if (!quote)
        return *value;
    std::string out = "\"";
    for (char c : *value)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The file as it comes, a block at a time, each block what the source has ready: a
// table far past the limit is never held, and a pipe is read as far as it is written.
class Stream {
public:
    // Keeps a reference only: the source must outlive the Stream.
    explicit Stream(const MenuTextSource& source) : m_source(source) { }
    // The next byte as 0 to 255, or -1 at the end. The cast matters: a plain char of 0xFF could
    // come out as -1 and look like the end of the file.
    int get()
    {
        if (m_pos == m_size) {
            const long got = m_source(m_buffer, sizeof m_buffer);
            // m_line counts the lines finished so far, so the line being read is one more.
            if (got < 0)
                throw MenuTextError(m_line + 1, "the file cannot be read on");
            m_size = std::size_t(got);
            m_pos = 0;
            // A source that gives 0 bytes has ended; one that has merely little ready must give at
            // least one byte.
            if (m_size == 0)
                return -1;
        }
        return static_cast<unsigned char>(m_buffer[m_pos++]);
    }
    // The next line without its line end (LF, or CRLF as editors on Windows write);
    // false at the end of the file.
    bool line(std::string& out)
    {
        out.clear();
        int c = get();
        // A last line without a line end still counts as a line; nothing follows a final LF, so
        // that makes no extra empty line.
        if (c < 0)
            return false;
        for (; c >= 0 && c != '\n'; c = get())
            out += char(c);
        if (!out.empty() && out.back() == '\r')
            out.pop_back();
        ++m_line;
        return true;
    }
    int lineNo() const { return m_line; }
    // For a caller that has taken lines through get(), which does not count them.
    void setLineNo(int line) { m_line = line; }

private:
    const MenuTextSource& m_source;
    char m_buffer[64 * 1024];
    std::size_t m_pos = 0, m_size = 0;
    int m_line = 0;
};

constexpr std::size_t kMaxRows = std::size_t(menu::kMaxMenuEntries);

// Checked before the row is added, so exactly kMaxRows rows pass and the next one throws. Both
// readers add rows through here as they come, which stops a far too long file early.
void addRow(MenuText& table, MenuText::Row row)
{
    if (table.rows.size() == kMaxRows)
        throw MenuTextError(row.line, "more than " + std::to_string(kMaxRows) + " rows: a menu holds at most "
                                          + std::to_string(kMaxRows) + " entries");
    table.rows.push_back(std::move(row));
}

// Names are compared in upper case, as SQLite compares column names without case: "Item" and
// "ITEM" in one header are refused here rather than by CREATE TABLE.
void checkFieldNames(const MenuText& table, int line)
{
    std::set<std::string> names;
    for (const std::string& field : table.fields) {
        if (host::isBlank(field))
            throw MenuTextError(line, "a field without a name");
        if (!names.insert(host::upper(field)).second)
            throw MenuTextError(line, "field \"" + field + "\" twice");
    }
}

// The inverse of escapeField. It starts with one blank field and adds one at each tab, so n tabs
// give n + 1 fields and an empty line gives a single NULL.
std::vector<MenuText::Value> splitLine(const std::string& line, int lineNo, int version)
{
    std::vector<MenuText::Value> values(1);
    bool empty = false; // the field so far is \e
    // Where a field's characters go: the first one turns the field from NULL into a text. A field
    // that already was \e takes no more.
    const auto text = [&]() -> std::string& {
        if (empty)
            throw MenuTextError(lineNo, "\\e stands alone in a field: it is an empty text");
        if (!values.back())
            values.back().emplace();
        return *values.back();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            values.emplace_back();
            empty = false;
        } else if (c == '\\') {
            if (++i == line.size())
                throw MenuTextError(lineNo, "a backslash ends the line");
            switch (line[i]) {
            case '\\': text() += '\\'; break;
            case 't': text() += '\t'; break;
            case 'n': text() += '\n'; break;
            case 'r': text() += '\r'; break;
            case 'e':
                // In version 1 there is no \e, so it falls through to the unknown escapes.
                if (version >= 2) {
                    // Catches text before \e and a second \e alike, since both leave the field
                    // with a value; text after it is caught by the empty flag.
                    if (values.back())
                        throw MenuTextError(lineNo, "\\e stands alone in a field: it is an empty text");
                    values.back().emplace();
                    empty = true;
                    break;
                }
                [[fallthrough]];
            default: throw MenuTextError(lineNo, std::string("unknown escape \\") + line[i]);
            }
        } else {
            text() += c;
        }
    }
    return values;
}

// For headers and types, where a blank and an empty text mean the same.
std::vector<std::string> names(std::vector<MenuText::Value> values)
{
    std::vector<std::string> out;
    for (MenuText::Value& value : values)
        out.push_back(value ? std::move(*value) : std::string());
    return out;
}

MenuText readText(Stream& in, int version)
{
    MenuText table;
    std::string line;
    if (!in.line(line))
        throw MenuTextError(1, "no line of field names");
    table.fields = names(splitLine(line, 2, version));
    checkFieldNames(table, 2);
    if (version >= 2) {
        if (!in.line(line))
            throw MenuTextError(3, "no line of field types");
        table.types = names(splitLine(line, 3, version));
        if (table.types.size() != table.fields.size())
            throw MenuTextError(3, "the line of types has " + std::to_string(table.types.size()) + " fields, the header "
                                       + std::to_string(table.fields.size()));
        // A blank type is allowed and leaves the choice to writeMenuTable. Any other must pass
        // isTypeName, because it goes into CREATE TABLE without quotes.
        for (std::size_t i = 0; i < table.types.size(); ++i)
            if (!table.types[i].empty() && !isTypeName(table.types[i]))
                throw MenuTextError(3, "field \"" + table.fields[i] + "\": \"" + table.types[i] + "\" is no type name");
    }
    while (in.line(line)) {
        std::vector<MenuText::Value> values = splitLine(line, in.lineNo(), version);
        // An empty line is not skipped: it is a row of one blank field, and an error where the
        // header has more fields.
        if (values.size() != table.fields.size())
            throw MenuTextError(in.lineNo(), "the row has " + std::to_string(values.size()) + " fields, the header "
                                                 + std::to_string(table.fields.size()));
        addRow(table, { in.lineNo(), std::move(values) });
    }
    return table;
}

// first: the first line as read, with its line end when it had one.
MenuText readCsv(Stream& in, const std::string& first)
{
    MenuText table;
    std::vector<MenuText::Value> record(1);
    int lineNo = 1, recordLine = 1;
    // Whether the current record holds anything yet. At the end of the file it tells a last record
    // without a line end from the nothing after a final one.
    bool quoted = false, any = false;
    // Takes the finished record as the header, as nothing or as a row. A line with nothing on it
    // is skipped, but a lone "" is a row, because its field is an empty text and not NULL.
    const auto endRecord = [&] {
        if (table.fields.empty() && recordLine == 1) {
            table.fields = names(std::move(record));
            checkFieldNames(table, 1);
        } else if (record.size() == 1 && !record[0]) {
            // a blank line
        } else {
            if (record.size() != table.fields.size())
                throw MenuTextError(recordLine, "the record has " + std::to_string(record.size()) + " fields, the header "
                                                    + std::to_string(table.fields.size()));
            addRow(table, { recordLine, std::move(record) });
        }
        // The record was moved from or is to be dropped; either way the next one starts as a
        // single blank field.
        record.assign(1, {});
        any = false;
    };
    const auto text = [&]() -> std::string& {
        if (!record.back())
            record.back().emplace();
        return *record.back();
    };
    std::size_t pos = 0;
    // Gives the first line again, which readMenuText had to read to tell the forms apart, and then
    // goes on with the stream.
    const auto next = [&]() -> int {
        if (pos < first.size())
            return static_cast<unsigned char>(first[pos++]);
        return in.get();
    };
    // Nothing is read ahead past a line end: a row is taken as soon as it ends.
    constexpr int kNone = -2;
    int c = next();
    while (c >= 0) {
        // A character read ahead that the next turn must still handle. "None" is -2, because -1 is
        // the end of the file and can itself be read ahead.
        int after = kNone;
        if (quoted) {
            if (c == '"') {
                // What a quote inside quotes means depends on the character after it: a second
                // quote stands for one quote in the text, anything else ends the quoting and is
                // handled in the next turn. So "a""b" gives a"b.
                after = next();
                if (after == '"') {
                    text() += '"';
                    after = kNone;
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n')
                    ++lineNo;
                text() += char(c);
            }
        } else if (c == '"' && !record.back()) {
            // Quoting starts only where the field is still NULL; a quote further on is plain text.
            quoted = true;
            any = true;
            // Makes the field an empty text at once, so that "" is not left as NULL.
            text();
        } else if (c == ',') {
            record.emplace_back();
            any = true;
        } else if (c == '\n' || (c == '\r' && (after = next()) == '\n')) {
            // The LF of a CRLF was read ahead and belongs to this line end, so it is not handled
            // again.
            after = kNone;
            endRecord();
            recordLine = ++lineNo;
        } else {
            // A CR without an LF lands here as text; the character read after it waits in after.
            text() += char(c);
            any = true;
        }
        c = after == kNone ? next() : after;
    }
    if (quoted)
        throw MenuTextError(recordLine, "a quoted field does not end");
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
        // The message is copied before SQLite's buffer is freed.
        const std::string message = error ? error : "error";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

// A quote within the name is doubled, so that a field name from a file stays one identifier
// whatever it contains: a"b becomes "a""b".
std::string quoteName(const std::string& name)
{
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

} // namespace

// writeMenuTable puts the type into its SQL as it stands, so this decides what may get there.
// "NUMERIC(10, 2)" passes as a word, a bracket with two numbers and its end; "text[]" and "double
// precision" pass too, while quotes, semicolons and an empty text do not.
bool isTypeName(const std::string& text)
{
    // Read in one pass: words apart by blanks, a size (n) or (n, m) and array marks [].
    if (text.size() > 100)
        return false;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    const auto blanks = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] == ' ')
            ++i;
        return i > start;
    };
    // Takes blanks and a sign around the digits, but needs at least one digit.
    const auto number = [&] {
        blanks();
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && digit(text[i]))
            ++i;
        blanks();
        return i > start;
    };
    bool first = true;
    while (i < text.size()) {
        const bool apart = blanks();
        if (i == text.size() || (first && apart))
            return false; // blanks before or after
        if (letter(text[i])) {
            // A word after the first part must stand apart: "double precision" passes, "text[]x"
            // does not.
            if (!first && !apart)
                return false;
            while (i < text.size() && (letter(text[i]) || digit(text[i])))
                ++i;
        } else if (first) {
            return false;
        } else if (text[i] == '(') {
            ++i;
            if (!number())
                return false;
            if (i < text.size() && text[i] == ',') {
                ++i;
                if (!number())
                    return false;
            }
            if (i == text.size() || text[i] != ')')
                return false;
            ++i;
        } else if (text[i] == '[') {
            ++i;
            while (i < text.size() && digit(text[i]))
                ++i;
            if (i == text.size() || text[i] != ']')
                return false;
            ++i;
        } else {
            return false;
        }
        first = false;
    }
    // Still true only when the loop never ran, that is for an empty text.
    return !first;
}

std::string writeMenuText(const MenuText& table, MenuTextForm form)
{
    std::string out;
    // Serves names and types (strings) as well as rows (values that may be NULL).
    const auto line = [&](const auto& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                out += form == MenuTextForm::Text ? '\t' : ',';
            // Names and types are never empty texts: a type not given is a blank.
            MenuText::Value value;
            if constexpr (std::is_same_v<std::decay_t<decltype(values[i])>, std::string>) {
                if (!values[i].empty())
                    value = values[i];
            } else {
                value = values[i];
            }
            out += form == MenuTextForm::Text ? escapeField(value) : csvField(value);
        }
        out += form == MenuTextForm::Text ? "\n" : "\r\n";
    };
    if (form == MenuTextForm::Text)
        out += std::string(kMenuTextMagic) + std::to_string(kMenuTextVersion) + "\n";
    line(table.fields);
    if (form == MenuTextForm::Text) {
        // The table may have fewer types than fields. The copy is filled up with blanks, because
        // readText refuses a line of types whose count differs from the header's. CSV has no such
        // line, so types are not kept there.
        std::vector<std::string> types = table.types;
        types.resize(table.fields.size());
        line(types);
    }
    for (const MenuText::Row& row : table.rows)
        line(row.values);
    return out;
}

MenuText readMenuText(const MenuTextSource& source)
{
    Stream stream(source);
    std::string first;
    // Read with get() and not with line(), because readCsv needs the first line with its CR and LF
    // intact.
    int c = stream.get();
    for (; c >= 0 && c != '\n'; c = stream.get())
        first += char(c);
    // What spreadsheets and Windows editors put before the first line.
    if (first.compare(0, 3, "\xEF\xBB\xBF") == 0)
        first.erase(0, 3);
    std::string magic = first;
    if (!magic.empty() && magic.back() == '\r')
        magic.pop_back();
    // Compared without the magic's last character, so that a first line that names no version gets
    // an error of its own instead of being read as CSV.
    const std::string prefix = std::string(kMenuTextMagic).substr(0, std::string(kMenuTextMagic).size() - 1);
    if (magic.compare(0, prefix.size(), prefix) != 0) {
        // The LF that ended the loop is put back; without it the header would run on into the
        // second line.
        if (c == '\n')
            first += '\n';
        return readCsv(stream, first);
    }
    std::string version = magic.substr(prefix.size());
    if (!version.empty() && version.front() == ' ')
        version.erase(0, 1);
    if (version != "1" && version != "2")
        throw MenuTextError(1, version.empty() ? std::string("the first line names no version of menu text")
                                               : "unknown version \"" + version + "\" of menu text: this menudesk reads versions 1 and 2");
    stream.setLineNo(1);
    return readText(stream, version == "1" ? 1 : 2);
}

// The string served as a source: each call copies the next piece and moves on, and 0 bytes left
// reads as the end of the file.
MenuText readMenuText(const std::string& bytes)
{
    std::size_t at = 0;
    return readMenuText([&](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, bytes.size() - at);
        bytes.copy(buffer, n, at);
        at += n;
        return long(n);
    });
}

// Drops the table and makes it anew from the text. Rows must not hold more values than there are
// fields, since number is looked up by the value's position.
void writeMenuTable(sqlite3* db, const MenuText& table)
{
    // The table's own spelling of "MENU", if it has one: names compare without case.
    // A field the text gives no type keeps the type it had there.
    std::string name = "MENU";
    std::map<std::string, std::string> oldTypes; // upper-case name -> declared type
    {
        sqlite3_stmt* find = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'MENU' COLLATE NOCASE",
                           -1, &find, nullptr);
        // Without such a table the name stays "MENU", no old types are found and the DROP below
        // does nothing.
        if (find && sqlite3_step(find) == SQLITE_ROW)
            name = reinterpret_cast<const char*>(sqlite3_column_text(find, 0));
        sqlite3_finalize(find);
        sqlite3_stmt* columns = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1)", -1, &columns, nullptr);
        sqlite3_bind_text(columns, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (columns && sqlite3_step(columns) == SQLITE_ROW)
            oldTypes[host::upper(reinterpret_cast<const char*>(sqlite3_column_text(columns, 0)))] =
                reinterpret_cast<const char*>(sqlite3_column_text(columns, 1));
        sqlite3_finalize(columns);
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
        // A number field is REAL whatever the text says; otherwise the text's type comes first,
        // then the old table's, then TEXT. An old column declared without a type stays without
        // one, and an old type that isTypeName refuses gives way to TEXT.
        std::string type = "TEXT";
        const auto old = oldTypes.find(host::upper(field));
        if (number.back())
            type = "REAL";
        else if (i < table.types.size() && !table.types[i].empty())
            type = table.types[i];
        else if (old != oldTypes.end() && (old->second.empty() || isTypeName(old->second)))
            type = old->second;
        // Checked again here, because a table passed in need not have come through readText.
        if (!type.empty() && !isTypeName(type))
            throw MenuTextError(3, "field \"" + field + "\": \"" + type + "\" is no type name");
        create += (i ? ", " : "") + quoteName(field) + (type.empty() ? "" : " " + type);
    }
    // The key exists only when both fields do; it is what makes a second row with the same Parent
    // and Item fail at its insert.
    if (parent >= 0 && item >= 0)
        create += ", PRIMARY KEY (" + quoteName(table.fields[std::size_t(parent)]) + ", "
            + quoteName(table.fields[std::size_t(item)]) + ")";
    create += ")";

    // A savepoint: the table is written in a transaction of its own, or within the
    // caller's when one is open.
    exec(db, "SAVEPOINT write_menu_table");
    sqlite3_stmt* stmt = nullptr;
    try {
        // Dropped under its old spelling, made again as "MENU". The old table's indexes go with
        // it, which frees their names for the ones made below.
        exec(db, "DROP TABLE IF EXISTS " + quoteName(name));
        exec(db, create);
        // The field's name as the table spells it, quoted, or nothing when there is no such field;
        // an index is made only when its fields are there.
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

        // No columns are named, so the values go in by position: row.values must be in the order
        // of table.fields, as the columns were created.
        std::string insert = "INSERT INTO \"MENU\" VALUES (";
        for (std::size_t i = 0; i < table.fields.size(); ++i)
            insert += i ? ", ?" : "?";
        insert += ")";
        if (sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        for (const MenuText::Row& row : table.rows) {
            for (std::size_t i = 0; i < row.values.size(); ++i) {
                const MenuText::Value& value = row.values[i];
                if (!value) {
                    sqlite3_bind_null(stmt, int(i + 1));
                    continue;
                }
                double n = 0;
                // The whole text must be a number to be bound as one: "12" in a number field is
                // bound as 12.0, but "12a", where reading stops at the a, is bound as text.
                // from_chars does not depend on the locale.
                const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), n);
                if (number[i] && error == std::errc() && end == value->data() + value->size()) {
                    // SQLite keeps no NaN: it would become a blank.
                    if (std::isnan(n))
                        throw MenuTextError(row.line, "\"" + table.fields[i] + "\" is " + *value
                                                          + ", which is no number: give a number or leave it blank");
                    sqlite3_bind_double(stmt, int(i + 1), n);
                } else {
                    sqlite3_bind_text(stmt, int(i + 1), value->data(), int(value->size()), SQLITE_TRANSIENT);
                }
            }
            const int rc = sqlite3_step(stmt);
            sqlite3_reset(stmt);
            // Old bindings outlive a reset. Cleared, a row with fewer values than fields leaves
            // the others NULL instead of repeating the row before.
            sqlite3_clear_bindings(stmt);
            if (rc != SQLITE_DONE)
                throw MenuTextError(row.line, rc == SQLITE_CONSTRAINT ? "another row has this Parent and Item" : sqlite3_errmsg(db));
        }
        sqlite3_finalize(stmt);
        // RELEASE can still fail, as it commits when no outer transaction is open; the handler
        // would then finalize the statement a second time.
        stmt = nullptr;
        exec(db, "RELEASE write_menu_table");
    } catch (...) {
        sqlite3_finalize(stmt);
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so it is released as well;
        // a caller's own transaction stays open. The result is not looked at, so that the first
        // error is the one passed on.
        sqlite3_exec(db, "ROLLBACK TO write_menu_table; RELEASE write_menu_table", nullptr, nullptr, nullptr);
        throw;
    }
}
