// menudesk: the desktop host running a table-driven application.
//
//   menudesk [--work DIR] [--debug] [FORM]            the desktop, FORM (LAUNCHER) open
//   menudesk [--work DIR] [--choose ID]... [--answer Yes|No] [--wait SECONDS] --screenshot FILE
//                                                     a scripted run without a display
//   menudesk menu [--work DIR] [--security CODES] [--json]
//   menudesk import --server-setup [--work DIR] [--table NAME]
//   (each also takes --database postgresql://user@host:port/dbname)
//                                                     the menu bar the builder shows
#include "Commands.h"
#include "QtEnvironment.h"
#include "ServerSetup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstdlib>
#include <cstring>

namespace {

QString defaultWorkDir()
{
    // The build assembles the sample application beside the executable.
    return QDir(QCoreApplication::applicationDirPath()).filePath("sample");
}

bool hasDisplay()
{
    const auto set = [](const char* name) { const char* v = std::getenv(name); return v && *v; };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

int fail(const QString& message)
{
    QTextStream(stderr) << "menudesk: " << message << "\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const bool menuCommand = argc > 1 && std::strcmp(argv[1], "menu") == 0;
    const bool importCommand = argc > 1 && std::strcmp(argv[1], "import") == 0;
    bool scripted = false;
    for (int i = 1; i < argc; ++i)
        scripted = scripted || std::strcmp(argv[i], "--screenshot") == 0 || std::strncmp(argv[i], "--screenshot=", 13) == 0;
    // The menu listing and scripted runs need no screen.
    if ((menuCommand || importCommand || scripted) && !hasDisplay())
        qputenv("QT_QPA_PLATFORM", "offscreen");

    host::prepareQtEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName("menudesk");
    QApplication::setApplicationVersion(MENUDESK_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("A table-driven menu and launcher for desktop database applications.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption work("work", "The application's folder (default: the sample).", "DIR", defaultWorkDir());
    parser.addOption(work);
    const QCommandLineOption database("database", "The tables on a PostgreSQL server, instead of the folder's choice.",
                                      "postgresql://user@host:port/dbname");
    parser.addOption(database);

    QStringList arguments = app.arguments();
    if (importCommand) {
        arguments.removeAt(1);
        const QCommandLineOption serverSetup("server-setup", "Install the change notices on the application's server.");
        const QCommandLineOption table("table", "The table whose changes notify (default MENU).", "NAME", "MENU");
        parser.addOptions({ serverSetup, table });
        parser.process(arguments);
        if (!parser.isSet(serverSetup))
            return fail("import takes --server-setup");
        if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
            return fail(invalid);
        return runServerSetup(parser.value(work), parser.value(database), parser.value(table));
    }
    if (menuCommand) {
        arguments.removeAt(1);
        const QCommandLineOption security("security", "The security code string (default ABC).", "CODES", "ABC");
        const QCommandLineOption json("json", "Print one JSON document.");
        parser.addOptions({ security, json });
        parser.process(arguments);
        if (!parser.positionalArguments().isEmpty())
            return fail("menu takes no arguments: " + parser.positionalArguments().join(' '));
        if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
            return fail(invalid);
        return runMenuCommand(parser.value(work), parser.value(security), parser.isSet(json), parser.value(database));
    }

    const QCommandLineOption debug("debug", "Let debug() calls break into an attached debugger.");
    const QCommandLineOption choose("choose", "Deliver this menu choice (scripted run; repeatable).", "ID");
    const QCommandLineOption answer("answer", "The answer to every question box (scripted run).", "Yes|No", "No");
    const QCommandLineOption screenshot("screenshot", "Save the desktop as PNG to FILE and exit.", "FILE");
    const QCommandLineOption wait("wait", "Keep a scripted run going this long after the choices, printing the status line's messages.", "SECONDS", "0");
    parser.addOptions({ debug, choose, answer, screenshot, wait });
    parser.addPositionalArgument("FORM", "The form to open at start (default LAUNCHER).");
    parser.process(arguments);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return fail("only one FORM may be given");
    DesktopRun run;
    run.workDir = parser.value(work);
    run.form = positional.isEmpty() ? QString("LAUNCHER") : positional.first();
    run.debugging = parser.isSet(debug);
    run.database = parser.value(database);
    if (const QString invalid = invalidDatabaseUrl(run.database); !invalid.isEmpty())
        return fail(invalid);
    if (!QDir(run.workDir).exists())
        return fail("no such folder: " + run.workDir);

    if (!parser.isSet(screenshot)) {
        if (parser.isSet(choose))
            return fail("--choose needs --screenshot");
        return runDesktop(run);
    }
    for (const QString& id : parser.values(choose)) {
        bool ok = false;
        const int value = id.toInt(&ok);
        if (!ok || value < -32768 || value > 32767)
            return fail("not a menu id: " + id);
        run.choices.push_back(std::int16_t(value));
    }
    run.answer = parser.value(answer);
    if (run.answer != "Yes" && run.answer != "No")
        return fail("--answer takes Yes or No");
    run.screenshot = parser.value(screenshot);
    bool waitOk = false;
    run.waitSeconds = parser.value(wait).toDouble(&waitOk);
    if (!waitOk || run.waitSeconds < 0 || run.waitSeconds > 3600)
        return fail("--wait takes seconds from 0 to 3600");
    return runScripted(run);
}
