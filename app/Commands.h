#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <string>

#include <cstdint>
#include <vector>

struct DesktopRun {
    QString workDir;
    QString form;
    bool debugging = false;
    QString database; // a server URL; empty: the folder's choice
    std::vector<std::int16_t> choices; // scripted runs
    QString answer = "No";
    QString screenshot;
    double waitSeconds = 0; // after the choices: status-line messages printed as JSON lines
    // Scripted sign-in: the login; its password is the first line of standard input.
    QString user;
    bool exitAfterShow = false; // the desktop only: exit once the startup form is first drawn
};

// The desktop with its startup form, until the user exits (or, with exitAfterShow,
// until the form has been drawn once: a start to time).
int runDesktop(const DesktopRun& run);
// A scripted run: choices delivered in order, boxes printed as JSON lines, the
// desktop saved as PNG. Status 0, or 2 when the picture cannot be saved.
int runScripted(const DesktopRun& run);
// `menudesk menu [options]` (arguments: the program, then the options): 0 built,
// 1 not built, 2 could not run.
int runMenuCommand(const QStringList& arguments);
// Why a --database value cannot be used; empty when it can (or is empty).
QString invalidDatabaseUrl(const QString& url);

// The authoring subcommands, each in a file of its own; arguments as runMenuCommand's.
// check: 0 no errors, 1 errors, 2 could not run.
int runCheckCommand(const QStringList& arguments);
// access: 0, 1 when some code string's build failed, 2 could not run.
int runAccessCommand(const QStringList& arguments);
// export and import: 0 done, 1 the file has errors (import), 2 could not run.
int runExportCommand(const QStringList& arguments);
int runImportCommand(const QStringList& arguments);

namespace host { class TableStore; }
// Before a command writes to a server that is full (every connection slot taken):
// tries again with backoff for up to seconds, saying so once on stderr. A server that
// is down or refuses for another reason is not waited for: the write says why.
void waitForServer(host::TableStore& server, double seconds);
inline constexpr double kServerWaitSeconds = 60;
// user: 0, 1 no such user (or one already there), 2 could not run.
int runUserCommand(const QStringList& arguments);
// grant: 0 granted, 2 could not.
int runGrantCommand(const QStringList& arguments);
// `menudesk import --server-setup [--work DIR] [--database URL] [--table NAME]`: on the
// application's PostgreSQL server, installs the trigger that tells every running
// desktop when the table changes, whoever changes it. 0 done, 2 when it could not
// (no server, no table, no rights, a usage error).
int runServerSetup(const QStringList& arguments);

// design: the designer's window, until it closes; 2 could not run. new: 0 made, 2 not.
int runDesignCommand(const QStringList& arguments);
int runNewCommand(const QStringList& arguments);

// check's report, as text (compiler-like lines) or one JSON document. file: the file
// checked, with each row's line; empty for the application's table, which tables
// names.
void printCheckReport(const struct CheckReport& report, const QString& file,
                      const std::map<std::pair<std::string, std::string>, int>& lines, bool json,
                      const QString& tables = "tables.db");
