#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

// A menu table as text, as `menudesk export` writes it and `import` and `check` read
// it. Two forms:
// - menu text: the line "menudesk menu table 1", a line of field names, then one row
//   a line; fields are separated by tabs, a backslash escapes a tab (\t), a line
//   break (\n), a carriage return (\r) and itself (\\); an empty field is blank.
// - CSV: a header row of field names, then one record a row (RFC 4180 quoting).
// Rows are in key order ("Parent", then "Item", byte by byte), every field of the
// table, the menu table's own fields first in a fixed order: the same table gives
// the same bytes.
struct MenuText {
    std::vector<std::string> fields;
    struct Row {
        int line = 0; // where the row starts in the file, from 1
        std::vector<std::string> values;
    };
    std::vector<Row> rows;
};

inline constexpr const char* kMenuTextMagic = "menudesk menu table 1";

// A file that cannot be read as either form: its line and what is wrong.
struct MenuTextError : std::runtime_error {
    MenuTextError(int line_, const std::string& message) : std::runtime_error(message), line(line_) { }
    int line;
};

enum class MenuTextForm { Text, Csv };
std::string writeMenuText(const MenuText& table, MenuTextForm form);
// Reads either form (the first line tells which); throws MenuTextError.
MenuText readMenuText(const std::string& bytes);

// Makes the table "MENU" in db from the text, with its fields' proper types, the key
// ("Parent", "Item") and the indexes "Parent-Item-Order" and "Menu tag", replacing
// a table "MENU" that db holds. Throws MenuTextError for a row that the table
// refuses (two rows of one key), std::runtime_error for what SQLite refuses.
void writeMenuTable(sqlite3* db, const MenuText& table);
