// The report window filled from a real table, beside a QTableWidget filled with the
// same texts from memory.
#include "BenchSupport.h"

#include "Database.h"
#include "ReportWindow.h"

#include <QHeaderView>
#include <QTableWidget>

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <memory>

namespace {

// Row counts for both benchmarks. main registers one run per size and summarize prints one line
// per size. The goal line in summarize asks for 100000 by itself, so that size has to stay in this
// list for a verdict to be printed.
constexpr int kSizes[] = { 1000, 10000, 100000 };
// The same rows that the report shows, in key order. Parent and Item are quoted as identifiers
// because their case and spelling come from the table.
const char* const kQuery = R"(SELECT * FROM "MENU" ORDER BY "Parent", "Item")";

// The texts the report shows, read once outside the timing: what the baseline fills from.
struct Texts {
    QStringList headers;
    // The cell of row r and column c sits at r * columns + c: with 13 columns, row 2, column 3 is
    // at index 29. tableWidgetIteration relies on this order and reads the vector straight
    // through.
    std::vector<std::string> cells; // row by row
    int columns = 0;
};

Texts readTexts(const bench::MenuTable& table)
{
    Texts texts;
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_open_v2(table.databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db, kQuery, -1, &stmt, nullptr);
    texts.columns = sqlite3_column_count(stmt);
    for (int c = 0; c < texts.columns; ++c)
        texts.headers << QString::fromUtf8(sqlite3_column_name(stmt, c));
    // As the report shows them: numbers in their shortest form.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        for (int c = 0; c < texts.columns; ++c) {
            // The type is asked before any text is fetched, because SQLite leaves
            // sqlite3_column_type undefined once a value has been converted. Integers and texts
            // take the path below.
            if (sqlite3_column_type(stmt, c) == SQLITE_FLOAT) {
                char buffer[32];
                // Without a precision, to_chars writes the fewest digits that read back as the
                // same double: 5.0 gives "5", 0.1 gives "0.1". It adds no terminating zero, so the
                // string is built from the two pointers.
                const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, sqlite3_column_double(stmt, c));
                texts.cells.emplace_back(buffer, error == std::errc() ? end : buffer);
                continue;
            }
            // SQL NULL comes back as a null pointer and becomes an empty cell, which keeps the row
            // at its full number of cells. The text belongs to the statement and lasts only until
            // the next step, hence the copy.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            texts.cells.emplace_back(text ? text : "");
        }
    // The statement goes first: sqlite3_close refuses to close a connection that still has an
    // unfinalized statement.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return texts;
}

[[gnu::noinline]] int reportIteration(const host::ReportDesign& design, host::Database& database)
{
    auto window = std::make_unique<host::ReportWindow>(design, database);
    // The count is taken before the unique_ptr destroys the window on return, so one iteration
    // covers both building and tearing down.
    return window->rowCount();
}

// What a hand-written program does: a QTableWidget sized once, an item a cell.
[[gnu::noinline]] int tableWidgetIteration(const Texts& texts)
{
    auto widget = std::make_unique<QTableWidget>();
    // The row count is derived from the flat vector: 13,000 cells in 13 columns give 1,000 rows.
    // columns must not be zero here.
    const int rows = int(texts.cells.size()) / texts.columns;
    widget->setColumnCount(texts.columns);
    widget->setHorizontalHeaderLabels(texts.headers);
    // The rows must exist before the loop, since setItem only places an item inside the current
    // row and column counts.
    widget->setRowCount(rows);
    std::size_t next = 0;
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < texts.columns; ++c) {
            const std::string& text = texts.cells[next++];
            auto* item = new QTableWidgetItem(QString::fromUtf8(text.data(), qsizetype(text.size())));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            // The table takes ownership of the item and deletes it with itself, so freeing the
            // items is part of the iteration too.
            widget->setItem(row, c, item);
        }
    widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    widget->horizontalHeader()->setStretchLastSection(true);
    // Runs after the fill because the widths are measured from the items present.
    widget->resizeColumnsToContents();
    return widget->rowCount();
}

void report(benchmark::State& state)
{
    // The table and the Database are made before the loop, so the timing holds only the window's
    // life.
    const bench::MenuTable& table = bench::menuTable(int(state.range(0)));
    host::Database database(QString::fromStdString(table.databasePath()));
    const host::ReportDesign design { "Menu", "MENU", {} };
    int rows = 0;
    for (auto _ : state)
        rows = reportIteration(design, database);
    state.counters["shown"] = rows;
    if (rows != table.rowCount)
        state.SkipWithError("the report does not show every row");
}

void tableWidget(benchmark::State& state)
{
    // The baseline's texts are read here, ahead of the loop; the iterations touch no file.
    const Texts texts = readTexts(bench::menuTable(int(state.range(0))));
    int rows = 0;
    for (auto _ : state)
        rows = tableWidgetIteration(texts);
    state.counters["shown"] = rows;
}

void summarize(const bench::SummaryReporter& report)
{
    using bench::cell;
    using bench::ratio;
    std::printf("\nReport window, CPU ms to make it and let it go (median of the repetitions)\n"
                "report:   the report window reading every field of MENU from the file, in key order\n"
                "baseline: a QTableWidget sized once and filled with the same texts from memory\n");
    std::printf("%7s %12s %12s %7s\n", "rows", "report", "baseline", "ratio");
    for (int rows : kSizes)
        std::printf("%7d %12s %12s %7s\n", rows, cell(report.time("Report", rows), 2).c_str(),
                    cell(report.time("TableWidget", rows), 2).c_str(),
                    cell(ratio(report.time("Report", rows), report.time("TableWidget", rows)), 2).c_str());
    // Only a positive ratio gets a verdict. For example, 105 ms against 100 ms is 1.05 and meets
    // the goal, 120 ms against 100 ms does not.
    const double r = ratio(report.time("Report", 100000), report.time("TableWidget", 100000));
    if (r > 0)
        std::printf("Goal: at most 1.1 at 100,000 rows: %s\n", r <= 1.1 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    // The names given here are the keys that summarize looks up, so a renamed benchmark must be
    // renamed there as well. Five repetitions run for each size and only their aggregates are
    // reported.
    for (int rows : kSizes)
        for (auto [name, function] : { std::pair<const char*, void (*)(benchmark::State&)> { "Report", report },
                                       std::pair<const char*, void (*)(benchmark::State&)> { "TableWidget", tableWidget } })
            benchmark::RegisterBenchmark(name, function)
                ->Arg(rows)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
    return bench::runBenchmarks(argc, argv, summarize);
}
