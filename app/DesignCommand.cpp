// menudesk design [--work DIR] [--database URL]: the menu designer's window.
// menudesk new DIR: a new application's folder that runs as it is.
#include "CommandLine.h"
#include "Commands.h"
#include "DesignerWindow.h"
#include "NewApplication.h"
#include "QtEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

int runDesignCommand(const QStringList& arguments)
{
    cli::Parser parser("menudesk design", "Opens the menu designer on the application's menu table.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption database = cli::databaseOption();
    parser.addOptions({ work, database });
    // This tests whether a status is there, not its value: a status of 0 ends the command too, and
    // only an empty result goes on.
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (!parser.positionalArguments().isEmpty())
        return parser.usageError("takes no arguments: " + parser.positionalArguments().join(' '));
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);
    const QString folder = parser.value(work);
    if (!QDir(folder).exists())
        return cli::fail("no such folder: " + folder);
    // Asked before QApplication is made, because Qt aborts the process when it finds no display to
    // connect to, and the command could then return no status of its own.
    if (!cli::hasDisplay())
        return cli::fail("no display to show the designer on (DISPLAY and WAYLAND_DISPLAY are not set)");
    // Has to come before QApplication, which reads its environment while it is constructed.
    host::prepareQtEnvironment();
    // QApplication keeps references to argc and argv, so both must outlive it: they are declared
    // first and so destroyed last. Qt sees the program name alone, not the command's options.
    int argc = 1;
    char name[] = "menudesk";
    char* argv[] = { name, nullptr };
    QApplication app(argc, argv);
    QApplication::setApplicationName("menudesk");
    QApplication::setApplicationVersion(MENUDESK_VERSION);
    QApplication::setDesktopFileName("menudesk");
    // Declared after app, so the window is destroyed first; a widget must not outlive the
    // application object.
    DesignerWindow window(folder, parser.value(database));
    // A load error is reported but does not end the command: the window still opens, and the
    // status is the event loop's.
    if (!window.loadError().isEmpty())
        QTextStream(stderr) << "menudesk: " << window.loadError() << "\n";
    window.show();
    return QApplication::exec();
}

int runNewCommand(const QStringList& arguments)
{
    cli::Parser parser("menudesk new", "Makes a new application's folder: tables.db with a menu table, a launcher form\n"
                                       "that builds the bar, a starter library script and a README.\n"
                                       "Status 0 when made, 2 when it could not be.");
    parser.addPositionalArgument("DIR", "The folder to make (it may exist if it is empty).", "DIR");
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (parser.positionalArguments().size() != 1)
        return parser.usageError("takes one DIR");
    const QString folder = parser.positionalArguments().front();
    // The error text is the result: empty means the folder was made, anything else is the reason
    // it was not.
    if (const QString error = makeApplication(folder); !error.isEmpty())
        return cli::fail(error);
    QTextStream(stdout) << "made " << folder << ": run it with menudesk --work " << folder << "\n";
    return 0;
}
