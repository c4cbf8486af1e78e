// menudesk: the desktop host running a table-driven application.
//
//   menudesk [--work DIR] [--debug] [FORM]            the desktop, FORM (LAUNCHER) open
//   menudesk [--work DIR] [--choose ID]... [--answer Yes|No] [--wait SECONDS] --screenshot FILE
//                                                     a scripted run without a display
//   (each with --database postgresql://user@host:port/dbname: the tables on a server)
//   menudesk SUBCOMMAND [options]                     see Subcommands.cpp
//
// Every option is read before the QApplication exists: help, version and usage errors
// need no display, and a desktop without one ends with one line instead of Qt's abort.
#include "CommandLine.h"
#include "Commands.h"
#include "Database.h"
#include "QtEnvironment.h"
#include "Translations.h"
#include "Subcommands.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

// The first pass finds the longest name, the second pads to it; the negative width aligns to the
// left. The longest names have 6 letters, so "user" gets two blanks of padding before the two that
// separate the columns.
QString subcommandList()
{
    QString text = "Subcommands (menudesk SUBCOMMAND --help for their options):\n";
    int width = 0;
    for (const Subcommand& subcommand : subcommands())
        width = std::max(width, int(qstrlen(subcommand.name)));
    for (const Subcommand& subcommand : subcommands())
        text += QString("  %1  %2\n").arg(QString(subcommand.name), -width).arg(subcommand.summary);
    return text;
}

// The handler that was in place before startupMessages. It gets the messages that are passed on,
// and main puts it back once the QApplication stands.
QtMessageHandler g_previousHandler = nullptr;

