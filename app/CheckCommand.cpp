// menudesk check [--work DIR] [--json] [FILE]: the menu table's faults, before a user
// meets them. Status 0 without errors, 1 with errors, 2 when it could not run.
#include "Commands.h"
#include "CommandLine.h"
#include "Database.h"
#include "HeadlessHost.h"
#include "HostPrivate.h"
#include "MenuCheck.h"
#include "MenuText.h"
#include "TableFile.h"
#include "TableStore.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <map>

namespace {

// These words go into the JSON document as well as the text lines, so changing one changes both
// outputs.
QString severityName(Finding::Severity severity) { return severity == Finding::Severity::Error ? "error" : "warning"; }

QString q(const std::string& text) { return QString::fromStdString(text); }

// The text starts with a space because it is appended straight after "code strings" in the summary
// line.
QString coverageText(CheckReport::Coverage coverage)
{
    switch (coverage) {
    case CheckReport::Coverage::EverySet: return " (every set of codes that can show together)";
    case CheckReport::Coverage::Pairs: return " (each pair of codes; more sets than can be built)";
    case CheckReport::Coverage::Singles: return " (each code alone; more pairs than can be built)";
    }
    return {};
}

// Short forms for the JSON field "coverage", kept apart from the sentences above so that the
// wording there can change without touching the document.
QString coverageName(CheckReport::Coverage coverage)
{
    switch (coverage) {
    case CheckReport::Coverage::EverySet: return "every set";
    case CheckReport::Coverage::Pairs: return "pairs";
    case CheckReport::Coverage::Singles: return "singles";
    }
    return {};
}

// Where the application's tables are, as the report names them: tables.db, or the
// server's address (which never holds a password).
QString tablesSource(host::Host& host)
{
    // The server pointer is null when the tables are not on a server, and the fixed name is used
    // instead.
    if (host::TableStore* server = host.d().database().server())
        return q(server->describe());
    return "tables.db";
}

} // namespace

// An empty file means that the application's own table was checked: tables then names the source
// and no finding has a line. Otherwise lines gives the line of each row, keyed by its parent and
// item.
void printCheckReport(const CheckReport& report, const QString& file,
                      const std::map<std::pair<std::string, std::string>, int>& lines, bool json, const QString& tables)
{
    const QString source = file.isEmpty() ? tables : file;
    // Answers 0 for "no line known", which is the case without a file and for a row that lines
    // does not hold. The JSON output turns that 0 into null.
    const auto lineOf = [&](const Finding& f) {
        if (file.isEmpty())
            return 0;
        if (!f.row)
            return 2; // the line of field names
        const auto it = lines.find({ f.row->parent, f.row->item });
        return it == lines.end() ? 0 : it->second;
    };
    QTextStream out(stdout);
    if (json) {
        QJsonArray findings;
        for (const Finding& f : report.findings) {
            QJsonObject o { { "severity", severityName(f.severity) }, { "message", q(f.message) }, { "fix", q(f.fix) } };
            // A finding without a row concerns the table as a whole, and both fields are then null
            // rather than empty strings, which a row could really contain.
            o["parent"] = f.row ? QJsonValue(q(f.row->parent)) : QJsonValue();
            o["item"] = f.row ? QJsonValue(q(f.row->item)) : QJsonValue();
            o["line"] = lineOf(f) ? QJsonValue(lineOf(f)) : QJsonValue();
            findings.append(o);
        }
        QJsonArray codes;
        for (const std::string& code : report.codes)
            codes.append(q(code));
        const QJsonObject document { { "source", source },
                                     { "table", q(report.tableName) },
                                     { "codes", codes },
                                     { "coverage", coverageName(report.coverage) },
                                     { "errors", report.count(Finding::Severity::Error) },
                                     { "warnings", report.count(Finding::Severity::Warning) },
                                     { "findings", findings } };
        out << QJsonDocument(document).toJson(QJsonDocument::Indented);
    } else {
        // A file's findings in the order of its lines.
        std::vector<const Finding*> ordered;
        for (const Finding& f : report.findings)
            ordered.push_back(&f);
        // The sort is stable, so findings on the same line keep the report's order. Without a file
        // each line is 0 and nothing moves.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [&](const Finding* a, const Finding* b) { return lineOf(*a) < lineOf(*b); });
        for (const Finding* finding : ordered) {
            const Finding& f = *finding;
            QString where;
            // With a file the place reads like a compiler's message, for example menu.txt:7:
            // error: and then the text. Without one it names the table and, if there is one, the
            // row by parent and item.
            if (!file.isEmpty())
                where = source + ":" + QString::number(lineOf(f));
            else
                where = source + ": " + q(report.tableName)
                    + (f.row ? " (\"" + q(f.row->parent) + "\", \"" + q(f.row->item) + "\")" : QString());
            out << where << ": " << severityName(f.severity) << ": " << q(f.message) << "\n";
            // The note repeats the place, so each of the two lines can be understood alone.
            out << where << ": note: " << q(f.fix) << "\n";
        }
        out << report.count(Finding::Severity::Error) << " errors, " << report.count(Finding::Severity::Warning)
            << " warnings in " << report.codes.size() << " code strings" << coverageText(report.coverage) << "\n";
    }
}

int runCheckCommand(const QStringList& arguments)
{
    cli::Parser parser("menudesk check", "Finds what in a menu table gives some user a box, an item that cannot run, "
                                         "or a row that never shows.\nStatus 0 without errors, 1 with errors, 2 when it "
                                         "could not run.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption database = cli::databaseOption();
    const QCommandLineOption json("json", "Print one JSON document.");
    parser.addOptions({ work, database, json });
    parser.addPositionalArgument("FILE", "A file written by menudesk export (default: the folder's table MENU).", "[FILE]");
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (parser.positionalArguments().size() > 1)
        return parser.usageError("takes one FILE at most");
    // value(0) answers an empty string when no FILE was given, and the rest of the command takes
    // that as "check the application's table".
    const QString file = parser.positionalArguments().value(0);

    // A file is checked as import would make it: a database of its own beside the
    // folder's forms.
    std::unique_ptr<TableFile> table;
    // table, declared just above, outlives headless because it is created first. The host works on
    // the database at table's databasePath(), so the two must not change places.
    std::map<std::pair<std::string, std::string>, int> lines;
    if (!file.isEmpty()) {
        table = TableFile::load(file);
        if (!table)
            return 2;
        // A file that was loaded but has an error counts as a fault found, so it goes to standard
        // output with status 1. Status 2 is kept for a check that could not run.
        if (!table->error.isEmpty()) {
            QTextStream(stdout) << table->error << "\n";
            return 1;
        }
        lines = table->lines();
    }
    // The address is checked even when a FILE is given, although the host is then started without
    // it.
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);
    // The host gets either the file's own database or the --database value, never both: with a
    // FILE the address is passed as empty.
    auto headless = HeadlessHost::start(parser.value(work), table ? table->databasePath() : QString(), table ? QString() : parser.value(database));
    if (!headless)
        return 2;

    CheckReport report;
    QString tables;
    // The report and the name of its source are both fetched before printing, so a failure in
    // either leaves standard output empty. cli::fail then gives its default status, 2.
    try {
        report = checkMenuTable(headless->host());
        tables = tablesSource(headless->host());
    } catch (const host::Failure& failure) {
        return cli::fail(q(failure.message()));
    }

    printCheckReport(report, file, lines, parser.isSet(json), tables);
    // Warnings alone leave the status at 0; a single error makes it 1.
    return report.count(Finding::Severity::Error) > 0 ? 1 : 0;
}
