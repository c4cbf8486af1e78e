// menudesk access [--work DIR] [--codes LIST] [--json|--csv]: who sees what. Every
// item against security code strings, from the builder's rules run for each set of
// rows that the strings show; on a server, beside them, the tables that each code
// string's roles may read or write.
#include "AccessMatrix.h"
#include "Commands.h"
#include "CommandLine.h"
#include "HeadlessHost.h"
#include "HostPrivate.h"
#include "MenuCheck.h"
#include "ServerRoles.h"
#include "TableStore.h"
#include "host/Constants.h"
#include "host/TCursor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <vector>
#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace {

// What a code string's roles may do with a table: read, write (read and change:
// what grant gives), none, or the privileges of another mix a grant of the
// server's own made.
QString rightsName(std::uint8_t rights)
{
    // Both masks are compared whole, not bit by bit, so a mask with one right more or less than
    // either falls through to the list of names below.
    if (rights == roles::kWriteRights)
        return "write";
    if (rights == roles::kReadRights)
        return "read";
    if (!rights)
        return "none";
    QStringList held;
    // The names come in this fixed order, whatever order the rights were granted in, and a mask of
    // INSERT and DELETE reads "INSERT DELETE". Bits outside these four add nothing to the text.
    for (const auto& [right, name] : { std::pair { roles::Select, "SELECT" }, std::pair { roles::Insert, "INSERT" },
                                       std::pair { roles::Update, "UPDATE" }, std::pair { roles::Delete, "DELETE" } })
        if (rights & right)
            held.append(name);
    return held.join(' ');
}

// Makes the same tests in the same order as rightsName, so the letter and the name agree for a
// mask. Mixed rights all become "+", because a column may be a single character wide.
QString rightsLetter(std::uint8_t rights)
{
    if (rights == roles::kWriteRights)
        return "w";
    if (rights == roles::kReadRights)
        return "r";
    return rights ? "+" : ".";
}


// The switch has no default label, which lets a compiler warn when Cell gains a value that is not
// handled here. NotShown leaves the switch for the final return.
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
    // An application id is given as its distance from host::UserMenu, so UserMenu + 12 reads "tag
    // 12". Any other id gets the host's name for it, or "id N" where the host has none.
    if (menu::isApplicationId(id))
        return "tag " + QString::number(id - host::UserMenu);
    const std::string_view name = host::hostCommandName(id);
    return name.empty() ? "id " + QString::number(id) : QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// The rows a choice runs, as one text: one row, or each code string's. columnsOf
// lists each build's columns.
QString rowsText(const AccessMatrix& matrix, const Item& item, const std::vector<std::vector<int>>& columnsOf)
{
    // Columns are gathered under the number of the row they run, build by build, since columns of
    // the same build share its result.
    std::map<int, std::vector<int>> columnsOfRow;
    const std::vector<Cell>& cells = matrix.cellsOf(item);
    // A negative row means that the choice runs none in this build, and its columns are left out.
    // When that holds for all builds, the function answers an empty text, which the text report
    // tests for.
    for (std::size_t b = 0; b < matrix.builds.size(); ++b)
        if (const int row = matrix.runOf(item, int(b), cells); row >= 0) {
            std::vector<int>& columns = columnsOfRow[row];
            columns.insert(columns.end(), columnsOf[b].begin(), columnsOf[b].end());
        }
    // A single row is given without codes, even if the item is missing or runs nothing under some
    // of the code strings; the cells tell those apart.
    if (columnsOfRow.size() == 1)
        return matrix.rowText(columnsOfRow.begin()->first);
    // Grouping again by text joins rows that have different numbers but read the same, and puts
    // the parts in the order of their texts. If A and C run one row and B another, the result
    // looks like "A C: row; B: other row".
    std::map<QString, QStringList> codesOfRow;
    for (auto& [row, columns] : columnsOfRow) {
        // Columns were appended per build, so builds holding columns {0, 2} and {1} that run the
        // same row give 0, 2, 1. Sorting brings back the order in which the code strings were
        // given.
        std::sort(columns.begin(), columns.end());
        QStringList& codes = codesOfRow[matrix.rowText(row)];
        for (int column : columns) {
            const QString& code = matrix.columns[std::size_t(column)].code;
            // A code string that was given twice has two columns but is named once here. The empty
            // one is written as two quotes, since it would otherwise vanish from the joined text.
            if (!codes.contains(code.isEmpty() ? "\"\"" : code))
                codes.append(code.isEmpty() ? "\"\"" : code);
        }
    }
    QStringList parts;
    for (const auto& [row, codes] : codesOfRow)
        parts.append(codes.join(' ') + ": " + row);
    return parts.join("; ");
}

