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

namespace {

constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
constexpr host::Declared<void(std::int16_t)> HandleMenu { "HandleMenu" };
constexpr int kSizes[] = { 100, 1000, 10000 };


// The tags looked up, in an order that jumps about the table; both sides use it.
std::vector<int> lookupOrder(const bench::MenuTable& table)
{
    std::vector<int> tags = table.tags;
    std::shuffle(tags.begin(), tags.end(), std::mt19937(12345));
    return tags;
}

// What HandleMenu does before it acts on a row.
bool lookUpTag(host::TCursor& tcGlobalMenu, double nTag, const std::string& aBuiltSecurity)
{
    host::DynArray<std::string> dyM;
    tcGlobalMenu.switchIndex("Parent-Item-Order");
    if (!tcGlobalMenu.locate("Menu tag", nTag) || !menu::isVisibleTo(tcGlobalMenu["Security"], aBuiltSecurity))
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

// The lookup on a cursor attached as the builder attaches the library's shared cursor.
void cursorLookup(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const bench::MenuTable& table = bench::menuTable(rows);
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
    state.counters["rows"] = rows;
    if (missed)
        state.SkipWithError("a tag was not found");
}

// The same row read straight through SQLite: one prepared query on the "Menu tag"
// index, stepped once, every column read as text.
void pointQuery(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const bench::MenuTable& table = bench::menuTable(rows);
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
    state.counters["rows"] = rows;
    if (missed)
        state.SkipWithError("a tag was not found");
}

// A whole HandleMenu call through the library, on rows whose Exec is blank.
void handleMenuCall(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const bench::MenuTable& table = bench::menuTable(rows);
    const std::vector<int> tags = lookupOrder(table);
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
    state.counters["rows"] = rows;
    if (responder.boxes != 0)
        state.SkipWithError("HandleMenu raised message boxes");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void registerAll()
{
    const auto timed = [](const char* name, void (*function)(benchmark::State&)) {
        for (int rows : kSizes)
            benchmark::RegisterBenchmark(name, function)
                ->Arg(rows)
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
    };
    timed("CursorLookup", cursorLookup);
    timed("HandleMenuCall", handleMenuCall);
    timed("PointQuery", pointQuery);
}

void summarize(const bench::SummaryReporter& report)
{
    using bench::cell;
    std::printf("\nHandleMenu's lookup of a tag, CPU us per lookup (median of the repetitions)\n"
                "cursor lookup: switchIndex, locate, Security, copyToArray on the shared cursor\n"
                "HandleMenu:    the whole call through the library, on a row with blank Exec\n"
                "point query:   one prepared sqlite3 query on the \"Menu tag\" index, every column as text\n");
    std::printf("%7s %14s %14s %12s %7s\n", "rows", "cursor lookup", "HandleMenu", "point query", "ratio");
    int measured = 0;
    bool met = true;
    for (int rows : kSizes) {
        const double lookup = report.time("CursorLookup", rows);
        const double query = report.time("PointQuery", rows);
        const double ratio = lookup > 0 && query > 0 ? lookup / query : -1.0;
        if (ratio > 0) {
            ++measured;
            met = met && ratio <= 2;
        }
        std::printf("%7d %14s %14s %12s %7s\n", rows, cell(lookup, 2).c_str(),
                    cell(report.time("HandleMenuCall", rows), 2).c_str(), cell(query, 2).c_str(), cell(ratio, 2).c_str());
    }
    if (measured == int(std::size(kSizes)))
        std::printf("Goal: the lookup within 2x the point query at every size: %s\n", met ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    return bench::runBenchmarks(argc, argv, summarize);
}
