// menudesk check and one access column on generated menu tables, beside one
// lBuildMenu of the same table in the same binary: check should cost at most twice
// a build, and ten times the rows at most eleven times the time.
#include "BenchSupport.h"

#include "AccessMatrix.h"
#include "Deliverables.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "MenuCheck.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
constexpr int kSizes[] = { 1000, 10000 };

void processDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The generated table as its author would have it after `check`: every application
// item runs a method, and no two items share an & letter or accelerator keys (a
// few separators out of place remain).
struct CleanTable {
    explicit CleanTable(const bench::MenuTable& table)
    {
        QFile::copy(QString::fromStdString(table.databasePath()), dir.filePath("tables.db"));
        sqlite3* db = nullptr;
        sqlite3_open(dir.filePath("tables.db").toUtf8().constData(), &db);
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
    ~HostRig() { processDeferredDeletes(); }

    bench::CountingResponder responder;
    host::Host host;
    host::Library libUtil;
    host::TCursor tcMenu;
    bool ok = false;
};

[[gnu::noinline]] void buildIteration(HostRig& rig)
{
    benchmark::DoNotOptimize(rig.libUtil.call(lBuildMenu, rig.tcMenu, std::string("ABC")));
    processDeferredDeletes();
}

[[gnu::noinline]] int checkIteration(HostRig& rig) { return int(checkMenuTable(rig.host).findings.size()); }

[[gnu::noinline]] std::size_t accessIteration(HostRig& rig)
{
    AccessMatrix matrix(rig.host, rig.libUtil, rig.tcMenu);
    matrix.addColumn("ABC");
    processDeferredDeletes();
    return matrix.items.size();
}

void build(benchmark::State& state)
{
    state.counters["rows"] = double(state.range(0));
    HostRig rig(state);
    if (!rig.ok)
        return state.SkipWithError("the host could not open the table");
    for (auto _ : state)
        buildIteration(rig);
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
    if (report.count(Finding::Severity::Error) != 0 || (state.range(1) == 0 && report.findings.size() * 100 > std::size_t(state.range(0))))
        state.SkipWithError("the table has errors, or the clean table warnings on more than 1% of its rows");
}

void accessColumn(benchmark::State& state)
{
    state.counters["rows"] = double(state.range(0));
    HostRig rig(state);
    if (!rig.ok)
        return state.SkipWithError("the host could not open the table");
    std::size_t items = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(items = accessIteration(rig));
    state.counters["items"] = double(items);
    if (items == 0 || rig.responder.boxes != 0)
        state.SkipWithError("the column is empty or the build raised boxes");
}

void summarize(const bench::SummaryReporter& report)
{
    using bench::cell;
    const auto t = [&](const char* name, int rows) { return report.time(name, rows); };
    const auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : -1.0; };
    std::printf("\nAuthoring, CPU ms (median of the repetitions)\n"
                "build: one lBuildMenu for \"ABC\"; check: checkMenuTable (every code string);\n"
                "access: one column (lBuildMenu, the bar as Qt shows it, the row of every item)\n");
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
    const double checkRatio = ratio(t("Check", 10000), t("Build", 10000));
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
    for (const auto& [name, function] : benches)
        for (int generated : { 0, 1 })
            for (int rows : kSizes)
                benchmark::RegisterBenchmark((std::string(name) + (generated ? "AsGenerated" : "")).c_str(), function)
                ->Args({ rows, generated })
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
    return bench::runBenchmarks(argc, argv, summarize);
}
