#include "CommandLine.h"

#include "QtEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace cli {

QString defaultWorkDir()
{
    // No QCoreApplication exists yet, so the executable's folder comes from the kernel.
    const QDir bin = QFileInfo(QFileInfo("/proc/self/exe").canonicalFilePath()).absoluteDir();
    const QString beside = bin.filePath("sample");
    if (QFileInfo(beside).isDir())
        return beside;
    return QDir::cleanPath(bin.filePath("../share/menudesk/sample"));
}

QCommandLineOption workOption()
{
    return QCommandLineOption("work", "The application's folder (default: the sample, " + defaultWorkDir() + ").",
                              "DIR", defaultWorkDir());
}

QCommandLineOption databaseOption()
{
    return QCommandLineOption("database", "The tables on a PostgreSQL server (postgresql://user@host:port/dbname), "
                                          "instead of the folder's choice.",
                              "URL");
}

Parser::Parser(QString usage, const QString& description)
    : m_usage(std::move(usage))
    , m_help(QStringList { "h", "help" }, "Show this help and exit.")
{
    setApplicationDescription(description);
    addOption(m_help);
}

std::optional<int> Parser::parseArguments(const QStringList& arguments)
{
    if (!parse(arguments))
        return usageError(errorText());
    if (isSet(m_help)) {
        QTextStream(stdout) << help();
        return 0;
    }
    return std::nullopt;
}

QString Parser::help() const
{
    QString text = helpText();
    // Without an application object Qt cannot name the program.
    text.replace("<executable_name>", m_usage);
    if (!m_epilogue.isEmpty())
        text += "\n" + m_epilogue;
    return text;
}

int Parser::usageError(const QString& message) const
{
    QTextStream(stderr) << m_usage << ": " << message << "\nTry '" << m_usage << " --help'.\n";
    return kUsageError;
}

int fail(const QString& message, int status)
{
    QTextStream(stderr) << "menudesk: " << message << "\n";
    return status;
}

bool hasDisplay()
{
    const auto set = [](const char* name) { const char* v = std::getenv(name); return v && *v; };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

HeadlessApplication::HeadlessApplication()
{
    // Nothing of these commands is shown, so even a display that is set is not used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    host::prepareQtEnvironment();
    m_app.emplace(m_argc, m_argv);
    QApplication::setApplicationName("menudesk");
    QApplication::setApplicationVersion(MENUDESK_VERSION);
}

std::string readSecretLine()
{
    // Room for any password, so that it is not left behind in blocks freed by growing.
    std::string line;
    line.reserve(1024);
    for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';)
        line.push_back(char(c));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace cli
