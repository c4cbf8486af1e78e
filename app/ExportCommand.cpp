// menudesk export [--work DIR] [--csv] [FILE]: the menu table as text that diffs well.
#include "Commands.h"
#include "CommandLine.h"
#include "HeadlessHost.h"
#include "MenuRules.h"
#include "MenuText.h"
#include "Database.h"
#include "host/Text.h"
#include "TableStore.h"

#include <QDir>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sqlite3.h>

namespace {

// Every row of the table as it is stored, not as a cursor reads it: blanks (NULL)
// apart from empty texts, trailing blanks kept, so that what export writes imports
// as the same table.
struct StoredTable {
    std::vector<std::string> fields, types;
    std::vector<std::vector<MenuText::Value>> rows;
};

StoredTable readStored(host::Database& tables)
{
    StoredTable stored;
    if (host::TableStore* server = tables.server()) {
        const auto info = std::static_pointer_cast<const host::ServerTableInfo>(server->table("MENU"));
        stored.fields = info->columns;
        const host::TableStore::Rows types = server->query(
            "SELECT pg_catalog.format_type(a.atttypid, a.atttypmod) FROM pg_catalog.pg_attribute a"
            " WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
            { info->from }, "Reading the fields of \"" + info->name + "\" failed");
        for (const auto& type : types)
            stored.types.push_back(type[0].value_or(std::string()));
        stored.types.resize(stored.fields.size());
        const host::TableStore::Rows rows = server->query("SELECT * FROM " + info->from, {}, "Reading \"" + info->name + "\" failed");
        for (const auto& row : rows) {
            std::vector<MenuText::Value> values;
            for (int c = 0; c < int(stored.fields.size()); ++c) {
                if (!row[std::size_t(c)]) {
                    values.emplace_back();
                    continue;
                }
                std::string value = *row[std::size_t(c)];
                // Floating point numbers in the shortest form, as SQLite's tables give them.
                const std::string& type = stored.types[std::size_t(c)];
                if (type == "double precision" || type == "real") {
                    char* end = nullptr;
                    const double number = std::strtod(value.c_str(), &end);
                    if (end && *end == '\0' && !value.empty())
                        value = host::numberText(number);
                }
                values.emplace_back(std::move(value));
            }
            stored.rows.push_back(std::move(values));
        }
        return stored;
    }
    const auto info = tables.table("MENU");
    stored.fields = info->columns;
    stored.types = info->types;
    sqlite3* db = tables.handle();
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT * FROM " + host::quoteIdentifier(info->name)).c_str(), -1, &select, nullptr) != SQLITE_OK)
        tables.sqlFailure("Reading \"" + info->name + "\" failed");
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        std::vector<MenuText::Value> values;
        for (int c = 0; c < int(stored.fields.size()); ++c) {
            switch (sqlite3_column_type(select, c)) {
            case SQLITE_NULL: values.emplace_back(); break;
            case SQLITE_INTEGER: values.emplace_back(std::to_string(sqlite3_column_int64(select, c))); break;
            case SQLITE_FLOAT: values.emplace_back(host::numberText(sqlite3_column_double(select, c))); break;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
                values.emplace_back(std::string(text ? text : "", std::size_t(sqlite3_column_bytes(select, c))));
            }
            }
        }
        stored.rows.push_back(std::move(values));
    }
    sqlite3_finalize(select);
    if (rc != SQLITE_DONE)
        tables.sqlFailure("Reading \"" + info->name + "\" failed");
    return stored;
}

MenuText readMenuTable(host::Database& tables)
{
    StoredTable stored = readStored(tables);
    // The menu table's own fields first, in their fixed order, then any others as
    // the table lists them.
    std::vector<std::size_t> order;
    for (const std::string& name : menu::menuFieldNames())
        for (std::size_t i = 0; i < stored.fields.size(); ++i)
            if (host::equalsIgnoreCase(stored.fields[i], name))
                order.push_back(i);
    for (std::size_t i = 0; i < stored.fields.size(); ++i)
        if (std::find(order.begin(), order.end(), i) == order.end())
            order.push_back(i);
    MenuText table;
    for (std::size_t i : order) {
        table.fields.push_back(stored.fields[i]);
        table.types.push_back(stored.types[i]);
    }
    for (std::vector<MenuText::Value>& values : stored.rows) {
        MenuText::Row row;
        for (std::size_t i : order)
            row.values.push_back(std::move(values[i]));
        table.rows.push_back(std::move(row));
    }
    // Key order, whatever order the table keeps: fields 0 and 1 are Parent and Item
    // where the table has them; the rest break ties between rows of a table without key.
    std::sort(table.rows.begin(), table.rows.end(),
              [](const MenuText::Row& a, const MenuText::Row& b) { return a.values < b.values; });
    return table;
}

} // namespace

int runExportCommand(const QStringList& arguments)
{
    cli::Parser parser("menudesk export", "Writes the menu table as text: one row a line, in key order, every field.\n"
                                          "Status 0 when written, 2 when it could not run.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption database = cli::databaseOption();
    const QCommandLineOption csv("csv", "Write CSV with a header row instead of menu text.");
    parser.addOptions({ work, database, csv });
    parser.addPositionalArgument("FILE", "Where to write (default: standard output).", "[FILE]");
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (parser.positionalArguments().size() > 1)
        return parser.usageError("takes one FILE at most");
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);
    auto headless = HeadlessHost::start(parser.value(work), {}, parser.value(database));
    if (!headless)
        return 2;
    std::string bytes;
    try {
        host::Database tables(QDir(parser.value(work)).filePath("tables.db"), parser.value(database).toStdString());
        bytes = writeMenuText(readMenuTable(tables), parser.isSet(csv) ? MenuTextForm::Csv : MenuTextForm::Text);
    } catch (const host::Failure& failure) {
        cli::fail(QString::fromStdString(failure.message()));
        return 2;
    }
    const QString file = parser.positionalArguments().value(0);
    if (file.isEmpty() || file == "-") {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())
        || !out.commit()) {
        cli::fail("cannot write " + file + ": " + out.errorString());
        return 2;
    }
    return 0;
}
