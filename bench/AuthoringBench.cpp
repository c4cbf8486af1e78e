// menudesk check and access on generated menu tables, beside one lBuildMenu of the
// same table in the same binary: check should cost at most twice a build, and ten
// times the rows at most eleven times the time. Access on many code strings builds
// once for each set of visible rows; beside it, one column the way access made it
// before (the real build, the bar read back from the desktop, the row of every
// item), which it once did for every code string.
#include "BenchSupport.h"

#include "AccessMatrix.h"
#include "Deliverables.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "MenuCheck.h"
#include "MenuRules.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
// Ten times apart, which the scaling goal rests on. summarize names 1000 and 10000 outright for
// its ratios, so a change here has to be made there too, or those figures come out as a dash.
constexpr int kSizes[] = { 1000, 10000 };

// The iterations run without returning to the event loop, so Qt would not carry out a deleteLater
// by itself. Sending these events by hand frees such objects; the null receiver covers every
// object of this thread.
void processDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The generated table as its author would have it after `check`: every application
// item runs a method, and no two items share an & letter or accelerator keys (a
// few separators out of place remain).
struct CleanTable {
    // Works on a copy in a folder of its own, so the cached table that the AsGenerated runs read
    // keeps its contents.
    explicit CleanTable(const bench::MenuTable& table)
    {
        QFile::copy(QString::fromStdString(table.databasePath()), dir.filePath("tables.db"));
        sqlite3* db = nullptr;
        sqlite3_open(dir.filePath("tables.db").toUtf8().constData(), &db);
        // Item and Parent lose the & together because a popup's rows find it by text: "&Popup 1"
        // is the Item of the row that attaches it and the Parent of its rows, and both become
        // "Popup 1". Of the rows that share accelerator keys, compared without case, the one with
        // the lowest rowid keeps them.
        ok = sqlite3_exec(db, R"(UPDATE "MENU" SET "Exec" = 'Method', "Lib" = 'AUXLIB', "Param" = 'DoMethodA'
                                 WHERE "Menu tag" IS NOT NULL;
                                 UPDATE "MENU" SET "Item" = replace("Item", '&', ''), "Parent" = replace("Parent", '&', '');
                                 UPDATE "MENU" SET "Accelerator keys" = NULL WHERE rowid NOT IN
                                     (SELECT min(rowid) FROM "MENU" WHERE "Accelerator keys" IS NOT NULL
                                      GROUP BY upper("Accelerator keys"));)",
                          nullptr, nullptr, nullptr)
            == SQLITE_OK;
        sqlite3_close(db);
    }
    std::string workDir() const { return dir.path().toStdString(); }
    QTemporaryDir dir;
    bool ok = false;
};

// Makes the table on the first request for a row count and keeps it until the program ends.
// References handed out stay good as further sizes are added, since each table has its own
// allocation.
const CleanTable& cleanTable(int rows)
{
    static std::map<int, std::unique_ptr<CleanTable>> tables;
    auto& table = tables[rows];
    if (!table)
        table = std::make_unique<CleanTable>(bench::menuTable(rows));
    return *table;
}

// The launcher's calls, without the launcher form, on the clean table or the one
// generated.
struct HostRig {
    explicit HostRig(const benchmark::State& state)
        : HostRig(state.range(1) ? bench::menuTable(int(state.range(0))).workDir() : cleanTable(int(state.range(0))).workDir())
    {
    }
    explicit HostRig(const std::string& workDir)
        : host(host::HostOptions { workDir, false })
        , libUtil(host)
        , tcMenu(host)
    {
        registerDeliverables(host);
        host.setDialogResponder(&responder);
        host.d().desktop().show();
        QCoreApplication::processEvents();
        ok = libUtil.open("MENU") && tcMenu.open("MENU");
    }
    // This body runs before the members are destroyed, so objects waiting for deletion go while
    // the host still exists.
    ~HostRig() { processDeferredDeletes(); }

    // Declared before host, so it is destroyed after it: the host is given a pointer to it. The
    // library and the cursor, declared later, go before the host they were made with.
    bench::CountingResponder responder;
    host::Host host;
    host::Library libUtil;
    host::TCursor tcMenu;
    bool ok = false;
};

[[gnu::noinline]] void buildIteration(HostRig& rig)
{
    benchmark::DoNotOptimize(rig.libUtil.call(lBuildMenu, rig.tcMenu, std::string("ABC")));
    // Inside the timed call, so that each build pays for the objects it leaves to be deleted and
    // they do not pile up over the iterations.
    processDeferredDeletes();
}

