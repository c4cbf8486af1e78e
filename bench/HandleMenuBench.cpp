// The command handler's lookup of a chosen item's row through the shared cursor,
// beside one indexed point query on the same SQLite file.
#include "BenchSupport.h"

#include "Deliverables.h"
#include "host/Constants.h"
#include "host/DynArray.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"
#include "MenuLibrary.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>

namespace {

constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
constexpr host::Declared<void(std::int16_t)> HandleMenu { "HandleMenu" };
// Tables: {rows, rows a tag}; {K, 0} is the table whose tags each sit on K hidden rows.
constexpr int kSizes[] = { 100, 1000, 10000, 100000 };
constexpr int kUniqueSizes[] = { 100, 1000, 10000 }; // above 10,000 rows tags repeat
constexpr int kHidden[] = { 10, 100, 1000, 3000 };

const bench::MenuTable& tableOf(const benchmark::State& state)
{
    const int rows = int(state.range(0)), perTag = int(state.range(1));
    return perTag == 0 ? bench::hiddenRowsTable(rows) : bench::menuTable(rows, perTag);
}


// The tags looked up, in an order that jumps about the table; both sides use it.
std::vector<int> lookupOrder(const bench::MenuTable& table)
{
    std::vector<int> tags = table.tags;
    std::shuffle(tags.begin(), tags.end(), std::mt19937(12345));
    return tags;
}

// What HandleMenu does before it acts on a row: the first row of the tag in index
// order that the built code string shows.
bool lookUpTag(host::TCursor& tcGlobalMenu, double nTag, const std::string& aBuiltSecurity)
{
    host::DynArray<std::string> dyM;
    tcGlobalMenu.switchIndex("Parent-Item-Order");
    bool found = tcGlobalMenu.locate("Menu tag", nTag);
    while (found && !menu::isVisibleTo(tcGlobalMenu["Security"], aBuiltSecurity))
        found = tcGlobalMenu.locateNext("Menu tag", nTag);
    if (!found)
        return false;
    const bool copied = tcGlobalMenu.copyToArray(dyM);
    benchmark::DoNotOptimize(dyM);
    return copied;
}

bool queryTag(sqlite3_stmt* stmt, double tag)
{
    sqlite3_bind_double(stmt, 1, tag);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    if (found) {
        const int columns = sqlite3_column_count(stmt);
        std::size_t bytes = 0;
        for (int i = 0; i < columns; ++i) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, i));
            bytes += std::size_t(sqlite3_column_bytes(stmt, i));
        }
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_reset(stmt);
    return found;
}

void chooseItem(host::Library& libUtil, int tag) { libUtil.call(HandleMenu, std::int16_t(host::UserMenu + tag)); }

// The timed work of each side, a function of its own so that a profiler
// (callgrind --toggle-collect='*Iteration*') counts exactly what is timed; the
// warm-up before each loop calls the work directly.
[[gnu::noinline]] bool cursorLookupIteration(host::TCursor& tcGlobalMenu, double nTag, const std::string& aBuiltSecurity)
{
    return lookUpTag(tcGlobalMenu, nTag, aBuiltSecurity);
}
[[gnu::noinline]] bool pointQueryIteration(sqlite3_stmt* stmt, double tag) { return queryTag(stmt, tag); }
[[gnu::noinline]] void handleMenuIteration(host::Library& libUtil, int tag) { chooseItem(libUtil, tag); }
// A located record, then (withNext) the one after it in index order.
[[gnu::noinline]] bool locateNextRecordIteration(host::TCursor& cursor, double tag, bool withNext = true)
{
    if (!cursor.locate("Menu tag", tag) || (withNext && !cursor.nextRecord()))
        return false;
    benchmark::DoNotOptimize(cursor.value(0));
    return true;
}

// The lookup on a cursor attached as the builder attaches the library's shared cursor.
void cursorLookup(benchmark::State& state)
{
    const bench::MenuTable& table = tableOf(state);
    const std::vector<int> tags = lookupOrder(table);
    host::Host host(host::HostOptions { table.workDir(), false });
    host::TCursor tcMenu(host);
    host::TCursor tcGlobalMenu(host);
    if (!tcMenu.open("MENU") || !tcGlobalMenu.attach(tcMenu) || !tcMenu.switchIndex("Parent-Item-Order")) {
        state.SkipWithError("cannot open the menu table");
        return;
    }
    const std::string aBuiltSecurity = "ABC";
    // Outside the timing, as on the other sides: preparing the statements, reading
    // the first pages.
    std::size_t missed = lookUpTag(tcGlobalMenu, tags.front(), aBuiltSecurity) ? 0 : 1;
    std::size_t next = 0;
    for (auto _ : state)
        if (!cursorLookupIteration(tcGlobalMenu, tags[next++ % tags.size()], aBuiltSecurity))
            ++missed;
    if (missed)
        state.SkipWithError("a tag was not found");
}

