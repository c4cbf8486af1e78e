// `menudesk import --server-setup`: the change notices installed on the server.
#include "CommandLine.h"
#include "Commands.h"
#include "Database.h"
#include "ServerRoles.h"
#include "TableStore.h"

#include <QDir>
#include <QTextStream>

// Each check on the arguments returns before a connection is tried, so a usage error never touches
// the server. After that the order counts: the connection must answer, then the change notices go
// in, then the code roles for the same table. A host::Failure from any of these steps ends the run
// through cli::fail with its message.
int runServerSetup(const QStringList& arguments)
{
    cli::Parser parser("menudesk import", "Sets up the application's PostgreSQL server so that every running desktop "
                                           "takes up a changed table.\nStatus 0 when done, 2 when it could not.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption database = cli::databaseOption();
    const QCommandLineOption serverSetup("server-setup", "Install the change notices on the application's server.");
    const QCommandLineOption tableOption("table", "The table whose changes notify (default MENU).", "NAME", "MENU");
    parser.addOptions({ work, database, serverSetup, tableOption });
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
        // A null pointer means that the folder and the option name no server and the tables live
        // in tables.db, where there is nothing to install.
        host::TableStore* server = tables.server();
        if (!server)
            return cli::fail(workDir + " keeps its tables in tables.db: there is no server to set up"
                             " (give --database or a database.json)");
        waitForServer(*server, kServerWaitSeconds);
        // The result does not tell whether the row notices were installed, as a failure there
        // throws. False only adds the closing remark that changes of fields and indexes still need
        // a superuser's run.
        const bool schema = server->installChangeNotices(table.toStdString());
        out << "Change notices installed for table " << table << " on "
            << QString::fromStdString(server->describe()) << "\n";
        // The letters returned are the codes that got a role; an empty string is a normal outcome
        // and prints as "no code".
        const std::string letters = roles::setUpCodeRoles(*server, table.toStdString());
        out << "Code roles for " << (letters.empty() ? QString("no code") : QString::fromStdString(letters))
            << ": the table readable by each, writable only by its owner\n";
        if (!schema)
            out << "Changes of its fields and indexes notify only when a superuser runs this.\n";
        return 0;
    } catch (const host::Failure& failure) {
        return cli::fail(QString::fromStdString(failure.message()));
    }
}