[[gnu::noinline]] int checkIteration(HostRig& rig) { return int(checkMenuTable(rig.host).findings.size()); }

[[gnu::noinline]] std::size_t accessIteration(HostRig& rig, const std::vector<std::string>& codes)
{
    AccessMatrix matrix(rig.host, rig.tcMenu);
    matrix.build(codes);
    return matrix.items.size() + matrix.builds.size();
}

// One column as access made it for every code string before: the real build, the
// bar as the desktop shows it, the row a choice of every application item runs.
[[gnu::noinline]] std::size_t builtColumnIteration(HostRig& rig, const std::string& code)
{
    constexpr host::Declared<std::string(std::int16_t)> aRowOfChoice { "aRowOfChoice" };
    std::size_t found = 0;
    if (!rig.libUtil.call(lBuildMenu, rig.tcMenu, code))
        return 0;
    // The stack points into this vector and into the entry lists that its popups hold, so bar has
    // to stay unchanged until the walk ends. Nested popups are pushed as they are met and visited
    // later, which needs no recursion.
    const std::vector<host::MenuEntry> bar = rig.host.d().desktop().shownMenu(host::Desktop::StatusTexts::Omitted);
    std::vector<const std::vector<host::MenuEntry>*> stack { &bar };
    while (!stack.empty()) {
        const std::vector<host::MenuEntry>* entries = stack.back();
        stack.pop_back();
        for (const host::MenuEntry& entry : *entries) {
            // Popups without a list of entries are passed over, and so are items whose id is not
            // an application id. An application item adds one to found when aRowOfChoice answers
            // with text, so the count is of items whose row was found.
            if (entry.kind == host::MenuEntry::Kind::PopUp && entry.entries)
                stack.push_back(entry.entries.get());
            else if (entry.kind == host::MenuEntry::Kind::Item && menu::isApplicationId(entry.id))
                found += rig.libUtil.call(aRowOfChoice, entry.id).size() > 0;
        }
    }
    processDeferredDeletes();
    return found;
}

// The generated table with its codes replaced by the ten letters A to J, one a row
// in turn (every tenth row blank): 1,024 code strings, each showing rows of its own.
struct TenLetterTable {
    explicit TenLetterTable(const CleanTable& clean)
    {
        QFile::copy(clean.dir.filePath("tables.db"), dir.filePath("tables.db"));
        sqlite3* db = nullptr;
        sqlite3_open(dir.filePath("tables.db").toUtf8().constData(), &db);
        // The remainder runs from 0 to 10: 0 to 9 give A to J and 10 gives a blank, so row 1 gets
        // B, row 9 gets J, row 10 none and row 11 gets A.
        ok = sqlite3_exec(db, R"(UPDATE "MENU" SET "Security" = CASE WHEN rowid % 11 = 10 THEN NULL
                                 ELSE char(65 + rowid % 11) END;)",
                          nullptr, nullptr, nullptr)
            == SQLITE_OK;
        sqlite3_close(db);
    }
    std::string workDir() const { return dir.path().toStdString(); }
    QTemporaryDir dir;
    bool ok = false;
};

const TenLetterTable& tenLetterTable(int rows)
{
    static std::map<int, std::unique_ptr<TenLetterTable>> tables;
    auto& table = tables[rows];
    if (!table)
        table = std::make_unique<TenLetterTable>(cleanTable(rows));
    return *table;
}

// Every combination of the letters A to J: 1,024 code strings.
std::vector<std::string> tenLetterCodes()
{
    std::vector<std::string> codes;
    // Each bit of mask stands for one letter: 0 gives the empty string, 5 (bits 0 and 2) gives
    // "AC" and 1023 gives all ten. The letters come out in order and without repeats.
    for (unsigned mask = 0; mask < 1024; ++mask) {
        std::string code;
        for (int i = 0; i < 10; ++i)
            if (mask & (1u << i))
                code += char('A' + i);
        codes.push_back(code);
    }
    return codes;
}

void build(benchmark::State& state)
{
    state.counters["rows"] = double(state.range(0));
    HostRig rig(state);
    if (!rig.ok)
        return state.SkipWithError("the host could not open the table");
    for (auto _ : state)
        buildIteration(rig);
    // A box means that the build took a message path, whose time would not be that of a plain
    // build. Marking the run as failed keeps its time out of the summary, which then prints a
    // dash.
    if (rig.responder.boxes != 0)
        state.SkipWithError("the build raised message boxes");
}

