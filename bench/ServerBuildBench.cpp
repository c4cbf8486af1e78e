// lBuildMenu from a menu table on a PostgreSQL server, beside one SELECT of the same
// rows in index order through libpq on the same server. The server is the one that
// MENUDESK_TEST_PG_URL names; without one the program starts its own:
//   scripts/pg-test-server run build/bench/server_build_bench
#include "BenchSupport.h"

#include "Deliverables.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QCoreApplication>
#include <QUrl>

#include <libpq-fe.h>

#include <cstdio>
#include <map>
#include <stdexcept>

namespace {

// Ties the method's name to its signature, so that libUtil.call below is given a cursor and a
// security code of the declared types.
constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
// Read by summarize only. The BENCHMARK lines at the end spell out the same sizes, so a new size
// has to be added in both places.
constexpr int kSizes[] = { 1000, 10000 };

// Without a database name the URL is returned with the path it came with; with one, only the path
// is replaced. "bench_build_1000" gives the path "/bench_build_1000", while host, user and options
// stay as they were.
std::string serverUrl(const std::string& database = {})
{
    QUrl url(qEnvironmentVariable("MENUDESK_TEST_PG_URL"));
    if (!database.empty())
        url.setPath("/" + QString::fromStdString(database));
    return url.toString().toStdString();
}

// Holds one libpq connection from construction to destruction and turns failures into exceptions
// carrying libpq's message. Code that needs results or COPY data works on the pointer from get(),
// which stays owned by this object.
class Connection {
public:
    explicit Connection(const std::string& url)
        : m_conn(PQconnectdb(url.c_str()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(m_conn));
    }
    ~Connection() { PQfinish(m_conn); }
    void exec(const std::string& sql)
    {
        PGresult* result = PQexec(m_conn, sql.c_str());
        // The status is read before PQclear frees the result. PGRES_COPY_IN counts as success
        // because COPY ... FROM STDIN leaves the connection waiting for data that the caller sends
        // next.
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN)
            throw std::runtime_error(PQerrorMessage(m_conn));
    }
    PGconn* get() const { return m_conn; }

private:
    PGconn* m_conn;
};

// \N is the mark for NULL in COPY's text format. Other text goes through unescaped, so it must
// hold no tab, line break or backslash. An empty Parent or Item would become NULL and be refused
// by the table.
std::string copyField(const std::string& text) { return text.empty() ? "\\N" : text; }

// The generated table of that size in a database of its own, made once.
std::string serverDatabase(int rows)
{
    // Lives as long as the process: the three benchmarks share one database per size, and later
    // calls return its name without contacting the server.
    static std::map<int, std::string> made;
    if (auto found = made.find(rows); found != made.end())
        return found->second;
    const std::string name = "bench_build_" + std::to_string(rows);
    Connection admin(serverUrl());
    // Silences the notice that DROP ... IF EXISTS sends when there is nothing to drop.
    admin.exec("SET client_min_messages = warning");
    // Run from the URL's own database, since a session cannot drop the database it is connected
    // to. FORCE ends other sessions still using an earlier copy, which would otherwise block the
    // drop.
    admin.exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    admin.exec("CREATE DATABASE " + name);
    // A PostgreSQL session is bound to one database, so filling the new one takes a second
    // connection.
    Connection db(serverUrl(name));
    db.exec(R"(CREATE TABLE "MENU" (
        "Parent" text NOT NULL, "Item" text NOT NULL, "Parent order" double precision, "Item order" double precision,
        "Host constant" text, "Initial state" text, "Accelerator keys" text, "Exec" text,
        "Multi_Instance?" text, "Security" text, "Lib" text, "Param" text, "Menu tag" double precision,
        PRIMARY KEY ("Parent", "Item")))");
    db.exec(R"(CREATE INDEX "Parent-Item-Order" ON "MENU" ("Parent order", "Item order"))");
    db.exec(R"(CREATE INDEX "Menu tag" ON "MENU" ("Menu tag"))");
    // Names nine of the thirteen columns; Exec, Multi_Instance?, Lib and Param are left NULL. The
    // loop below must write its values in exactly this order.
    db.exec(R"(COPY "MENU" ("Parent", "Item", "Parent order", "Item order", "Host constant", "Initial state",
        "Accelerator keys", "Security", "Menu tag") FROM STDIN)");
    std::string data;
    // One line per row, fields parted by tabs. A tag of 7 is written as 7, a tag of 0 as NULL.
    for (const bench::MenuRow& row : bench::menuTable(rows).rows) {
        data += copyField(row.parent) + '\t' + copyField(row.item) + '\t' + bench::cell(row.parentOrder, 0) + '\t'
            + bench::cell(row.itemOrder, 0) + '\t' + copyField(row.constant) + '\t' + copyField(row.state) + '\t'
            + copyField(row.keys) + '\t' + copyField(row.security) + '\t'
            + (row.tag > 0 ? std::to_string(row.tag) : std::string("\\N")) + '\n';
    }
    // All rows go in one buffer. The null argument of PQputCopyEnd ends the COPY normally; a text
    // there would make it fail.
    if (PQputCopyData(db.get(), data.data(), int(data.size())) != 1 || PQputCopyEnd(db.get(), nullptr) != 1)
        throw std::runtime_error(PQerrorMessage(db.get()));
    // Sending the data does not show that it was accepted: a duplicate key, for example, is
    // reported only in this result.
    PGresult* result = PQgetResult(db.get());
    const bool copied = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!copied)
        throw std::runtime_error(PQerrorMessage(db.get()));
    // Gives the planner statistics for the freshly loaded rows, so its plans do not rest on
    // default guesses.
    db.exec(R"(ANALYZE "MENU")");
    // Recorded last, so a call that threw part way leaves no entry and the next one builds the
    // database from the start.
    made[rows] = name;
    return name;
}

