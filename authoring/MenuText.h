#pragma once

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A menu table as text, as `menudesk export` writes it and `import` and `check` read
// it. Two forms:
// - menu text: the line "menudesk menu table 2", a line of field names, a line of
//   their declared types, then one row a line; fields are separated by tabs, a
//   backslash escapes a tab (\t), a line break (\n), a carriage return (\r) and
//   itself (\\); a blank field holds no value (NULL), \e is an empty text. Version 1
//   has no line of types and no \e.
// - CSV: a header row of field names, then one record a row (RFC 4180 quoting); an
//   empty field holds no value, a quoted empty field ("") is an empty text.
// Rows are in key order ("Parent", then "Item", byte by byte), every field of the
// table, the menu table's own fields first in a fixed order: the same table gives
// the same bytes. Values are kept as they are, trailing blanks included.
struct MenuText {
    using Value = std::optional<std::string>; // nullopt: no value (NULL)
    std::vector<std::string> fields;
    // Declared types, as fields ("" where a field has none); empty when the file
    // gives no types (CSV, version 1).
    std::vector<std::string> types;
    struct Row {
        int line = 0; // where the row starts in the file, from 1
        std::vector<Value> values;
    };
    std::vector<Row> rows;
};

inline constexpr const char* kMenuTextMagic = "menudesk menu table ";
inline constexpr int kMenuTextVersion = 2;

// A file that cannot be read as either form: its line and what is wrong.
struct MenuTextError : std::runtime_error {
    MenuTextError(int line_, const std::string& message) : std::runtime_error(message), line(line_) { }
    int line;
};

enum class MenuTextForm { Text, Csv };
std::string writeMenuText(const MenuText& table, MenuTextForm form);
// Reads either form (the first line tells which) as a stream, a UTF-8 byte-order mark
// and CRLF line ends taken: no more of it than the rows that a menu may hold
// (menu::kMaxMenuEntries). Throws MenuTextError: an unknown version, a malformed
// line, a row past the limit.
// source fills a buffer with what it has ready: the bytes given, 0 at the end, -1
// when the file cannot be read on.
using MenuTextSource = std::function<long(char* buffer, std::size_t size)>;
MenuText readMenuText(const MenuTextSource& source);
MenuText readMenuText(const std::string& bytes);

// Whether text can stand as a field's declared type in a table definition: a type
// name of words, with at most a size in parentheses ("INTEGER", "VARCHAR(40)",
// "double precision", "numeric(10,2)", "integer[]"). Nothing else reaches the SQL.
bool isTypeName(const std::string& text);

// Makes the table "MENU" in db from the text, with the key ("Parent", "Item") and the
// indexes "Parent-Item-Order" and "Menu tag", replacing a table "MENU" that db holds,
// in one transaction (a savepoint within the caller's, when one is open).
// Types: "Parent order", "Item order" and "Menu tag" REAL; any other field the type
// the text gives, else the replaced table's type of that field, else TEXT. Throws
// MenuTextError for a row that the table refuses (two rows of one key, a number
// field holding nan), std::runtime_error for what SQLite refuses.
void writeMenuTable(sqlite3* db, const MenuText& table);
