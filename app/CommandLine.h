#pragma once

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// What every command of menudesk shares: options read before any QApplication
// exists (so that --help and usage errors need no display), the default working
// folder and the way a command without a screen starts Qt.
namespace cli {

// Status of a usage error: a wrong or missing option or argument.
inline constexpr int kUsageError = 2;

// The sample application: beside the executable in the build tree, under
// share/menudesk once installed.
QString defaultWorkDir();
QCommandLineOption workOption();
// --database URL: the tables on a PostgreSQL server, whatever the folder says.
QCommandLineOption databaseOption();

// A parser for the command `usage` ("menudesk" or "menudesk menu") with -h/--help.
class Parser : public QCommandLineParser {
public:
    Parser(QString usage, const QString& description);
    // Parses arguments (the program first). Returns the status to exit with when the
    // command must not run: 0 after printing the help, kUsageError after printing
    // what is wrong; std::nullopt to go on.
    std::optional<int> parseArguments(const QStringList& arguments);
    QString help() const;
    // Prints "USAGE: message" and a pointer to --help on standard error; kUsageError.
    int usageError(const QString& message) const;
    // Text added below the options in the help (the list of subcommands).
    void setEpilogue(const QString& text) { m_epilogue = text; }
    const QString& usage() const { return m_usage; }

private:
    QString m_usage;
    QString m_epilogue;
    QCommandLineOption m_help;
};

// Prints "menudesk: message" on standard error and answers `status`.
int fail(const QString& message, int status = kUsageError);

bool hasDisplay();

// The first line of standard input without its line end (a password given with
// --password-stdin). Read through stdio: the executable carries no iostreams, whose
// start-up alone would cost every start half a megabyte of libstdc++ in memory.
std::string readSecretLine();

// A QApplication for a command that shows nothing: offscreen unless QT_QPA_PLATFORM
// names a platform. Made only after the command's options are read.
class HeadlessApplication {
public:
    HeadlessApplication();
    HeadlessApplication(const HeadlessApplication&) = delete;
    HeadlessApplication& operator=(const HeadlessApplication&) = delete;

private:
    int m_argc = 1;
    char m_name[9] = "menudesk";
    char* m_argv[2] = { m_name, nullptr };
    std::optional<QApplication> m_app;
};

} // namespace cli