// Deletes the objects waiting from deleteLater. No event loop runs between iterations to do it.
void processDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void serverBuilder(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const bench::MenuTable& table = bench::menuTable(rows);
    bench::CountingResponder responder;
    host::HostOptions options(table.workDir());
    // Sends the host's tables to the server; the working directory still comes from the local
    // table.
    options.database = serverUrl(serverDatabase(rows));
    host::Host host(options);
    registerDeliverables(host);
    host.setDialogResponder(&responder);
    host.d().desktop().show();
    QCoreApplication::processEvents();
    host::Library libUtil(host);
    host::TCursor tcMenu(host);
    // The conditions run left to right, each needing the one before: library, cursor, then a
    // complete first build. That build is not timed, and a box raised during it also counts as
    // failure.
    if (!libUtil.open("MENU") || !tcMenu.open("MENU") || !libUtil.call(lBuildMenu, tcMenu, std::string("ABC"))
        || responder.boxes != 0) {
        state.SkipWithError(("the host could not build the menu: " + host.errorMessage()).c_str());
        return;
    }
    processDeferredDeletes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(libUtil.call(lBuildMenu, tcMenu, std::string("ABC")));
        // Inside the loop on purpose of the measure: each build pays for deleting what it
        // replaced, and nothing accumulates.
        processDeferredDeletes();
    }
    state.counters["rows"] = rows;
}

