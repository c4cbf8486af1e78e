/*
 * Installs change notices on the PostgreSQL server from the command line, and replaces the
 * server's menu table with one read from text. The command checks its options before it opens the
 * database, and turns a Failure into a message and an exit status. The table writer looks at the
 * existing table to choose between emptying and rebuilding it, then sends everything as one
 * transaction that ends with a notification.
 */
#include "ServerSetup.h"

#include "CommandLine.h"
#include "Commands.h"
#include "Database.h"
#include "MenuRules.h"
#include "MenuText.h"
#include "TableStore.h"
#include "host/Text.h"

#include <QDir>
#include <QTextStream>

int runServerSetup(const QStringList& arguments)
{
    cli::Parser parser("menudesk import", "Sets up the application's PostgreSQL server so that every running desktop "
                                           "takes up a changed table.\nStatus 0 when done, 2 when it could not.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption database = cli::databaseOption();
    const QCommandLineOption serverSetup("server-setup", "Install the change notices on the application's server.");
    const QCommandLineOption tableOption("table", "The table whose changes notify (default MENU).", "NAME", "MENU");
    parser.addOptions({ work, database, serverSetup, tableOption });
    // A status means the run ends here, with that value as its exit code.
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (!parser.isSet(serverSetup))
        return parser.usageError("takes --server-setup");
    if (!parser.positionalArguments().isEmpty())
        return parser.usageError("takes no arguments: " + parser.positionalArguments().join(' '));
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);
    const QString workDir = parser.value(work);
    const QString table = parser.value(tableOption);
    QTextStream out(stdout);
    try {
        host::Database tables(QDir(workDir).filePath("tables.db"), parser.value(database).toStdString());
        // Null when the tables are kept in the local file, where there is nothing to install.
        host::TableStore* server = tables.server();
        if (!server)
            return cli::fail(workDir + " keeps its tables in tables.db: there is no server to set up"
                             " (give --database or a database.json)");
        // False means that the notices for rows are in place but those for fields and indexes are
        // not. That still counts as done, with a note and status 0.
        const bool schema = server->installChangeNotices(table.toStdString());
        out << "Change notices installed for table " << table << " on "
            << QString::fromStdString(server->describe()) << "\n";
        if (!schema)
            out << "Changes of its fields and indexes notify only when a superuser runs this.\n";
        return 0;
    } catch (const host::Failure& failure) {
        return cli::fail(QString::fromStdString(failure.message()));
    }
}

namespace {

// A string constant the server reads the same whatever standard_conforming_strings says.
std::string literal(const std::string& text)
{
    // In an E string the backslash is always an escape character, so it is doubled like the quote:
    // a'b\c becomes E'a''b\\c'.
    std::string quoted = "E'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            quoted += c;
        quoted += c;
    }
    return quoted + "'";
}

} // namespace

void writeServerMenuTable(host::TableStore& server, const MenuText& text)
{
    std::string name = "MENU";
    bool sameFields = false;
    try {
        const auto existing = server.table("MENU");
        name = existing->name;
        // The fields must agree in number and order, ignoring case, because the INSERT statements
        // below name no columns. Column types are not compared.
        sameFields = existing->columns.size() == text.fields.size();
        for (std::size_t i = 0; sameFields && i < text.fields.size(); ++i)
            sameFields = host::equalsIgnoreCase(existing->columns[i], text.fields[i]);
    } catch (const host::Failure& failure) {
        // A missing table is expected: the name stays "MENU" and sameFields stays false, so the
        // table is created. Other failures go on to the caller.
        if (failure.code() != host::ErrorCode::TableNotFound)
            throw;
    }
    const std::string table = host::quoteIdentifier(name);
    std::string sql;
    if (sameFields) {
        // Emptying the table instead of dropping it keeps its grants, triggers and indexes, which
        // a DROP TABLE would take along.
        sql += "DELETE FROM " + table + ";\n";
    } else {
        const auto field = [&](const char* wanted) -> std::string {
            for (const std::string& f : text.fields)
                if (host::equalsIgnoreCase(f, wanted))
                    return host::quoteIdentifier(f);
            return {};
        };
        // The new table keeps the old one's spelling, since a quoted name is case-sensitive in
        // PostgreSQL.
        sql += "DROP TABLE IF EXISTS " + table + ";\nCREATE TABLE " + table + " (";
        for (std::size_t i = 0; i < text.fields.size(); ++i)
            sql += (i ? ", " : "") + host::quoteIdentifier(text.fields[i])
                + (menu::isNumberFieldName(text.fields[i]) ? " double precision" : " text");
        if (!field("Parent").empty() && !field("Item").empty())
            sql += ", PRIMARY KEY (" + field("Parent") + ", " + field("Item") + ")";
        sql += ");\n";
        if (!field("Parent order").empty() && !field("Item order").empty())
            sql += "CREATE INDEX \"Parent-Item-Order\" ON " + table + " (" + field("Parent order") + ", " + field("Item order") + ");\n";
        if (!field("Menu tag").empty())
            sql += "CREATE INDEX \"Menu tag\" ON " + table + " (" + field("Menu tag") + ");\n";
    }
    for (const MenuText::Row& row : text.rows) {
        std::string values;
        // Numbers are sent as string constants too, and the server converts them to the column's
        // type: E'12' becomes 12 in a double precision column. Text that is no number makes the
        // server refuse the statement, and with it the whole import.
        for (std::size_t i = 0; i < row.values.size(); ++i)
            values += (i ? ", " : "") + (row.values[i].empty() ? std::string("NULL") : literal(row.values[i]));
        sql += "INSERT INTO " + table + " VALUES (" + values + ");\n";
    }
    // PostgreSQL delivers a notification only at commit, so listeners hear of the table once its
    // new rows can be read, and hear nothing if the import fails.
    sql += std::string("NOTIFY ") + host::TableStore::kChannel + ", " + literal(name) + ";\n";
    server.writeTransaction(sql, "Importing table \"" + name + "\"");
}