// A string as JSON writes it, quotes included.
QByteArray jsonText(const QString& value)
{
    // QJsonDocument holds an array or an object, not a bare string, so the value is wrapped in an
    // array and the two brackets are cut off again. Compact output puts no spaces inside them:
    // ["a"] becomes "a" with its quotes and escapes.
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QString csvField(const QString& value)
{
    // Quotes are added just where a separator, quote or newline would break the field. Quotes
    // inside are doubled, so a"b is written as "a""b".
    if (!value.contains(',') && !value.contains('"') && !value.contains('\n'))
        return value;
    return '"' + QString(value).replace("\"", "\"\"") + '"';
}

} // namespace

// Works in a fixed order: options, host and MENU table, code strings, builds, grants, and then one
// of three output forms. All returns of status 2 come before the first line of the answer, so
// standard output never holds a partial one.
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
    // A status here means that the command is over: 0 once the help is printed, 2 after a usage
    // error.
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (!parser.positionalArguments().isEmpty())
        return parser.usageError("takes no arguments: " + parser.positionalArguments().join(' '));
    if (parser.isSet(json) && parser.isSet(csv))
        return parser.usageError("takes one of --json and --csv");
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);
    // headless owns the host that the cursor and the matrix below refer to. It is declared before
    // them and so destroyed after them; keep that order.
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
    // split keeps empty parts, so A,,"" gives three columns, the last two of them for the empty
    // code string.
    if (parser.isSet(codesOption)) {
        for (const QString& code : parser.value(codesOption).split(','))
            codes.push_back(code == "\"\"" ? std::string() : code.toStdString());
    } else {
        std::vector<std::string> written;
        // A failure is not fatal here: the default code strings are then made from whatever the
        // scan had collected, possibly nothing.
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
    // A column holds the index of its build rather than the result itself, so code strings that
    // share a build share its state and its messages.
    const auto built = [&](const Column& c) { return matrix.builds[std::size_t(c.build)].built; };
    const auto boxesOf = [&](const Column& c) -> const std::vector<host::Box>& { return matrix.builds[std::size_t(c.build)].boxes; };
    const auto heading = [](const Column& c) { return c.code.isEmpty() ? QString("\"\"") : c.code; };

    // The grants are read before anything is written, so that a failure leaves no half
    // of the answer. A folder's tables.db grants nothing: there are none to show.
    std::optional<roles::Grants> grants;
    std::vector<std::vector<std::uint8_t>> rightsOf; // by column, by table
    std::vector<std::string> missingRoles;
    if (host::TableStore* server = host.d().database().server()) {
        try {
            grants = roles::readGrants(*server);
        } catch (const host::Failure& failure) {
            cli::fail(QString::fromStdString(failure.message()));
            return 2;
        }
        // Adds one entry per column in column order, so rightsOf[i] belongs to columns[i]. The
        // outputs below index both with the same number.
        for (const Column& c : columns) {
            rightsOf.push_back(grants->ofCodes(c.code.toStdString()));
            // Letters are looked up in upper case, so "a" and "A" ask for the same role.
            // Characters outside A to Z are never reported as a missing role.
            for (QChar letter : c.code.toUpper())
                if (letter >= 'A' && letter <= 'Z' && !grants->ofCode.count(char(letter.unicode()))) {
                    const std::string role = roles::codeRole(char(letter.unicode()));
                    // A role is listed once however many code strings use its letter: "AB" and
                    // "BC" with no role for B give one entry.
                    if (std::find(missingRoles.begin(), missingRoles.end(), role) == missingRoles.end())
                        missingRoles.push_back(role);
                }
        }
        std::sort(missingRoles.begin(), missingRoles.end());
    }

    // Turns the columns' build numbers round: if columns 0 and 2 use build 0 and column 1 uses
    // build 1, this holds {0, 2} and {1}. rowsText needs it to name the code strings behind a
    // build.
    std::vector<std::vector<int>> columnsOf(matrix.builds.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        columnsOf[std::size_t(columns[i].build)].push_back(int(i));

    // Written as it goes: the matrix may hold many more cells than items.
    QTextStream out(stdout);
    if (parser.isSet(json)) {
        QJsonArray columnArray;
        for (const Column& c : columns) {
            QJsonArray boxes;
            for (const host::Box& box : boxesOf(c))
                boxes.append(QJsonObject { { "caption", QString::fromStdString(box.caption) },
                                           { "text", QString::fromStdString(box.text) } });
            columnArray.append(QJsonObject { { "code", c.code }, { "built", built(c) }, { "messages", boxes } });
        }
        out << "{\n\"codes\": " << QJsonDocument(columnArray).toJson(QJsonDocument::Compact) << ",\n\"items\": [";
        // Each item's line by hand: a cell is one of four texts, a row one of a few.
        std::array<QByteArray, 4> cellTexts;
        // The enumerator's value is the index, 0 for NotShown to 3 for Grayed. A new kind of cell
        // needs a larger array and a place in this list, and the same in the text output's padded
        // cells.
        for (Cell cell : { Cell::NotShown, Cell::Shown, Cell::Disabled, Cell::Grayed })
            cellTexts[std::size_t(cell)] = jsonText(cellName(cell));
        QByteArray line;
        std::vector<QByteArray> rowOfBuild(matrix.builds.size());
        for (std::size_t k = 0; k < items.size(); ++k) {
            const Item& item = items[k];
            const std::vector<Cell>& cells = matrix.cellsOf(item);
            // The comma is written before each item except the first, because JSON allows none
            // after the last.
            line = (k ? ",\n{\"path\":" : "\n{\"path\":") + jsonText(item.path) + ",\"id\":" + QByteArray::number(item.id)
                + ",\"cells\":[";
            for (std::size_t i = 0; i < columns.size(); ++i)
                line += (i ? "," : "") + cellTexts[std::size_t(cells[std::size_t(columns[i].build)])];
            line += "]";
            if (menu::isApplicationId(item.id)) {
                // Row texts are kept for the length of one item, so builds that run the same row
                // have it quoted once. rowOfBuild is reused between items, which works because
                // this loop sets its entry for each build before the line reads any.
                std::map<int, QByteArray> texts;
                for (std::size_t b = 0; b < matrix.builds.size(); ++b) {
                    const int row = matrix.runOf(item, int(b), cells);
                    if (row >= 0 && !texts.count(row))
                        texts[row] = jsonText(matrix.rowText(row));
                    rowOfBuild[b] = row >= 0 ? texts[row] : QByteArray("null");
                }
                // "rows" has one entry per column, like "cells", so both can be read by position
                // against "codes"; null marks a code string under which the choice runs no row.
                line += ",\"tag\":" + QByteArray::number(item.id - host::UserMenu) + ",\"rows\":[";
                for (std::size_t i = 0; i < columns.size(); ++i)
                    line += (i ? "," : "") + rowOfBuild[std::size_t(columns[i].build)];
                line += "]}";
            } else {
                line += ",\"command\":" + jsonText(command(item.id)) + "}";
            }
            out << line;
        }
        out << "\n],\n\"grants\": ";
        // null says that there is no server to ask, as distinct from an object with an empty list
        // of tables.
        if (!grants) {
            out << "null";
        } else {
            QJsonArray tables;
            for (std::size_t t = 0; t < grants->tables.size(); ++t) {
                QJsonArray rights;
                for (const auto& of : rightsOf)
                    rights.append(rightsName(of[t]));
                tables.append(QJsonObject { { "table", QString::fromStdString(grants->tables[t]) }, { "rights", rights } });
            }
            QJsonArray missing;
            for (const std::string& role : missingRoles)
                missing.append(QString::fromStdString(role));
            out << QJsonDocument(QJsonObject { { "tables", tables }, { "missingRoles", missing } }).toJson(QJsonDocument::Compact);
        }
        out << "\n}\n";
    } else if (parser.isSet(csv)) {
        // A record has four fields besides one per code string, so two code strings make six.
        QStringList header { "Path", "Id", "Tag or command" };
        for (const Column& c : columns)
            header.append(csvField(heading(c)));
        header.append("Row");
        out << header.join(',') << "\r\n";
        for (const Item& item : items) {
            const std::vector<Cell>& cells = matrix.cellsOf(item);
            out << csvField(item.path) << ',' << item.id << ',' << csvField(command(item.id));
            for (const Column& c : columns)
                out << ',' << cellName(cells[std::size_t(c.build)]);
            out << ',' << csvField(rowsText(matrix, item, columnsOf)) << "\r\n";
        }
        // Then a row for each table of the server, its code columns what the roles may.
        if (grants)
            for (std::size_t t = 0; t < grants->tables.size(); ++t) {
                // The empty Id here and the empty Row at the line's end keep a table's record as
                // long as an item's, so that the code columns stay aligned.
                out << csvField(QString::fromStdString(grants->tables[t])) << ",,table";
                for (const auto& of : rightsOf)
                    out << ',' << csvField(rightsName(of[t]));
                out << ",\r\n";
            }
    } else {
        QString head;
        std::vector<std::array<QString, 4>> padded; // each column's four cells, as wide as its heading
        for (const Column& c : columns) {
            head += heading(c) + ' ';
            auto& texts = padded.emplace_back();
            // Cells are padded once per column instead of once per item: under the heading ABC,
            // "x" becomes "x" and three spaces, the last of which separates the columns.
            for (Cell cell : { Cell::NotShown, Cell::Shown, Cell::Disabled, Cell::Grayed })
                texts[std::size_t(cell)] = cellLetter(cell).leftJustified(int(heading(c).size())) + ' ';
        }
        out << head << " item\n";
        QString line;
        for (const Item& item : items) {
            const std::vector<Cell>& cells = matrix.cellsOf(item);
            line.clear();
            for (std::size_t i = 0; i < columns.size(); ++i)
                line += padded[i][std::size_t(cells[std::size_t(columns[i].build)])];
            out << line << ' ' << item.path << "  (" << command(item.id);
            if (const QString rows = rowsText(matrix, item, columnsOf); !rows.isEmpty())
                out << "; row " << rows;
            out << ")\n";
        }
        out << "x shown, d disabled, g grayed, . not shown\n";
        // Columns that share a build repeat its messages, each under its own code string. Newlines
        // become spaces so that a message stays on one line.
        for (const Column& c : columns)
            for (const host::Box& box : boxesOf(c))
                out << "code " << heading(c) << ": " << QString::fromStdString(box.caption)
                    << ": " << QString::fromStdString(box.text).replace('\n', ' ') << "\n";
        if (!grants) {
            out << "No grants: the tables are in tables.db, which whoever may read the file reads whole.\n";
        } else {
            out << "\n" << head << " table\n";
            for (std::size_t t = 0; t < grants->tables.size(); ++t) {
                line.clear();
                for (std::size_t i = 0; i < columns.size(); ++i)
                    line += rightsLetter(rightsOf[i][t]).leftJustified(int(heading(columns[i]).size())) + ' ';
                out << line << ' ' << QString::fromStdString(grants->tables[t]) << "\n";
            }
            out << "r read, w read and write, + other rights (--csv names them), . none: as the server grants them to "
                   "the code strings' roles (menudesk_code_x for X) and to every role\n";
            for (const std::string& role : missingRoles)
                out << "no role " << QString::fromStdString(role) << " on the server: its letter grants nothing\n";
        }
    }
    // Looked at last, so that a failed build changes the status but not what is printed. Missing
    // roles do not affect the status.
    for (const Column& c : columns)
        if (!built(c))
            return 1;
    return 0;
}
