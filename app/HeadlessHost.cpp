#include "HeadlessHost.h"

#include "Deliverables.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

const QCommandLineOption kWorkOption("work", "The application's folder (default: the sample).", "DIR");

std::unique_ptr<HeadlessHost> HeadlessHost::start(const QString& workDir, const QString& databasePath)
{
    if (!QDir(workDir).exists()) {
        printError("no such folder: " + workDir);
        return nullptr;
    }
    auto headless = std::unique_ptr<HeadlessHost>(new HeadlessHost);
    headless->m_host = std::make_unique<host::Host>(
        host::HostOptions { workDir.toStdString(), false, databasePath.toStdString() });
    registerDeliverables(*headless->m_host);
    headless->m_host->setDialogResponder(headless.get());
    return headless;
}

HeadlessHost::~HeadlessHost()
{
    if (m_host)
        m_host->setDialogResponder(nullptr);
}

std::string HeadlessHost::answer(const host::Box& box)
{
    boxes.push_back(box);
    return "No";
}

void printError(const QString& message) { QTextStream(stderr) << "menudesk: " << message << "\n"; }

std::optional<int> parseSubcommand(QCommandLineParser& parser, const QString& sub, const QString& usage,
                                   const QString& description, QStringList arguments)
{
    const QCommandLineOption help({ "h", "help" }, "Displays this help.");
    parser.addOption(help);
    parser.addOption(kWorkOption);
    arguments.prepend("menudesk " + sub);
    if (!parser.parse(arguments)) {
        printError(sub + ": " + parser.errorText());
        return 2;
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // Qt's own first line names the executable alone.
        text.remove(0, text.indexOf('\n') + 1);
        text.remove(0, text.indexOf('\n') + 1);
        QTextStream(stdout) << "Usage: menudesk " << sub << " [options] " << usage << "\n" << description << "\n\n" << text;
        return 0;
    }
    return std::nullopt;
}

QString workDir(const QCommandLineParser& parser)
{
    return parser.isSet(kWorkOption) ? parser.value(kWorkOption)
                                     : QDir(QCoreApplication::applicationDirPath()).filePath("sample");
}
