// menudesk export [--work DIR] [--csv] [FILE]: the menu table as text that diffs well.
#include "Commands.h"
#include "CommandLine.h"
#include "HeadlessHost.h"
#include "Database.h"
#include "MenuTable.h"

#include <QDir>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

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
    // Without a host the command ends here with 2 and adds no message at this point. The host is
    // held until the function returns, so it is there while the table is read.
    auto headless = HeadlessHost::start(parser.value(work), {}, parser.value(database));
    if (!headless)
        return 2;
    // The whole text is built in memory before any output is opened, so a table that cannot be
    // read leaves an existing FILE as it was and prints no partial export.
    std::string bytes;
    try {
        host::Database tables(QDir(parser.value(work)).filePath("tables.db"), parser.value(database).toStdString());
        bytes = writeMenuText(readMenuTable(tables), parser.isSet(csv) ? MenuTextForm::Csv : MenuTextForm::Text);
    } catch (const host::Failure& failure) {
        cli::fail(QString::fromStdString(failure.message()));
        return 2;
    }
    // value(0) gives an empty string when no FILE was named, so no argument and "-" both lead to
    // standard output.
    const QString file = parser.positionalArguments().value(0);
    if (file.isEmpty() || file == "-") {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    // QSaveFile writes to a temporary file and puts it in FILE's place only at commit. The
    // conditions run in order and stop at the first failure: if the open or a short write fails,
    // commit is not reached and the old FILE stays.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())
        || !out.commit()) {
        cli::fail("cannot write " + file + ": " + out.errorString());
        return 2;
    }
    return 0;
}