void check(benchmark::State& state)
{
    state.counters["rows"] = double(state.range(0));
    HostRig rig(state);
    if (!rig.ok)
        return state.SkipWithError("the host could not open the table");
    int findings = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(findings = checkIteration(rig));
    state.counters["findings"] = findings;
    const CheckReport report = checkMenuTable(rig.host);
    // Multiplying avoids a division that would round: with 1,000 rows 10 findings pass (1,000 is
    // not above 1,000) and 11 do not. The limit holds for the clean table only; an error fails
    // either table.
    if (report.count(Finding::Severity::Error) != 0 || (state.range(1) == 0 && report.findings.size() * 100 > std::size_t(state.range(0))))
        state.SkipWithError("the table has errors, or the clean table warnings on more than 1% of its rows");
}

void accessColumn(benchmark::State& state)
{
    state.counters["rows"] = double(state.range(0));
    HostRig rig(state);
    if (!rig.ok)
        return state.SkipWithError("the host could not open the table");
    const std::vector<std::string> codes { "ABC" };
    std::size_t items = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(items = accessIteration(rig, codes));
    state.counters["items"] = double(items);
    if (items == 0 || rig.responder.boxes != 0)
        state.SkipWithError("the column is empty or the build raised boxes");
}

// range(1): 1 the ten-letter table (1,024 distinct sets of rows), 0 the clean table,
// whose codes (A, B, C, AB, BC, ABC) the 1,024 strings show in few sets.
void accessManyCodes(benchmark::State& state)
{
    state.counters["rows"] = double(state.range(0));
    HostRig rig(state.range(1) ? tenLetterTable(int(state.range(0))).workDir() : cleanTable(int(state.range(0))).workDir());
    if (!rig.ok)
        return state.SkipWithError("the host could not open the table");
    const std::vector<std::string> codes = tenLetterCodes();
    for (auto _ : state)
        benchmark::DoNotOptimize(accessIteration(rig, codes));
    // Built once more after the timing, since accessIteration gives back only a sum and the
    // counters need builds and items apart.
    AccessMatrix matrix(rig.host, rig.tcMenu);
    matrix.build(codes);
    state.counters["builds"] = double(matrix.builds.size());
    state.counters["items"] = double(matrix.items.size());
    if (matrix.items.empty() || matrix.columns.size() != codes.size())
        state.SkipWithError("no items, or a column missing");
}

void builtColumn(benchmark::State& state)
{
    state.counters["rows"] = double(state.range(0));
    HostRig rig(tenLetterTable(int(state.range(0))).workDir());
    if (!rig.ok)
        return state.SkipWithError("the host could not open the table");
    // Five letters is the average length of the 1,024 code strings, so summarize can multiply this
    // one column by 1,024 to stand for all of them.
    std::size_t found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = builtColumnIteration(rig, "ABCDE"));
    if (found == 0 || rig.responder.boxes != 0)
        state.SkipWithError("the column is empty or the build raised boxes");
}

