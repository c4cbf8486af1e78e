// menudesk export [--work DIR] [--csv] [FILE]: the menu table as text that diffs well.
#include "Commands.h"
#include "CommandLine.h"
#include "HeadlessHost.h"
#include "MenuRules.h"
#include "MenuText.h"
#include "host/TCursor.h"
#include "host/Text.h"

#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

MenuText readMenuTable(host::TCursor& tcMenu)
{
    // The menu table's own fields first, in their fixed order, then any others as
    // the table lists them.
    std::vector<int> order;
    for (const std::string& name : menu::menuFieldNames())
        for (int i = 0; i < tcMenu.fieldCount(); ++i)
            if (host::equalsIgnoreCase(tcMenu.fieldName(i), name))
                order.push_back(i);
    for (int i = 0; i < tcMenu.fieldCount(); ++i)
        if (std::find(order.begin(), order.end(), i) == order.end())
            order.push_back(i);
    MenuText table;
    for (int i : order)
        table.fields.push_back(tcMenu.fieldName(i));
    tcMenu.scan([&] {
        MenuText::Row row;
        for (int i : order)
            row.values.push_back(tcMenu.value(i));
        table.rows.push_back(std::move(row));
    });
    // Key order, whatever order the table keeps: fields 0 and 1 are Parent and Item
    // where the table has them; the rest break ties between rows of a table without key.
    std::sort(table.rows.begin(), table.rows.end(),
              [](const MenuText::Row& a, const MenuText::Row& b) { return a.values < b.values; });
    return table;
}

int runExportCommand(const QStringList& arguments)
{
    cli::Parser parser("menudesk export", "Writes the menu table as text: one row a line, in key order, every field.\n"
                                          "Status 0 when written, 2 when it could not run.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption database = cli::databaseOption();
    const QCommandLineOption csv("csv", "Write CSV with a header row instead of menu text.");
    parser.addOptions({ work, database, csv });
    parser.addPositionalArgument("FILE", "Where to write (default: standard output).", "[FILE]");
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (parser.positionalArguments().size() > 1)
        return parser.usageError("takes one FILE at most");
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);
    auto headless = HeadlessHost::start(parser.value(work), {}, parser.value(database));
    if (!headless)
        return 2;
    host::TCursor tcMenu(headless->host());
    if (!tcMenu.open("MENU")) {
        cli::fail(QString::fromStdString(headless->host().errorMessage()));
        return 2;
    }
    std::string bytes;
    try {
        bytes = writeMenuText(readMenuTable(tcMenu), parser.isSet(csv) ? MenuTextForm::Csv : MenuTextForm::Text);
    } catch (const host::Failure& failure) {
        cli::fail(QString::fromStdString(failure.message()));
        return 2;
    }
    const QString file = parser.positionalArguments().value(0);
    if (file.isEmpty() || file == "-") {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())
        || !out.commit()) {
        cli::fail("cannot write " + file + ": " + out.errorString());
        return 2;
    }
    return 0;
}
