// menudesk access [--work DIR] [--codes LIST] [--json|--csv]: who sees what. Every
// item against security code strings, from the real builder run for each string.
#include "Commands.h"
#include "Desktop.h"
#include "HeadlessHost.h"
#include "HostPrivate.h"
#include "MenuCheck.h"
#include "host/Constants.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <list>
#include <map>

namespace {

const QString kPathSeparator = QString::fromUtf8(" \u203a ");

enum class Cell { NotShown, Shown, Disabled, Grayed };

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

struct Item {
    QString path;
    std::int16_t id = 0;
    std::map<int, Cell> cells;  // by column
    std::map<int, QString> rows; // by column: the row a choice runs
};

struct Column {
    QString code;
    bool built = false;
    std::vector<host::Box> boxes;
};

QString command(std::int16_t id)
{
    if (menu::isApplicationId(id))
        return "tag " + QString::number(id - host::UserMenu);
    const std::string_view name = host::hostCommandName(id);
    return name.empty() ? "id " + QString::number(id) : QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// The rows a choice runs, as one text: one row, or each code string's.
QString rowsText(const Item& item, const std::vector<Column>& columns)
{
    std::map<QString, QStringList> codesOfRow;
    for (const auto& [column, row] : item.rows)
        codesOfRow[row].append(columns[std::size_t(column)].code.isEmpty() ? "\"\"" : columns[std::size_t(column)].code);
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
    QCommandLineParser parser;
    const QCommandLineOption codesOption("codes", "Security code strings, separated by commas (\"\" is one).", "LIST");
    const QCommandLineOption json("json", "Print one JSON document.");
    const QCommandLineOption csv("csv", "Print CSV with a header row.");
    parser.addOptions({ codesOption, json, csv });
    if (auto status = parseSubcommand(parser, "access", "",
                                      "Shows which item each security code string sees, built by the real builder.",
                                      arguments))
        return *status;
    if (!parser.positionalArguments().isEmpty() || (parser.isSet(json) && parser.isSet(csv))) {
        printError("access takes no arguments, and one of --json and --csv");
        return 2;
    }
    auto headless = HeadlessHost::start(workDir(parser));
    if (!headless)
        return 2;
    host::Host& host = headless->host();
    host::TCursor tcMenu(host);
    host::Library libUtil(host);
    if (!tcMenu.open("MENU") || !libUtil.open("MENU")) {
        printError(QString::fromStdString(host.errorMessage()));
        return 2;
    }

    std::vector<std::string> codes;
    if (parser.isSet(codesOption)) {
        for (const QString& code : parser.value(codesOption).split(','))
            codes.push_back(code == "\"\"" ? std::string() : code.trimmed().toStdString());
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

    constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
    constexpr host::Declared<std::string(std::int16_t)> aRowOfChoice { "aRowOfChoice" };
    std::vector<Column> columns;
    std::list<Item> items;
    std::map<std::pair<QString, std::int16_t>, std::list<Item>::iterator> itemIndex;
    for (const std::string& code : codes) {
        const int column = int(columns.size());
        headless->boxes.clear();
        Column c { QString::fromStdString(code), libUtil.call(lBuildMenu, tcMenu, code), {} };
        std::vector<host::MenuEntry> bar;
        if (c.built)
            bar = host.d().desktop().shownMenu();
        // Every item of the bar in the bar's order, depth first and without recursion.
        struct Frame {
            const std::vector<host::MenuEntry>* entries;
            std::size_t next;
            QString path;
        };
        std::vector<Frame> stack { { &bar, 0, QString() } };
        std::vector<std::pair<const host::MenuEntry*, QString>> found;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.entries->size()) {
                stack.pop_back();
                continue;
            }
            const host::MenuEntry& entry = (*frame.entries)[frame.next++];
            const QString text = QString::fromStdString(entry.text).section('\t', 0, 0);
            const QString here = frame.path.isEmpty() ? text : frame.path + kPathSeparator + text;
            if (entry.kind == host::MenuEntry::Kind::PopUp && entry.entries)
                stack.push_back({ entry.entries.get(), 0, here });
            else if (entry.kind == host::MenuEntry::Kind::Item)
                found.emplace_back(&entry, here);
        }
        // An item first seen now goes where this bar puts it among the items known.
        std::list<Item>::iterator previous = items.end();
        for (std::size_t k = 0; k < found.size(); ++k) {
            const host::MenuEntry& entry = *found[k].first;
            const auto key = std::make_pair(found[k].second, entry.id);
            auto at = itemIndex.find(key);
            if (at == itemIndex.end()) {
                auto where = items.end();
                if (previous != items.end()) {
                    where = std::next(previous);
                } else {
                    for (std::size_t j = k + 1; j < found.size() && where == items.end(); ++j) {
                        const auto known = itemIndex.find(std::make_pair(found[j].second, found[j].first->id));
                        if (known != itemIndex.end())
                            where = known->second;
                    }
                }
                at = itemIndex.emplace(key, items.insert(where, Item { found[k].second, entry.id, {}, {} })).first;
            }
            previous = at->second;
            Item& item = *at->second;
            item.cells[column] = entry.attributes & host::MenuDisabled ? Cell::Disabled
                : entry.attributes & host::MenuGrayed                 ? Cell::Grayed
                                                                      : Cell::Shown;
            if (menu::isApplicationId(entry.id)) {
                const QString row = QString::fromStdString(libUtil.call(aRowOfChoice, entry.id));
                item.rows[column] = row.isEmpty() ? QString("no row") : "(\"" + row.section('\t', 0, 0) + "\", \""
                        + row.section('\t', 1) + "\")";
            }
        }
        c.boxes = headless->boxes;
        columns.push_back(std::move(c));
    }

    QTextStream out(stdout);
    const auto cell = [](const Item& item, int column) {
        const auto it = item.cells.find(column);
        return it == item.cells.end() ? Cell::NotShown : it->second;
    };
    if (parser.isSet(json)) {
        QJsonArray columnArray, itemArray;
        for (const Column& c : columns) {
            QJsonArray boxes;
            for (const host::Box& box : c.boxes)
                boxes.append(QJsonObject { { "caption", QString::fromStdString(box.caption) },
                                           { "text", QString::fromStdString(box.text) } });
            columnArray.append(QJsonObject { { "code", c.code }, { "built", c.built }, { "messages", boxes } });
        }
        for (const Item& item : items) {
            QJsonObject cells, rows;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                cells[columns[i].code] = cellName(cell(item, int(i)));
                if (item.rows.count(int(i)))
                    rows[columns[i].code] = item.rows.at(int(i));
            }
            QJsonObject o { { "path", item.path }, { "id", item.id }, { "cells", cells }, { "rows", rows } };
            if (menu::isApplicationId(item.id))
                o["tag"] = item.id - host::UserMenu;
            else
                o["command"] = command(item.id);
            itemArray.append(o);
        }
        out << QJsonDocument(QJsonObject { { "codes", columnArray }, { "items", itemArray } }).toJson(QJsonDocument::Indented);
    } else if (parser.isSet(csv)) {
        QStringList header { "Path", "Id", "Tag or command" };
        for (const Column& c : columns)
            header.append(csvField(c.code.isEmpty() ? "\"\"" : c.code));
        header.append("Row");
        out << header.join(',') << "\r\n";
        for (const Item& item : items) {
            QStringList line { csvField(item.path), QString::number(item.id), csvField(command(item.id)) };
            for (std::size_t i = 0; i < columns.size(); ++i)
                line.append(cellName(cell(item, int(i))));
            line.append(csvField(rowsText(item, columns)));
            out << line.join(',') << "\r\n";
        }
    } else {
        QString head;
        for (const Column& c : columns)
            head += (c.code.isEmpty() ? QString("\"\"") : c.code) + ' ';
        out << head << " item\n";
        for (const Item& item : items) {
            QString line;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const int width = int(columns[i].code.isEmpty() ? 2 : columns[i].code.size());
                line += cellLetter(cell(item, int(i))).leftJustified(width) + ' ';
            }
            out << line << ' ' << item.path << "  (" << command(item.id);
            if (!item.rows.empty())
                out << "; row " << rowsText(item, columns);
            out << ")\n";
        }
        out << "x shown, d disabled, g grayed, . not shown\n";
        for (const Column& c : columns)
            for (const host::Box& box : c.boxes)
                out << "code " << (c.code.isEmpty() ? QString("\"\"") : c.code) << ": " << QString::fromStdString(box.caption)
                    << ": " << QString::fromStdString(box.text).replace('\n', ' ') << "\n";
    }
    for (const Column& c : columns)
        if (!c.built)
            return 1;
    return 0;
}