void summarize(const bench::SummaryReporter& report)
{
    using bench::cell;
    // Each benchmark's second argument: 1 for the table as generated.
    const auto t = [&](const std::string& name, int rows) {
        // "AsGenerated" has 11 characters. t("Check", 1000) asks for the arguments "1000/0" and
        // t("CheckAsGenerated", 1000) for "1000/1", the text that Args({ rows, generated }) makes
        // in the run's name.
        const bool generated = name.size() > 11 && name.compare(name.size() - 11, 11, "AsGenerated") == 0;
        return report.time(name, std::to_string(rows) + (generated ? "/1" : "/0"));
    };
    // A benchmark that was filtered out or failed has the time -1; the ratio is then -1 too, and
    // cell prints a dash for it.
    const auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : -1.0; };
    std::printf("\nAuthoring, CPU ms (median of the repetitions)\n"
                "build: one lBuildMenu for \"ABC\"; check: checkMenuTable (every set of codes that shows together);\n"
                "access: one column for \"ABC\" (the builder's rules, every item and the row it runs)\n");
    std::printf("%7s %10s %10s %10s %14s %15s\n", "rows", "build", "check", "access", "check / build",
                "access / build");
    for (int rows : kSizes)
        std::printf("%7d %10s %10s %10s %14s %15s\n", rows, cell(t("Build", rows), 2).c_str(),
                    cell(t("Check", rows), 2).c_str(), cell(t("AccessColumn", rows), 2).c_str(),
                    cell(ratio(t("Check", rows), t("Build", rows)), 2).c_str(),
                    cell(ratio(t("AccessColumn", rows), t("Build", rows)), 2).c_str());
    std::printf("\nThe table as generated (no Exec on application items, shared & letters: about 1.2 findings a row)\n");
    for (int rows : kSizes)
        std::printf("%7d %10s %10s %10s %14s %15s\n", rows, cell(t("BuildAsGenerated", rows), 2).c_str(),
                    cell(t("CheckAsGenerated", rows), 2).c_str(), cell(t("AccessColumnAsGenerated", rows), 2).c_str(),
                    cell(ratio(t("CheckAsGenerated", rows), t("BuildAsGenerated", rows)), 2).c_str(),
                    cell(ratio(t("AccessColumnAsGenerated", rows), t("BuildAsGenerated", rows)), 2).c_str());
    // The names and arguments repeat those registered in main. A missing time is -1, and dividing
    // or multiplying it by 1024 keeps it negative, so it still prints as a dash.
    const double many = report.time("AccessManyCodes", "10000/1"), shared = report.time("AccessManyCodesShared", "10000/0");
    const double column = report.time("BuiltColumn", "10000"), build = t("Build", 10000);
    std::printf("\nAccess on 1,024 code strings (every combination of A to J), 10,000 rows, CPU ms\n"
                "ten-letter table (1,024 sets of rows): %s, that is %s lBuildMenus, %s per set of rows;\n"
                "  a column as access made it before (real build, bar read back, every row): %s,\n"
                "  1,024 of them %s, %s times the time now\n"
                "clean table (its codes A, B, C, AB, BC, ABC: 8 sets): %s, %s lBuildMenus\n",
                cell(many, 1).c_str(), cell(ratio(many, build), 1).c_str(), cell(many / 1024, 2).c_str(),
                cell(column, 1).c_str(), cell(column * 1024, 0).c_str(), cell(ratio(column * 1024, many), 1).c_str(),
                cell(shared, 2).c_str(), cell(ratio(shared, build), 2).c_str());
    const double checkRatio = ratio(t("Check", 10000), t("Build", 10000));
    // Ten times the rows would give 10 for purely linear work, so the limit of 11 leaves a tenth
    // for growth beyond that.
    const double scaling = ratio(t("Check", 10000), t("Check", 1000));
    std::printf("\nScaling, time at 10,000 rows / time at 1,000: check %s, access %s, build %s\n",
                cell(scaling, 2).c_str(), cell(ratio(t("AccessColumn", 10000), t("AccessColumn", 1000)), 2).c_str(),
                cell(ratio(t("Build", 10000), t("Build", 1000)), 2).c_str());
    if (checkRatio > 0 && scaling > 0)
        std::printf("Goals: check / build at 10,000 rows %.2f, at most 2: %s; check scaling %.2f, at most 11: %s\n",
                    checkRatio, checkRatio <= 2 ? "met" : "NOT met", scaling, scaling <= 11 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    using Bench = void (*)(benchmark::State&);
    const std::pair<const char*, Bench> benches[] { { "Build", build }, { "Check", check }, { "AccessColumn", accessColumn } };
    // Makes twelve benchmarks: three functions, each on the clean and the generated table, at two
    // sizes. The names and the order of Args are what summarize looks up.
    for (const auto& [name, function] : benches)
        for (int generated : { 0, 1 })
            for (int rows : kSizes)
                benchmark::RegisterBenchmark((std::string(name) + (generated ? "AsGenerated" : "")).c_str(), function)
                ->Args({ rows, generated })
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
    for (int tenLetters : { 0, 1 })
        benchmark::RegisterBenchmark(tenLetters ? "AccessManyCodes" : "AccessManyCodesShared", accessManyCodes)
            ->Args({ 10000, tenLetters })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    // One argument only, so its time is filed under "10000" with no second part, and builtColumn
    // must not read range(1).
    benchmark::RegisterBenchmark("BuiltColumn", builtColumn)
        ->Args({ 10000 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    return bench::runBenchmarks(argc, argv, summarize);
}
