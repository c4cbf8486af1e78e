// Random menu tables through the builder (lBuildMenu), the desktop's bar made from
// what it built, and the handler (HandleMenu) on chosen ids.
//
// An input is text. Its first line holds options:
//   drop=FIELD   the table lacks it (+ for blank)       lower / upper   field names in that case
//   textnums     orders and tags stored as text    noindex         no "Parent-Item-Order" index
//   notagindex   no "Menu tag" index               nokey           no primary key
//   table=NAME   the table's name (default MENU)   code=CODES      the security code string
//   choose=ID    a choice for the handler (up to 16)
// Each further line is a row, its fields split by tabs in table order; an empty field
// is NULL, and a field that reads as a number is stored as one unless textnums.
#include "FuzzSupport.h"

#include "Desktop.h"
#include "HostPrivate.h"
#include "host/Failure.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace {

constexpr std::size_t MaxRows = 2000;
constexpr std::size_t MaxChoices = 16;

const char* const fieldNames[] = { "Parent", "Item", "Parent order", "Item order", "Host constant", "Initial state",
                                   "Accelerator keys", "Exec", "Multi_Instance?", "Security", "Lib", "Param", "Menu tag" };
constexpr int fieldCount = 13;
bool isNumberField(int i) { return i == 2 || i == 3 || i == 12; }

struct Table {
    std::string name = "MENU", code = "ABC", drop;
    bool lower = false, upper = false, textNumbers = false, index = true, tagIndex = true, key = true;
    std::vector<std::int16_t> choices;
    std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> split(const std::string& line, char by)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(by, start);
        parts.push_back(line.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

Table parse(const std::string& input)
{
    Table table;
    std::istringstream lines(input);
    std::string line;
    std::getline(lines, line);
    for (const std::string& word : split(line, ' ')) {
        const auto value = [&](const char* key) { return word.substr(std::char_traits<char>::length(key)); };
        if (word.rfind("drop=", 0) == 0) {
            table.drop = value("drop=");
            std::replace(table.drop.begin(), table.drop.end(), '+', ' ');
        }
        else if (word.rfind("table=", 0) == 0) table.name = value("table=");
        else if (word.rfind("code=", 0) == 0) table.code = value("code=");
        else if (word.rfind("choose=", 0) == 0 && table.choices.size() < MaxChoices) {
            int id = 0;
            const std::string v = value("choose=");
            std::from_chars(v.data(), v.data() + v.size(), id);
            table.choices.push_back(std::int16_t(id));
        }
        else if (word == "lower") table.lower = true;
        else if (word == "upper") table.upper = true;
        else if (word == "textnums") table.textNumbers = true;
        else if (word == "noindex") table.index = false;
        else if (word == "notagindex") table.tagIndex = false;
        else if (word == "nokey") table.key = false;
    }
    while (table.rows.size() < MaxRows && std::getline(lines, line))
        table.rows.push_back(split(line, '\t'));
    return table;
}

std::string quoted(std::string name)
{
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string fieldName(const Table& table, int i)
{
    std::string name = fieldNames[i];
    for (char& c : name) {
        if (table.lower && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (table.upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return name;
}

// Writes tables.db anew; false when SQLite refuses the table (a name it cannot take).
bool writeDatabase(const Table& table)
{
    const std::string path = fuzz::file("tables.db");
    QFile::remove(QString::fromStdString(path));
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    std::vector<int> fields;
    for (int i = 0; i < fieldCount; ++i)
        if (fieldNames[i] != table.drop)
            fields.push_back(i);
    std::string create = "CREATE TABLE " + quoted(table.name) + " (";
    std::string insert = "INSERT INTO " + quoted(table.name) + " VALUES (";
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const int i = fields[f];
        create += (f ? ", " : "") + quoted(fieldName(table, i)) + (isNumberField(i) && !table.textNumbers ? " REAL" : " TEXT");
        insert += f ? ", ?" : "?";
    }
    const bool keyed = table.key && table.drop != "Parent" && table.drop != "Item";
    create += keyed ? ", PRIMARY KEY (" + quoted(fieldName(table, 0)) + ", " + quoted(fieldName(table, 1)) + "))" : ")";
    insert += ")";
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok && table.index && table.drop != "Parent order" && table.drop != "Item order")
        sqlite3_exec(db, ("CREATE INDEX \"Parent-Item-Order\" ON " + quoted(table.name) + " (" + quoted(fieldName(table, 2))
                          + ", " + quoted(fieldName(table, 3)) + ")").c_str(), nullptr, nullptr, nullptr);
    if (ok && table.tagIndex && table.drop != "Menu tag")
        sqlite3_exec(db, ("CREATE INDEX \"Menu tag\" ON " + quoted(table.name) + " (" + quoted(fieldName(table, 12)) + ")").c_str(),
                     nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    if (ok && sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        for (const std::vector<std::string>& row : table.rows) {
            for (std::size_t f = 0; f < fields.size(); ++f) {
                const int i = fields[f];
                const std::string value = std::size_t(i) < row.size() ? row[std::size_t(i)] : std::string();
                double number = 0;
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
                if (value.empty())
                    sqlite3_bind_null(stmt, int(f + 1));
                else if (!table.textNumbers && error == std::errc() && end == value.data() + value.size())
                    sqlite3_bind_double(stmt, int(f + 1), number);
                else
                    sqlite3_bind_text(stmt, int(f + 1), value.data(), int(value.size()), SQLITE_TRANSIENT);
            }
            sqlite3_step(stmt); // a duplicate key is refused, as any database would
            sqlite3_reset(stmt);
        }
    }
    sqlite3_finalize(stmt);
    ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Table table = parse(std::string(reinterpret_cast<const char*>(data), size));
    if (!writeDatabase(table))
        return -1; // not kept in the corpus
    fuzz::FuzzHost fh;
    host::Host& host = *fh.host;
    constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
    constexpr host::Declared<void(std::int16_t)> HandleMenu { "HandleMenu" };
    // Failures end in the host's box in the real desktop; here they end the input.
    try {
        host::TCursor tcMenu(host);
        host::Library libUtil(host);
        if (!libUtil.open("MENU") || !tcMenu.open(table.name))
            return 0;
        libUtil.call(lBuildMenu, tcMenu, table.code);
        host::Desktop& desktop = host.d().desktop();
        if (desktop.applicationMenuShown())
            desktop.shownMenu();
        for (std::int16_t id : table.choices) {
            if (host.d().exitRequested())
                break;
            libUtil.call(HandleMenu, id);
            fuzz::settle();
        }
    } catch (const host::Failure&) {
    }
    return 0;
}
