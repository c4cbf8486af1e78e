/*
 * Turns a menu table held as text into one PostgreSQL script and runs it as a single write
 * transaction. The server's current description of the table decides between creating it and
 * emptying and adjusting it; both ways then share the steps that add a missing key or index,
 * insert the rows and notify listeners. Nothing is changed on the server while the script is being
 * built, so a bad type name is thrown before any statement runs. guard enters the script only when
 * the table already exists.
 */
#include "ServerSetup.h"

#include "Database.h"
#include "MenuRules.h"
#include "MenuText.h"
#include "TableStore.h"
#include "host/Text.h"

#include <set>

void writeServerMenuTable(host::TableStore& server, const MenuText& text, const std::string& guard)
{
    std::shared_ptr<const host::ServerTableInfo> existing;
    try {
        existing = std::static_pointer_cast<const host::ServerTableInfo>(server.table("MENU"));
    } catch (const host::Failure& failure) {
        // Only a table that is not there leaves existing null and leads to CREATE TABLE; any other
        // failure says nothing about whether the table exists, so it goes to the caller.
        if (failure.code() != host::ErrorCode::TableNotFound)
            throw;
    }
    // Gives the type for a field that is created or added; a column the table already has does not
    // come through here. The type goes into the SQL unquoted, which is why isTypeName must accept
    // it first. With no types in the text, "Menu tag" becomes double precision and a field of the
    // application's own becomes text.
    const auto typeOf = [&](std::size_t i) -> std::string {
        if (menu::isNumberFieldName(text.fields[i]))
            return "double precision";
        const std::string given = i < text.types.size() ? text.types[i] : std::string();
        if (given.empty())
            return "text";
        if (!isTypeName(given))
            throw host::Failure(host::ErrorCode::DatabaseError, "\"" + given + "\" is no type name");
        // SQLite's REAL holds a double; the server's real would round it.
        return host::equalsIgnoreCase(given, "REAL") ? "double precision" : given;
    };
    const auto field = [&](const char* wanted) -> int {
        for (std::size_t i = 0; i < text.fields.size(); ++i)
            if (host::equalsIgnoreCase(text.fields[i], wanted))
                return int(i);
        return -1;
    };
    std::string name = existing ? existing->name : "MENU";
    std::string table = existing ? existing->from : host::quoteIdentifier(name);
    // Kept parallel to text.fields: entry i names the column that takes value i of each row, so
    // both branches must add exactly one entry per field.
    std::vector<std::string> columns; // the table's name of each field of the text
    std::string sql;
    // Whether the key and each index stand once the fields are changed.
    bool keyStands = false;
    std::set<std::string> indexesStanding;
    if (!existing) {
        sql += "CREATE TABLE " + table + " (";
        for (std::size_t i = 0; i < text.fields.size(); ++i) {
            sql += (i ? ", " : "") + host::quoteIdentifier(text.fields[i]) + " " + typeOf(i);
            columns.push_back(text.fields[i]);
        }
        sql += ");\n";
    } else {
        // The table stays the same table, its owner, rights, trigger and comments with
        // it: its rows are replaced and its fields changed only where the text differs.
        // The lock makes a second import wait for this one, which then replaces all
        // the rows this one wrote.
        sql += "LOCK TABLE " + table + " IN SHARE ROW EXCLUSIVE MODE;\n" + guard + "DELETE FROM " + table + ";\n";
        // Positions in existing->columns, the same numbering that the key and the indexes use
        // below. PostgreSQL drops a key or an index along with any column it covers, so these
        // positions tell which of them are lost.
        std::set<int> dropped;
        for (std::size_t c = 0; c < existing->columns.size(); ++c) {
            if (field(existing->columns[c].c_str()) < 0) {
                sql += "ALTER TABLE " + table + " DROP COLUMN " + host::quoteIdentifier(existing->columns[c]) + ";\n";
                dropped.insert(int(c));
            }
        }
        for (std::size_t i = 0; i < text.fields.size(); ++i) {
            const int c = existing->column(text.fields[i]);
            if (c < 0) {
                sql += "ALTER TABLE " + table + " ADD COLUMN " + host::quoteIdentifier(text.fields[i]) + " " + typeOf(i) + ";\n";
                columns.push_back(text.fields[i]);
                continue;
            }
            // The match ignores case but quoted identifiers do not, so the table's own spelling is
            // used: a text field "menu tag" writes to an existing column "Menu Tag".
            columns.push_back(existing->columns[std::size_t(c)]);
            // The table has no rows left to convert.
            if (menu::isNumberFieldName(text.fields[i]) && existing->kinds[std::size_t(c)] != host::ServerTableInfo::Kind::Number)
                sql += "ALTER TABLE " + table + " ALTER COLUMN " + host::quoteIdentifier(columns.back())
                    + " TYPE double precision USING NULL;\n";
        }
        const auto stands = [&](const std::vector<int>& of) {
            if (of.empty())
                return false;
            for (int c : of)
                if (c < 0 || dropped.count(c))
                    return false;
            return true;
        };
        // A key over "Parent", "Item" and a third column that the text lacks goes with that
        // column, so keyStands is false and a key on the first two is added below. When no key is
        // listed for the existing table, none is added.
        keyStands = existing->key.empty() || stands(existing->key);
        for (const host::IndexInfo& index : existing->indexes)
            if (stands(index.columns))
                indexesStanding.insert(index.name);
    }
    const int parent = field("Parent"), item = field("Item");
    if (!keyStands && parent >= 0 && item >= 0)
        sql += "ALTER TABLE " + table + " ADD PRIMARY KEY (" + host::quoteIdentifier(columns[std::size_t(parent)]) + ", "
            + host::quoteIdentifier(columns[std::size_t(item)]) + ");\n";
    const int parentOrder = field("Parent order"), itemOrder = field("Item order"), tag = field("Menu tag");
    // An index that still stands must not be created again: the name would be taken and the whole
    // transaction would fail. The lookup uses kOrderIndex while the statement spells the name out,
    // so the two must agree.
    if (parentOrder >= 0 && itemOrder >= 0 && !indexesStanding.count(menu::kOrderIndex))
        sql += "CREATE INDEX \"Parent-Item-Order\" ON " + table + " (" + host::quoteIdentifier(columns[std::size_t(parentOrder)])
            + ", " + host::quoteIdentifier(columns[std::size_t(itemOrder)]) + ");\n";
    if (tag >= 0 && !indexesStanding.count("Menu tag"))
        sql += "CREATE INDEX \"Menu tag\" ON " + table + " (" + host::quoteIdentifier(columns[std::size_t(tag)]) + ");\n";

    std::string into = "INSERT INTO " + table + " (";
    for (std::size_t i = 0; i < columns.size(); ++i)
        into += (i ? ", " : "") + host::quoteIdentifier(columns[i]);
    into += ") VALUES (";
    // Rows go in after the column changes, so each INSERT can name the final columns. A value of
    // nullopt is written as NULL, while an empty text passes through serverLiteral and stays a
    // value.
    for (const MenuText::Row& row : text.rows) {
        std::string values;
        for (std::size_t i = 0; i < row.values.size(); ++i)
            values += (i ? ", " : "") + (row.values[i] ? host::serverLiteral(*row.values[i]) : std::string("NULL"));
        sql += into + values + ");\n";
    }
    // PostgreSQL delivers a notification only when its transaction commits, so listeners hear
    // nothing of an import that is rolled back and find the new rows when they read after it.
    sql += std::string("NOTIFY ") + host::TableStore::kChannel + ", " + host::serverLiteral(name) + ";\n";
    server.writeTransaction(sql, "Importing table \"" + name + "\"");
}
