// menudesk import FILE [--work DIR]: the menu table made anew from a file of export,
// after check finds no error in it (see writeFolderMenuTable for how a folder is written).
#include "Commands.h"
#include "CommandLine.h"
#include "HeadlessHost.h"
#include "MenuCheck.h"
#include "Database.h"
#include "MenuTable.h"
#include "ServerSetup.h"
#include "TableStore.h"
#include "TableFile.h"

#include <QDir>
#include <QTextStream>


int runImportCommand(const QStringList& arguments)
{
    // Looked for before parsing, because the parser below does not declare this option.
    if (arguments.contains("--server-setup"))
        return runServerSetup(arguments);
    cli::Parser parser("menudesk import", "Makes the table MENU from a file, after check finds no error in it.\n"
                                          "Status 0 when imported, 1 when the file has errors, 2 when it could not run.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption database = cli::databaseOption();
    parser.addOptions({ work, database });
    parser.addPositionalArgument("FILE", "A file written by menudesk export (menu text or CSV).", "FILE");
    // A value here means that parsing has settled the outcome, and it is the exit status to
    // return.
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (parser.positionalArguments().size() != 1)
        return parser.usageError("takes one FILE");
    const QString file = parser.positionalArguments().front();
    const QString folder = parser.value(work);
    if (!QDir(folder).exists()) {
        cli::fail("no such folder: " + folder);
        return 2;
    }
    // A null table means the file could not be loaded, status 2. A table with an error text was
    // loaded but cannot be used, which counts as errors in the file, status 1.
    auto table = TableFile::load(file);
    if (!table)
        return 2;
    if (!table->error.isEmpty()) {
        QTextStream(stdout) << table->error << "\nnothing imported\n";
        return 1;
    }
    {
        // The check runs on the loaded file's own database, with the target folder only as work
        // folder, so the folder's present menu table plays no part in it. The block destroys this
        // host before the import writes anything.
        auto headless = HeadlessHost::start(folder, table->databasePath());
        if (!headless)
            return 2;
        CheckReport report;
        try {
            report = checkMenuTable(headless->host());
        } catch (const host::Failure& failure) {
            cli::fail(QString::fromStdString(failure.message()));
            return 2;
        }
        // Only errors stop the import. With warnings alone the report is not printed and the
        // import goes on.
        if (report.count(Finding::Severity::Error) > 0) {
            printCheckReport(report, file, table->lines(), false);
            QTextStream(stdout) << "nothing imported\n";
            return 1;
        }
    }

    const QDir dir(folder);
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);
    try {
        // server() decides where the rows go, not the option alone. When it is null, control
        // leaves the try block, which closes this Database before the folder's table is written
        // below.
        host::Database tables(dir.filePath("tables.db"), parser.value(database).toStdString());
        if (host::TableStore* server = tables.server()) {
            // A full server frees a connection once some desktop lets go of its own.
            waitForServer(*server, kServerWaitSeconds);
            writeServerMenuTable(*server, table->text);
            QTextStream(stdout) << "imported " << table->text.rows.size() << " rows into "
                                << QString::fromStdString(server->describe()) << "\n";
            return 0;
        }
    } catch (const host::Failure& failure) {
        // A failed server import ends here and never falls back to writing the folder.
        return cli::fail(QString::fromStdString(failure.message()));
    }
    QString written;
    try {
        // The returned text names the place written to and is used only in the message below.
        written = writeFolderMenuTable(folder, table->text);
    } catch (const std::runtime_error& error) {
        return cli::fail(QString::fromStdString(error.what()));
    }
    QTextStream(stdout) << "imported " << table->text.rows.size() << " rows into " << written << "\n";
    return 0;
}