// While the QApplication connects to the display: a display that cannot be reached
// ends the run with one line and status 2 instead of Qt's abort and its hints.
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // While this handler is installed, a fatal message of any category is taken as a display that
    // cannot be opened. The name shown is WAYLAND_DISPLAY if it is set, otherwise DISPLAY.
    if (type == QtFatalMsg) {
        const QByteArray display = qgetenv("WAYLAND_DISPLAY").isEmpty() ? qgetenv("DISPLAY") : qgetenv("WAYLAND_DISPLAY");
        QTextStream(stderr) << "menudesk: cannot open the display \"" << display
                            << "\"; use --screenshot FILE to run without one\n";
        std::fflush(stderr);
        // Ends the process before Qt reaches its abort. _Exit runs no destructors or exit
        // handlers, hence the explicit flush just before.
        std::_Exit(cli::kUsageError);
    }
    // Drops the platform plugin's warnings and hints, so that the line above is the only output
    // for a failed display.
    if (context.category && QByteArray(context.category).startsWith("qt.qpa"))
        return;
    g_previousHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Only the first argument can name a subcommand; in "menudesk --debug menu" the word menu is a
    // FORM. This has to come before the desktop's own parser, which would refuse the subcommand's
    // options or answer its --help.
    if (arguments.size() > 1) {
        if (const Subcommand* subcommand = findSubcommand(arguments.at(1))) {
            // Only the name goes; the program stays at index 0, where the subcommand's parser
            // expects it.
            arguments.removeAt(1);
            return subcommand->run(arguments);
        }
    }

    cli::Parser parser("menudesk", "A table-driven menu and launcher for desktop database applications.");
    const QCommandLineOption version(QStringList { "v", "version" }, "Show the version and exit.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption debug("debug", "Let debug() calls break into an attached debugger.");
    const QCommandLineOption choose("choose", "Deliver this menu choice (scripted run; repeatable).", "ID");
    const QCommandLineOption answer("answer", "The answer to every question box (scripted run).", "Yes|No", "No");
    const QCommandLineOption screenshot("screenshot", "Save the desktop as PNG to FILE and exit (no display needed).",
                                        "FILE");
    const QCommandLineOption wait("wait", "Keep a scripted run going this long after the choices, printing the status "
                                          "line's messages; a server that cannot be got into is tried "
                                          "again meanwhile for up to a minute.", "SECONDS", "0");
    const QCommandLineOption database = cli::databaseOption();
    const QCommandLineOption user("user", "Sign in as LOGIN (scripted run of an application with users).", "LOGIN");
    const QCommandLineOption passwordStdin("password-stdin", "Read the password of --user from the first line of "
                                                             "standard input.");
    const QCommandLineOption exitAfterShow("exit-after-show",
                                           "Exit once the desktop has drawn its startup form (to time a start).");
    parser.addOptions({ version, work, database, debug, choose, answer, screenshot, wait, user, passwordStdin, exitAfterShow });
    parser.addPositionalArgument("FORM", "The form to open at start (default LAUNCHER).", "[FORM]");
    parser.setEpilogue(subcommandList());
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (parser.isSet(version)) {
        QTextStream(stdout) << "menudesk " MENUDESK_VERSION "\n";
        return 0;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return parser.usageError("only one FORM may be given");
    DesktopRun run;
    run.workDir = parser.value(work);
    run.form = positional.isEmpty() ? QString("LAUNCHER") : positional.first();
    run.debugging = parser.isSet(debug);
    run.database = parser.value(database);
    run.exitAfterShow = parser.isSet(exitAfterShow);
    // Checked before any connection is prepared, so a malformed URL is a usage error and not a
    // failure of the server.
    if (const QString invalid = invalidDatabaseUrl(run.database); !invalid.isEmpty())
        return parser.usageError(invalid);
    if (!QDir(run.workDir).exists())
        return cli::fail("no such folder: " + run.workDir);

    // The presence of --screenshot alone chooses between the scripted run and the desktop, and
    // decides below which options are accepted.
    const bool scripted = parser.isSet(screenshot);
    if (scripted) {
        for (const QString& id : parser.values(choose)) {
            bool ok = false;
            const int value = id.toInt(&ok);
            // The choice is stored in 16 bits, so the range is checked before the cast: 40000
            // parses as an int but would become -25536.
            if (!ok || value < -32768 || value > 32767)
                return parser.usageError("not a menu id: " + id);
            run.choices.push_back(std::int16_t(value));
        }
        run.answer = parser.value(answer);
        if (run.answer != "Yes" && run.answer != "No")
            return parser.usageError("--answer takes Yes or No");
        run.screenshot = parser.value(screenshot);
        bool waitOk = false;
        // Fractions such as 0.5 are accepted. Text that is no number leaves waitOk false, so it is
        // not mistaken for 0.
        run.waitSeconds = parser.value(wait).toDouble(&waitOk);
        if (!waitOk || run.waitSeconds < 0 || run.waitSeconds > 3600)
            return parser.usageError("--wait takes seconds from 0 to 3600");
        // The login and the password source are only useful together; the message names the one
        // that is lacking.
        if (parser.isSet(user) != parser.isSet(passwordStdin))
            return parser.usageError(parser.isSet(user) ? "--user needs --password-stdin" : "--password-stdin needs --user");
        run.user = parser.value(user);
        if (run.exitAfterShow)
            return parser.usageError("--exit-after-show is for the desktop, not a run with --screenshot");
    } else if (parser.isSet(user) || parser.isSet(passwordStdin)) {
        // On the desktop these options are refused rather than ignored, so that nobody believes to
        // be signed in by them.
        return parser.usageError("--user and --password-stdin need --screenshot; the desktop asks in its sign-in");
    } else if (parser.isSet(choose) || parser.isSet(wait)) {
        return parser.usageError(QString(parser.isSet(choose) ? "--choose" : "--wait") + " needs --screenshot");
    }

    if (!cli::hasDisplay()) {
        if (!scripted)
            return cli::fail("no display to show the desktop on (DISPLAY and WAYLAND_DISPLAY are not set); "
                             "use --screenshot FILE to run without one");
        // Qt picks its platform when the QApplication is constructed, so this has to be set
        // earlier. With a display present the variable is left alone.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Tables on a server: its module's load and the connection begin now, beside
    // the application object's start and the window's making.
    host::Database::prepareServer(QDir(run.workDir).filePath("tables.db"), run.database.toStdString());
    host::prepareQtEnvironment();
    // The special handler covers just the construction of the QApplication. Left in place longer,
    // it would report any later fatal message as a missing display and go on hiding the qt.qpa
    // ones.
    g_previousHandler = qInstallMessageHandler(startupMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    QApplication::setApplicationName("menudesk");
    QApplication::setApplicationVersion(MENUDESK_VERSION);
    QApplication::setDesktopFileName("menudesk");
    // The desktop speaks the user's language; the application's texts stay its own.
    host::installTranslations();
    // Both runs work inside the lifetime of app, which is destroyed only after they have returned
    // their exit status.
    return scripted ? runScripted(run) : runDesktop(run);
}
