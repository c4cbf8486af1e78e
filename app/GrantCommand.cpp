// menudesk grant CODE TABLE --read|--write [--database URL]: on the application's
// PostgreSQL server, a table granted to the role of a security code (ServerRoles.h).
// Status 0 done, 2 could not run.
#include "Commands.h"
#include "CommandLine.h"
#include "Database.h"
#include "ServerRoles.h"
#include "Users.h"
#include "TableStore.h"

#include <QDir>
#include <QTextStream>

// Checks every argument before it opens the database, so a usage error is answered without
// contacting the server. From there on a failure arrives as host::Failure and becomes the
// command's message.
int runGrantCommand(const QStringList& arguments)
{
    cli::Parser parser("menudesk grant", "Grants a table on the application's server to the role of a security code "
                                         "(menudesk_code_x for X): read is SELECT, write is SELECT, INSERT, UPDATE and "
                                         "DELETE.\nStatus 0 when granted, 2 when it could not.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption database = cli::databaseOption();
    const QCommandLineOption read("read", "Let the code's users read the table.");
    const QCommandLineOption write("write", "Let the code's users read and change the table.");
    parser.addOptions({ work, database, read, write });
    parser.addPositionalArgument("CODE", "A security code letter.", "CODE");
    parser.addPositionalArgument("TABLE", "The table.", "TABLE");
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return parser.usageError("takes CODE and TABLE");
    // Equal means both or neither: with no flag it is false == false, with both true == true, and
    // either is refused. Past this line exactly one is set, so testing write alone tells which.
    if (parser.isSet(read) == parser.isSet(write))
        return parser.usageError("takes one of --read and --write");
    std::string code;
    try {
        // A code that cannot be normalized throws, and that is answered as a usage error, not as a
        // failed grant.
        code = host::normalCodes(positional[0].toStdString());
    } catch (const host::Failure& failure) {
        return parser.usageError(QString::fromStdString(failure.message()));
    }
    // Counted on the normalized codes, not on what was typed. It also rules out an empty string,
    // which the calls to front() below rely on.
    if (code.size() != 1)
        return parser.usageError("CODE is one letter");
    // An empty value passes this check, and the database is then the one the folder chooses.
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);
    try {
        host::Database tables(QDir(parser.value(work)).filePath("tables.db"), parser.value(database).toStdString());
        host::TableStore* server = tables.server();
        // A null server means the tables are in the local file, where there are no roles to grant
        // to.
        if (!server)
            return cli::fail("the tables are in tables.db, which grants nothing: whoever may read the file may read "
                             "every table (give --database or a database.json)");
        // The last argument is true for --write and false for --read.
        roles::grantTable(*server, code.front(), positional[1].toStdString(), parser.isSet(write));
        // Reached only when grantTable has not thrown, so the line is printed for a grant that
        // went through. It names the role as well as the table: for code X that is
        // menudesk_code_x.
        QTextStream(stdout) << "granted " << positional[1] << (parser.isSet(write) ? " for writing" : " for reading")
                            << " to " << QString::fromStdString(roles::codeRole(code.front())) << "\n";
        return 0;
    } catch (const host::Failure& failure) {
        return cli::fail(QString::fromStdString(failure.message()));
    }
}
