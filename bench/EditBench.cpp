// Writing and showing an application's table: 10,000 inserts by a script through the
// cursor's edit calls, in one transaction, against the same inserts through Qt SQL in
// one transaction; and a grid over 100,000 records opened (the form's grid model in a
// QTableView, shown and painted) against a bare QTableView over a QSqlQueryModel of
// the same table.
#include "BenchSupport.h"

#include "CursorModel.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <sqlite3.h>

#include <cstdio>

namespace {

// The script text in Folder spells out its own 10000, and the benchmark names and summary labels
// carry the number too, so all of them have to change together for the sides to insert equally
// many rows.
constexpr int kInserts = 10000;
constexpr int kGridRows = 100000;

// A failing statement is reported on stderr and the caller carries on. SQLite allocates the
// message, so it is released with sqlite3_free.
void exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error ? error : "sqlite3_exec failed");
        sqlite3_free(error);
    }
}

// A folder with the menu table and the table "ITEMS" (rows records in it).
struct Folder {
    // Members are initialised before the body runs, so path() can already be used here although
    // dir is declared last.
    explicit Folder(int rows)
    {
        sqlite3* db = nullptr;
        sqlite3_open(path("tables.db").toUtf8().constData(), &db);
        exec(db, R"(CREATE TABLE "MENU" ("Parent" TEXT, "Item" TEXT, PRIMARY KEY ("Parent", "Item"));
                    CREATE TABLE "ITEMS" ("Id" INTEGER PRIMARY KEY, "Name" TEXT NOT NULL, "Qty" INTEGER NOT NULL);
                    CREATE INDEX "Name" ON "ITEMS" ("Name");)");
        // One transaction spans the whole fill; without it each insert would commit by itself,
        // which is very slow at 100,000 rows.
        exec(db, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, R"(INSERT INTO "ITEMS" VALUES (?1, ?2, ?3))", -1, &insert, nullptr);
        for (int i = 0; i < rows; ++i) {
            const std::string name = "item " + std::to_string(i);
            // Ids run from 1 to rows, so even the big table ends at 100000, well below the 1000000
            // where the benchmarks' own inserts start and removeInserted begins to delete.
            sqlite3_bind_int(insert, 1, i + 1);
            // SQLITE_TRANSIENT makes SQLite copy the text, because name is destroyed at the end of
            // each pass while the binding outlives it.
            sqlite3_bind_text(insert, 2, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, i % 100);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        // The statement goes before the connection: sqlite3_close refuses to close while a
        // prepared statement is left.
        sqlite3_finalize(insert);
        exec(db, "COMMIT");
        sqlite3_close(db);
        // The script's tc sits outside the function and is opened only while unassigned. A refused
        // insert ends the transaction callback with false and raises a msgStop, which is how
        // scriptInserts learns of it.
        QFile script(path("WRITER.js"));
        if (script.open(QIODevice::WriteOnly))
            script.write(R"(var tc = new TCursor();
function insertMany() {
    if (!tc.isAssigned())
        tc.open("ITEMS");
    var written = transaction(function () {
        for (var i = 0; i < 10000; ++i) {
            tc.insertRecord();
            tc.setValue("Id", 1000000 + i);
            tc.setValue("Name", "new item " + i);
            tc.setValue("Qty", i % 100);
            if (!tc.postRecord())
                return false;
        }
        return true;
    });
    if (!written)
        msgStop("Writer", errorMessage());
}
)");
    }
    QString path(const char* name) const { return QDir(dir.path()).filePath(name); }
    // Takes the inserted records out again, untimed.
    void removeInserted() const
    {
        // Every pass inserts Ids 1000000 to 1009999 again, so without this delete the second pass
        // would collide with the primary key. It uses a short-lived connection of its own, after
        // the writer's transaction has ended.
        sqlite3* db = nullptr;
        sqlite3_open(path("tables.db").toUtf8().constData(), &db);
        exec(db, R"(DELETE FROM "ITEMS" WHERE "Id" >= 1000000)");
        sqlite3_close(db);
    }
    // The directory is deleted with this object, so a Folder is declared before the host or
    // connection that uses its files and is destroyed after them.
    QTemporaryDir dir;
};

void scriptInserts(benchmark::State& state)
{
    Folder folder(0);
    bench::CountingResponder responder;
    host::HostOptions options { folder.dir.path().toStdString(), false };
    // Under valgrind (bench/callgrind-counts.sh) the inserts take longer than a
    // script may run by default; the limit costs nothing while it is not reached.
    options.scriptTimeLimitMs = 600000;
    host::Host host(options);
    host.setDialogResponder(&responder);
    host::Library writer(host);
    if (!writer.open("WRITER")) {
        state.SkipWithError("cannot open the script");
        return;
    }
    for (auto _ : state) {
        writer.execMethod("insertMany");
        state.PauseTiming();
        folder.removeInserted();
        state.ResumeTiming();
    }
    // The loop does not look at what the script did; a count of message boxes other than zero is
    // the sign that a pass failed.
    if (responder.boxes)
        state.SkipWithError("the script was refused");
}

// The same inserts through the C++ cursor: the post's own cost, without the script's calls.
void cursorInserts(benchmark::State& state)
{
    Folder folder(0);
    bench::CountingResponder responder;
    host::Host host(host::HostOptions { folder.dir.path().toStdString(), false });
    host.setDialogResponder(&responder);
    // The cursor is opened before the loop, so its opening stays out of the timing.
    host::TCursor tc(host);
    if (!tc.open("ITEMS")) {
        state.SkipWithError("cannot open the table");
        return;
    }
    for (auto _ : state) {
        // The && chain stops at the first refused step and the lambda then returns false. Values
        // go in as text: for i = 250 the record is Id "1000250", Name "new item 250", Qty "50".
        const bool written = host::transaction(host, [&] {
            for (int i = 0; i < kInserts; ++i)
                if (!(tc.insertRecord() && tc.setValue("Id", std::to_string(1000000 + i))
                      && tc.setValue("Name", "new item " + std::to_string(i)) && tc.setValue("Qty", std::to_string(i % 100))
                      && tc.postRecord()))
                    return false;
            return true;
        });
        if (!written)
            state.SkipWithError("an insert was refused");
        state.PauseTiming();
        folder.removeInserted();
        state.ResumeTiming();
    }
}

void qtSqlInserts(benchmark::State& state)
{
    Folder folder(0);
    // A fresh name for each run keeps this connection apart from any other registered in the
    // process.
    const QString name = QUuid::createUuid().toString();
    {
        // The inner block ends the life of db and the queries before removeDatabase, which expects
        // no object to be using the connection any more.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(folder.path("tables.db"));
        if (!db.open()) {
            state.SkipWithError("cannot open the database");
            return;
        }
        for (auto _ : state) {
            db.transaction();
            QSqlQuery insert(db);
            // Preparing happens inside the timed loop, once per 10,000 inserts. Bind positions
            // count from 0 here, unlike the 1-based ones of the sqlite3 calls in Folder.
            insert.prepare(R"(INSERT INTO "ITEMS" ("Id", "Name", "Qty") VALUES (?, ?, ?))");
            for (int i = 0; i < kInserts; ++i) {
                insert.bindValue(0, 1000000 + i);
                insert.bindValue(1, QString("new item %1").arg(i));
                insert.bindValue(2, i % 100);
                if (!insert.exec())
                    state.SkipWithError("an insert failed");
            }
            db.commit();
            state.PauseTiming();
            folder.removeInserted();
            state.ResumeTiming();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

const Folder& bigFolder()
{
    // Built on the first call and kept until the program exits, so both grid benchmarks and their
    // repetitions share one fill. They call this before their loops, which keeps the fill untimed.
    static Folder folder(kGridRows);
    return folder;
}

// From the model made to the view shown and painted once.
void gridOpen(benchmark::State& state)
{
    const Folder& folder = bigFolder();
    bench::CountingResponder responder;
    host::Host host(host::HostOptions { folder.dir.path().toStdString(), false });
    host.setDialogResponder(&responder);
    for (auto _ : state) {
        QTableView view;
        view.resize(800, 600);
        // setModel does not take ownership, so the view is made the model's parent and deletes it
        // at the end of the pass. That teardown is timed, here and in bareGridOpen alike.
        auto* model = new host::CursorModel(host, "ITEMS", "", {}, &view);
        view.setModel(model);
        view.show();
        // Showing only queues events; this call delivers them, so the layout and first paint fall
        // within the pass.
        QApplication::processEvents();
        benchmark::DoNotOptimize(model->rowCount());
    }
}

void bareGridOpen(benchmark::State& state)
{
    const Folder& folder = bigFolder();
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(folder.path("tables.db"));
        // Connect options take effect only when set before open().
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        db.open();
        for (auto _ : state) {
            QTableView view;
            view.resize(800, 600);
            auto* model = new QSqlQueryModel(&view);
            // SQLite's driver reports no result size, so this model fetches rows in batches as the
            // view needs them, and rowCount() gives the rows fetched so far, not all 100,000.
            // Ordering by the primary key needs no sort.
            model->setQuery(R"(SELECT "Id", "Name", "Qty" FROM "ITEMS" ORDER BY "Id")", db);
            view.setModel(model);
            view.show();
            QApplication::processEvents();
            benchmark::DoNotOptimize(model->rowCount());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void registerAll()
{
    const auto timed = [](const char* name, void (*function)(benchmark::State&)) {
        // The wrapper captures function by value because the registered benchmark runs long after
        // timed has returned.
        const auto counted = [function](benchmark::State& state) {
            function(state);
            state.counters["rows"] = 0;
        };
        return benchmark::RegisterBenchmark(name, counted)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    };
    // The numbers are part of the names, not benchmark arguments, so summarize must use the same
    // spelling and asks for each time with empty arguments.
    timed("ScriptInserts10000", scriptInserts);
    timed("QtSqlInserts10000", qtSqlInserts);
    timed("CursorInserts10000", cursorInserts);
    timed("GridOpen100000", gridOpen);
    timed("BareGridOpen100000", bareGridOpen);
}

void summarize(const bench::SummaryReporter& report)
{
    using bench::cell;
    std::printf("\nWriting and showing a table (median of the repetitions, CPU time)\n");
    std::printf("%-44s %10s %10s %4s %7s %s\n", "", "menudesk", "baseline", "", "ratio", "goal");
    const auto line = [&](const char* what, const char* ours, const char* baseline, double goal) {
        const double a = report.time(ours, ""), b = report.time(baseline, "");
        // With 30 ms against 24 ms the ratio is 1.25, which meets a goal of 1.5 but not one of
        // 1.2. If either time is not positive, r is -1 and no verdict is printed.
        const double r = a > 0 && b > 0 ? a / b : -1;
        std::printf("%-44s %10s %10s %4s %7s <= %.1f %s\n", what, cell(a, 2).c_str(), cell(b, 2).c_str(), "ms",
                    cell(r, 2).c_str(), goal, r < 0 ? "" : r <= goal ? "met" : "NOT met");
    };
    line("10,000 inserts: script / Qt SQL, one transaction", "ScriptInserts10000", "QtSqlInserts10000", 1.5);
    line("grid over 100,000 rows opens / QSqlQueryModel", "GridOpen100000", "BareGridOpen100000", 1.2);
    // This pair has no goal, so it is printed apart from line() and without a verdict.
    const double cursor = report.time("CursorInserts10000", ""), qt = report.time("QtSqlInserts10000", "");
    std::printf("%-44s %10s %10s %4s %7s (the cursor's own share, a note)\n", "10,000 inserts: C++ cursor / Qt SQL",
                cell(cursor, 2).c_str(), cell(qt, 2).c_str(), "ms", cell(cursor > 0 && qt > 0 ? cursor / qt : -1, 2).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // Registration has to come first, since runBenchmarks can run only what is already registered.
    registerAll();
    return bench::runBenchmarks(argc, argv, summarize);
}
