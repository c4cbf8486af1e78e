// menudesk access [--work DIR] [--codes LIST] [--json|--csv]: who sees what. Every
// item against security code strings, from the builder's rules run for each set of
// rows that the strings show.
#include "AccessMatrix.h"
#include "Commands.h"
#include "CommandLine.h"
#include "HeadlessHost.h"
#include "MenuCheck.h"
#include "host/Constants.h"
#include "host/TCursor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <vector>
#include <map>

namespace {


QString cellName(Cell cell)
{
    switch (cell) {
    case Cell::Shown: return "shown";
    case Cell::Disabled: return "disabled";
    case Cell::Grayed: return "grayed";
    case Cell::NotShown: break;
    }
    return "not shown";
}

QString cellLetter(Cell cell)
{
    switch (cell) {
    case Cell::Shown: return "x";
    case Cell::Disabled: return "d";
    case Cell::Grayed: return "g";
    case Cell::NotShown: break;
    }
    return ".";
}

QString command(std::int16_t id)
{
    if (menu::isApplicationId(id))
        return "tag " + QString::number(id - host::UserMenu);
    const std::string_view name = host::hostCommandName(id);
    return name.empty() ? "id " + QString::number(id) : QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// The rows a choice runs, as one text: one row, or each code string's.
QString rowsText(const AccessMatrix& matrix, const Item& item)
{
    std::map<QString, QStringList> codesOfRow;
    for (std::size_t i = 0; i < matrix.columns.size(); ++i) {
        const QString row = matrix.rowRun(item, int(i));
        if (row.isEmpty())
            continue;
        const QString& code = matrix.columns[i].code;
        QStringList& codes = codesOfRow[row];
        if (!codes.contains(code.isEmpty() ? "\"\"" : code))
            codes.append(code.isEmpty() ? "\"\"" : code);
    }
    if (codesOfRow.size() == 1)
        return codesOfRow.begin()->first;
    QStringList parts;
    for (const auto& [row, codes] : codesOfRow)
        parts.append(codes.join(' ') + ": " + row);
    return parts.join("; ");
}

QString csvField(const QString& value)
{
    if (!value.contains(',') && !value.contains('"') && !value.contains('\n'))
        return value;
    return '"' + QString(value).replace("\"", "\"\"") + '"';
}

} // namespace

int runAccessCommand(const QStringList& arguments)
{
    cli::Parser parser("menudesk access", "Shows which item each security code string sees, built by the builder's rules.\n"
                                          "Status 0, 1 when some code string's build failed, 2 when it could not run.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption database = cli::databaseOption();
    const QCommandLineOption codesOption("codes", "Security code strings, separated by commas (\"\" is one).", "LIST");
    const QCommandLineOption json("json", "Print one JSON document.");
    const QCommandLineOption csv("csv", "Print CSV with a header row.");
    parser.addOptions({ work, database, codesOption, json, csv });
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (!parser.positionalArguments().isEmpty())
        return parser.usageError("takes no arguments: " + parser.positionalArguments().join(' '));
    if (parser.isSet(json) && parser.isSet(csv))
        return parser.usageError("takes one of --json and --csv");
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);
    auto headless = HeadlessHost::start(parser.value(work), {}, parser.value(database));
    if (!headless)
        return 2;
    host::Host& host = headless->host();
    host::TCursor tcMenu(host);
    if (!tcMenu.open("MENU")) {
        cli::fail(QString::fromStdString(host.errorMessage()));
        return 2;
    }

    // Each code string as typed, one column each, repeated or blank.
    std::vector<std::string> codes;
    if (parser.isSet(codesOption)) {
        for (const QString& code : parser.value(codesOption).split(','))
            codes.push_back(code == "\"\"" ? std::string() : code.toStdString());
    } else {
        std::vector<std::string> written;
        try {
            const int security = tcMenu.fieldNo("Security");
            tcMenu.scan([&] { written.push_back(tcMenu.value(security)); });
        } catch (const host::Failure&) {
            // The builder says what is wrong with the table, in each column.
        }
        codes = defaultCodeStrings(written);
    }

    AccessMatrix matrix(host, tcMenu);
    matrix.build(codes);
    const std::vector<Column>& columns = matrix.columns;
    const std::vector<Item>& items = matrix.items;
    const auto built = [&](const Column& c) { return matrix.builds[std::size_t(c.build)].built; };
    const auto boxesOf = [&](const Column& c) -> const std::vector<host::Box>& { return matrix.builds[std::size_t(c.build)].boxes; };
    const auto heading = [](const Column& c) { return c.code.isEmpty() ? QString("\"\"") : c.code; };

    QTextStream out(stdout);
    if (parser.isSet(json)) {
        QJsonArray columnArray, itemArray;
        for (const Column& c : columns) {
            QJsonArray boxes;
            for (const host::Box& box : boxesOf(c))
                boxes.append(QJsonObject { { "caption", QString::fromStdString(box.caption) },
                                           { "text", QString::fromStdString(box.text) } });
            columnArray.append(QJsonObject { { "code", c.code }, { "built", built(c) }, { "messages", boxes } });
        }
        for (const Item& item : items) {
            QJsonArray cells, rows;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                cells.append(cellName(matrix.cell(item, int(i))));
                const QString row = matrix.rowRun(item, int(i));
                rows.append(row.isEmpty() ? QJsonValue() : QJsonValue(row));
            }
            QJsonObject o { { "path", item.path }, { "id", item.id }, { "cells", cells } };
            if (menu::isApplicationId(item.id)) {
                o["tag"] = item.id - host::UserMenu;
                o["rows"] = rows;
            } else {
                o["command"] = command(item.id);
            }
            itemArray.append(o);
        }
        out << QJsonDocument(QJsonObject { { "codes", columnArray }, { "items", itemArray } }).toJson(QJsonDocument::Indented);
    } else if (parser.isSet(csv)) {
        QStringList header { "Path", "Id", "Tag or command" };
        for (const Column& c : columns)
            header.append(csvField(heading(c)));
        header.append("Row");
        out << header.join(',') << "\r\n";
        for (const Item& item : items) {
            QStringList line { csvField(item.path), QString::number(item.id), csvField(command(item.id)) };
            for (std::size_t i = 0; i < columns.size(); ++i)
                line.append(cellName(matrix.cell(item, int(i))));
            line.append(csvField(rowsText(matrix, item)));
            out << line.join(',') << "\r\n";
        }
    } else {
        QString head;
        for (const Column& c : columns)
            head += heading(c) + ' ';
        out << head << " item\n";
        for (const Item& item : items) {
            QString line;
            for (std::size_t i = 0; i < columns.size(); ++i)
                line += cellLetter(matrix.cell(item, int(i))).leftJustified(int(heading(columns[i]).size())) + ' ';
            out << line << ' ' << item.path << "  (" << command(item.id);
            if (const QString rows = rowsText(matrix, item); !rows.isEmpty())
                out << "; row " << rows;
            out << ")\n";
        }
        out << "x shown, d disabled, g grayed, . not shown\n";
        for (const Column& c : columns)
            for (const host::Box& box : boxesOf(c))
                out << "code " << heading(c) << ": " << QString::fromStdString(box.caption)
                    << ": " << QString::fromStdString(box.text).replace('\n', ' ') << "\n";
    }
    for (const Column& c : columns)
        if (!built(c))
            return 1;
    return 0;
}