// The same row read straight through SQLite: one prepared query on the "Menu tag"
// index, stepped once, every column read as text.
void pointQuery(benchmark::State& state)
{
    const bench::MenuTable& table = tableOf(state);
    const std::vector<int> tags = lookupOrder(table);
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_open_v2(table.databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db, R"(SELECT * FROM MENU WHERE "Menu tag" = ?)", -1, &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the menu table");
        sqlite3_close(db);
        return;
    }
    std::size_t missed = queryTag(stmt, tags.front()) ? 0 : 1;
    std::size_t next = 0;
    for (auto _ : state)
        if (!pointQueryIteration(stmt, tags[next++ % tags.size()]))
            ++missed;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (missed)
        state.SkipWithError("a tag was not found");
}

// A whole HandleMenu call through the library, on rows whose Exec is blank.
void handleMenuCall(benchmark::State& state)
{
    const bench::MenuTable& table = tableOf(state);
    // The items a user can choose: the handler refuses a disabled or grayed one.
    std::set<int> unavailable;
    for (const bench::MenuRow& row : table.rows)
        if (row.state.find_first_of("DG") != std::string::npos)
            unavailable.insert(row.tag);
    std::vector<int> tags = lookupOrder(table);
    std::erase_if(tags, [&](int tag) { return unavailable.count(tag) > 0; });
    bench::CountingResponder responder;
    host::Host host(host::HostOptions { table.workDir(), false });
    registerDeliverables(host);
    host.setDialogResponder(&responder);
    host::Library libUtil(host);
    host::TCursor tcMenu(host);
    if (!libUtil.open("MENU") || !tcMenu.open("MENU") || !libUtil.call(lBuildMenu, tcMenu, std::string("ABC"))) {
        state.SkipWithError("cannot build the menu");
        return;
    }
    chooseItem(libUtil, tags.front());
    std::size_t next = 0;
    for (auto _ : state)
        handleMenuIteration(libUtil, tags[next++ % tags.size()]);
    if (responder.boxes != 0)
        state.SkipWithError("HandleMenu raised message boxes");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What the handler does when the build recorded where each shown id came from:
// straight to that record by its mark, then the same reads as after a lookup.
[[gnu::noinline]] bool markedLookupIteration(host::TCursor& tcGlobalMenu, host::RecordMark mark,
                                             const std::string& aBuiltSecurity)
{
    host::DynArray<std::string> dyM;
    if (!tcGlobalMenu.moveTo(mark) || !menu::isVisibleTo(tcGlobalMenu["Security"], aBuiltSecurity))
        return false;
    const bool copied = tcGlobalMenu.copyToArray(dyM);
    benchmark::DoNotOptimize(dyM);
    return copied;
}

void markedLookup(benchmark::State& state)
{
    const bench::MenuTable& table = tableOf(state);
    host::Host host(host::HostOptions { table.workDir(), false });
    host::TCursor tcMenu(host);
    if (!tcMenu.open("MENU") || !tcMenu.switchIndex("Parent-Item-Order")) {
        state.SkipWithError("cannot open the menu table");
        return;
    }
    const std::string aBuiltSecurity = "ABC";
    // The marks, as a build would record them: of each tag's first shown row.
    std::vector<host::RecordMark> marks;
    for (int tag : lookupOrder(table)) {
        if (!lookUpTag(tcMenu, tag, aBuiltSecurity)) {
            state.SkipWithError("a tag was not found");
            return;
        }
        marks.push_back(tcMenu.mark());
    }
    std::size_t missed = markedLookupIteration(tcMenu, marks.front(), aBuiltSecurity) ? 0 : 1;
    std::size_t next = 0;
    for (auto _ : state)
        if (!markedLookupIteration(tcMenu, marks[next++ % marks.size()], aBuiltSecurity))
            ++missed;
    if (missed)
        state.SkipWithError("a marked record was not found");
}

// locate, then nextRecord: the step after a located record; without the step, the
// locate alone.
void locateThen(benchmark::State& state, bool withNext)
{
    const bench::MenuTable& table = tableOf(state);
    const std::vector<int> tags = lookupOrder(table);
    host::Host host(host::HostOptions { table.workDir(), false });
    host::TCursor cursor(host);
    if (!cursor.open("MENU") || !cursor.switchIndex("Parent-Item-Order")) {
        state.SkipWithError("cannot open the menu table");
        return;
    }
    // Every tag's first row has a row after it: the "Main" rows come last.
    std::size_t missed = locateNextRecordIteration(cursor, tags.front(), withNext) ? 0 : 1;
    std::size_t next = 0;
    for (auto _ : state)
        if (!locateNextRecordIteration(cursor, tags[next++ % tags.size()], withNext))
            ++missed;
    if (missed)
        state.SkipWithError("a tag or its next record was not found");
}
void locateNextRecord(benchmark::State& state) { locateThen(state, true); }
void locateOnly(benchmark::State& state) { locateThen(state, false); }

void registerAll()
{
    const auto timed = [](const char* name, void (*function)(benchmark::State&), int rows, int perTag) {
        benchmark::RegisterBenchmark(name, function)
            ->Args({ rows, perTag })
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    };
    const auto all = [&](int rows, int perTag) {
        timed("CursorLookup", cursorLookup, rows, perTag);
        timed("HandleMenuCall", handleMenuCall, rows, perTag);
        timed("PointQuery", pointQuery, rows, perTag);
        timed("MarkedLookup", markedLookup, rows, perTag);
    };
    for (int rows : kUniqueSizes)
        all(rows, 1);
    for (int rows : kSizes)
        all(rows, 10);
    for (int hidden : kHidden)
        all(hidden, 0);
    for (int rows : kSizes)
        timed("LocateNextRecord", locateNextRecord, rows, 10);
    for (int rows : kSizes)
        timed("Locate", locateOnly, rows, 10);
}

void summarize(const bench::SummaryReporter& report)
{
    using bench::cell;
    using bench::ratio;
    std::printf("\nA choice's lookup of its row, CPU us (median of the repetitions)\n"
                "cursor lookup: switchIndex, locate, then locateNext while Security hides the row, copyToArray\n"
                "HandleMenu:    the whole call through the library (rows with blank Exec)\n"
                "point query:   one prepared sqlite3 query on the \"Menu tag\" index, stepped once, every column as text\n"
                "marked:        moveTo the record the build recorded for the id, Security, copyToArray\n");
    std::printf("%16s %12s %12s %12s %9s %9s %9s\n", "table", "lookup", "HandleMenu", "point query", "lookup/q",
                "Handle/q", "marked/q");
    bool met = true;
    int measured = 0;
    const auto line = [&](const std::string& label, const std::string& args, double goal) {
        const double lookup = report.time("CursorLookup", args), handle = report.time("HandleMenuCall", args);
        const double query = report.time("PointQuery", args);
        if (goal > 0 && ratio(handle, query) > 0) {
            ++measured;
            met = met && ratio(handle, query) <= goal;
        }
        std::printf("%16s %12s %12s %12s %9s %9s %9s\n", label.c_str(), cell(lookup, 2).c_str(), cell(handle, 2).c_str(),
                    cell(query, 2).c_str(), cell(ratio(lookup, query), 2).c_str(), cell(ratio(handle, query), 2).c_str(),
                    cell(ratio(report.time("MarkedLookup", args), query), 2).c_str());
        return handle;
    };
    for (int rows : kUniqueSizes)
        line(std::to_string(rows) + " unique", std::to_string(rows) + "/1", 1.5);
    for (int rows : kSizes)
        line(std::to_string(rows) + " 10 a tag", std::to_string(rows) + "/10", 1.5);
    if (measured == int(std::size(kUniqueSizes) + std::size(kSizes)))
        std::printf("Goal: a choice within 1.5x the point query, unique and 10 rows a tag: %s\n", met ? "met" : "NOT met");
    double first = -1;
    for (int hidden : kHidden) {
        const double handle = line(std::to_string(hidden) + " hidden", std::to_string(hidden) + "/0", 0);
        if (first < 0)
            first = handle;
        std::printf("%16s per hidden row %s us, growth vs K=%d: %s for %sx the rows\n", "", cell(handle / hidden, 3).c_str(),
                    kHidden[0], cell(ratio(handle, first), 1).c_str(), cell(double(hidden) / kHidden[0], 0).c_str());
    }

    std::printf("\nlocate, then nextRecord (us), against locate alone and the point query (10 rows a tag)\n");
    for (int rows : kSizes) {
        const std::string args = std::to_string(rows) + "/10";
        const double step = report.time("LocateNextRecord", args), locate = report.time("Locate", args);
        const double query = report.time("PointQuery", args);
        std::printf("%7d rows: locate+next %s, locate %s, the step %s us; (locate+next)/locate %s, /point query %s\n",
                    rows, cell(step, 2).c_str(), cell(locate, 2).c_str(),
                    step > 0 && locate > 0 ? cell(step - locate, 2).c_str() : "-", cell(ratio(step, locate), 2).c_str(),
                    cell(ratio(step, query), 2).c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    return bench::runBenchmarks(argc, argv, summarize);
}