// What the builder's scan costs alone: every record in index order through TCursor,
// the seven fields the builder reads.
void serverScan(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const bench::MenuTable& table = bench::menuTable(rows);
    host::HostOptions options(table.workDir());
    options.database = serverUrl(serverDatabase(rows));
    host::Host host(options);
    host::TCursor tcMenu(host);
    if (!tcMenu.open("MENU") || !tcMenu.switchIndex("Parent-Item-Order")) {
        state.SkipWithError(("the table could not be read: " + host.errorMessage()).c_str());
        return;
    }
    // Field numbers are looked up once, so the timed scan reads by number and does no search by
    // name.
    std::vector<int> fields;
    for (const char* name : { "Parent", "Item", "Host constant", "Initial state", "Accelerator keys", "Security", "Menu tag" })
        fields.push_back(tcMenu.fieldNo(name));
    // The cursor puts the records in order itself: the same order as the server's.
    {
        // Checks the order once before timing, joining Parent and Item with a tab on both sides. A
        // scan in another order, or with too few rows, would make the comparison with the SELECT
        // meaningless.
        std::vector<std::string> scanned, ordered;
        tcMenu.scan([&] { scanned.push_back(tcMenu["Parent"] + '\t' + tcMenu["Item"]); });
        Connection db(serverUrl(serverDatabase(rows)));
        // PostgreSQL puts NULLs last in ascending order unless told otherwise, hence NULLS FIRST.
        // COLLATE "C" compares bytes, so "Zoom" comes before "apple" whatever the database's
        // locale.
        PGresult* result = PQexec(db.get(), R"(SELECT "Parent" || E'\t' || "Item" FROM "MENU" ORDER BY "Parent order" NULLS FIRST,
            "Item order" NULLS FIRST, "Parent" COLLATE "C", "Item" COLLATE "C")");
        for (int row = 0; row < PQntuples(result); ++row)
            ordered.push_back(PQgetvalue(result, row, 0));
        PQclear(result);
        if (scanned != ordered || int(scanned.size()) != rows) {
            state.SkipWithError("the scan's order is not the server's");
            return;
        }
    }
    for (auto _ : state) {
        // Adding up the sizes gives each value read a use, so the compiler cannot drop the reads.
        std::size_t bytes = 0;
        tcMenu.scan([&] {
            for (int field : fields)
                bytes += tcMenu.value(field).size();
        });
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["rows"] = rows;
}

// The baseline: the rows in index order, every value touched, as a program reading
// them straight through libpq would.
void serverSelect(benchmark::State& state)
{
    const int rows = int(state.range(0));
    Connection db(serverUrl(serverDatabase(rows)));
    // Lists thirteen columns, the number the inner loop below counts to; change both together.
    // Parent and Item at the end settle ties between equal order numbers.
    const char* sql = R"(SELECT "Parent", "Item", "Parent order", "Item order", "Host constant", "Initial state",
        "Accelerator keys", "Exec", "Multi_Instance?", "Security", "Lib", "Param", "Menu tag"
        FROM "MENU" ORDER BY "Parent order", "Item order", "Parent", "Item")";
    for (auto _ : state) {
        PGresult* result = PQexec(db.get(), sql);
        std::size_t bytes = 0;
        const int count = PQntuples(result);
        // Each value is copied into a string by its reported length. A NULL has length 0 and adds
        // nothing.
        for (int row = 0; row < count; ++row)
            for (int column = 0; column < 13; ++column)
                bytes += std::string(PQgetvalue(result, row, column), std::size_t(PQgetlength(result, row, column))).size();
        benchmark::DoNotOptimize(bytes);
        PQclear(result);
        // A failed query has no tuples, so this test catches it as well as a short table. count
        // was taken before PQclear, so the result is no longer needed.
        if (count != rows) {
            state.SkipWithError("the SELECT did not return the table");
            return;
        }
    }
    state.counters["rows"] = rows;
}

void summarize(const bench::SummaryReporter& report)
{
    std::printf("\n(wall-clock medians: the server does part of the work)\n"
                "| rows | build from the server ms | its scan alone ms | SELECT in index order ms | build / SELECT | scan / SELECT |\n"
                "|---:|---:|---:|---:|---:|---:|\n");
    // Gives "-" unless both times are positive, so a skipped benchmark leaves a gap in the table
    // and no division by zero. A build of 30 ms over a SELECT of 12 ms is 2.5.
    const auto ratio = [](double a, double b) { return a > 0 && b > 0 ? bench::cell(a / b, 2) : std::string("-"); };
    for (int rows : kSizes) {
        const double build = report.realTime("ServerBuilder", rows);
        const double scan = report.realTime("ServerScan", rows);
        const double select = report.realTime("ServerSelect", rows);
        std::printf("| %d | %s | %s | %s | %s | %s |\n", rows, bench::cell(build, 3).c_str(), bench::cell(scan, 3).c_str(),
                    bench::cell(select, 3).c_str(), ratio(build, select).c_str(), ratio(scan, select).c_str());
    }
}

} // namespace

// UseRealTime makes the library pace its iterations by wall-clock time, since this process's CPU
// time leaves out the server's work. The names set here are the ones summarize asks for.
BENCHMARK(serverBuilder)->Name("ServerBuilder")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(serverScan)->Name("ServerScan")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(serverSelect)->Name("ServerSelect")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

int main(int argc, char** argv)
{
    // Stops before any benchmark starts, because each of them builds its connection from this
    // variable.
    if (qEnvironmentVariableIsEmpty("MENUDESK_TEST_PG_URL")) {
        std::fprintf(stderr, "server_build_bench: no server; run it as scripts/pg-test-server run %s\n", argv[0]);
        return 2;
    }
    return bench::runBenchmarks(argc, argv, summarize);
}
