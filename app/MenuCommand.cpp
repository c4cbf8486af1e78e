// `menudesk menu`: the real builder through the real host, offscreen, and the bar it
// showed, as a tree or as JSON.
#include "Commands.h"

#include "CommandLine.h"
#include "Desktop.h"
#include "HeadlessHost.h"
#include "HostPrivate.h"
#include "MenuJson.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

int runMenuCommand(const QStringList& arguments)
{
    cli::Parser parser("menudesk menu", "Builds the application's menu bar offscreen, as the launcher does, and "
                                         "prints it.\nStatus 0 when built, 1 when not, 2 when it could not run.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption security("security", "The security code string (default ABC).", "CODES", "ABC");
    const QCommandLineOption jsonOption("json", "Print one JSON document.");
    const QCommandLineOption database = cli::databaseOption();
    parser.addOptions({ work, database, security, jsonOption });
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (!parser.positionalArguments().isEmpty())
        return parser.usageError("takes no arguments: " + parser.positionalArguments().join(' '));
    const QString workDir = parser.value(work);
    // Tested before the host starts, so an invalid address ends as a usage error.
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);
    const bool json = parser.isSet(jsonOption);
    QTextStream err(stderr);
    // The empty database path leaves the choice of tables to the folder unless a server was given.
    const auto headless = HeadlessHost::start(workDir, {}, parser.value(database));
    if (!headless)
        return 2;
    host::Host& host = headless->host();
    // A reference, not a copy: the boxes raised during the build below must be seen when the
    // output is printed.
    const std::vector<host::Box>& boxes = headless->boxes;

    host::TCursor tcMenu(host);
    if (!tcMenu.open("MENU")) {
        err << "menudesk: " << QString::fromStdString(host.errorMessage()) << "\n";
        return 2;
    }
    // The library MENU is a different thing from the table MENU opened above; the method that
    // builds the bar is called from it and reads through that cursor.
    host::Library libUtil(host);
    if (!libUtil.open("MENU")) {
        err << "menudesk: " << QString::fromStdString(host.errorMessage()) << "\n";
        return 2;
    }
    // Spells out the signature the call uses: a cursor and the code string go in, and a bool tells
    // whether the menu was built.
    constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
    const bool built = libUtil.call(lBuildMenu, tcMenu, parser.value(security).toStdString());

    host::Desktop& desktop = host.d().desktop();
    // Asked apart from built, because the result of the method does not say whether a bar is on
    // the desktop.
    const bool shown = desktop.applicationMenuShown();
    // Neither the tree nor the document shows status texts.
    const std::vector<host::MenuEntry> bar
        = shown ? desktop.shownMenu(host::Desktop::StatusTexts::Omitted) : std::vector<host::MenuEntry>();
    if (json) {
        // The null pointer stands for no bar shown, which keeps that case apart from a bar without
        // entries.
        writeMenuDocument(stdout, built, shown ? &bar : nullptr, boxes);
        std::fflush(stdout);
    } else {
        QTextStream out(stdout);
        out << (shown ? menuTree(bar) : QString("(no menu bar shown)\n"));
        for (const host::Box& box : boxes)
            out << boxLine(box) << "\n";
        out << (built ? "built" : "not built") << "\n";
    }
    // The status follows the method's result alone; neither a missing bar nor a recorded box
    // changes it.
    return built ? 0 : 1;
}
