// Scripts beside compiled code: a script method run through execMethod against the
// same method compiled in, the load of a 1,000-line script against the bare engine's
// evaluation of the same text, and opening a form whose code is a script against the
// same form with compiled code (from the choice to the window shown; the close that
// follows is not timed).
#include "BenchSupport.h"

#include "HostPrivate.h"
#include "host/Form.h"
#include "host/FormCode.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"
#include "modules/script/ScriptEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJSEngine>

#include <cstdio>

namespace {

// The same library twice: BENCHJS.js and this.
class BenchLibrary : public host::LibraryCode {
public:
    explicit BenchLibrary(host::Host& host)
        : LibraryCode(host)
        , tc(host)
    {
        // The names are what execMethod receives as text. They match the function names in
        // kScriptLibrary, so one benchmark body can drive either library.
        declare("Touch", &BenchLibrary::Touch);
        declare("LookUp", &BenchLibrary::LookUp);
    }
    void Touch() { ++touched; }
    void LookUp()
    {
        // The cursor stays open between calls, so only the first LookUp pays for opening the
        // table. execMethod makes that first call before its timed loop.
        if (!tc.isAssigned())
            tc.open("MENU");
        tc.locate("Menu tag", 5.0);
        // Keeps the compiler from dropping the read, whose result is otherwise unused; the script
        // returns the value instead.
        benchmark::DoNotOptimize(tc.value("Item"));
    }
    int touched = 0;
    host::TCursor tc;
};

// Must do the same work as BenchLibrary, step for step: a change to one side alone makes the ratio
// compare different things. Both hold their counter and cursor outside the methods, so state
// carries over from call to call.
const char* kScriptLibrary = R"(var touched = 0;
var tc = new TCursor();
function Touch() { touched += 1; }
function LookUp() {
    if (!tc.isAssigned())
        tc.open("MENU");
    tc.locate("Menu tag", 5);
    return tc.value("Item");
}
)";

// The same form code twice: BENCHFORM.js and this.
class BenchForm : public host::FormCode {
public:
    explicit BenchForm(host::Host& host)
        : FormCode(host)
    {
        // The button is found by its name in the form design. The script binds the same button
        // through the function name btnClose_pushButton.
        onPushButton("btnClose", [this](host::Event&) { self().close(); });
    }
    void open(host::Event& event) override
    {
        // The value is set only on the call that is not the prefilter pass, and the script tests
        // the same condition, so both forms do this work equally often.
        if (!event.isPreFilter())
            setObjectValue("fldName", "ready");
    }
};

// The counterpart of BenchForm. fldName and btnClose must stay the names used in the design that
// form() writes.
const char* kScriptForm = R"(function open(event) {
    if (!event.isPreFilter())
        self.setObjectValue("fldName", "ready");
}
function btnClose_pushButton(event) { self.close(); }
)";

// Builds the design shared by both forms; only the code name differs, so the two openings lay out
// identical objects. The name is pasted between JSON quotes as it is and must need no escaping:
// BENCHFORM gives "code": "BENCHFORM".
std::string form(const char* code)
{
    return std::string(R"({"title": "Bench", "code": ")") + code + R"(", "page": {"width": 4000, "height": 2000, "objects": [
        {"type": "field", "name": "fldName", "x": 200, "y": 200, "width": 3000, "height": 400,
         "label": {"text": "Name", "x": 0, "y": 0, "width": 900, "height": 300}, "edit": {"x": 1000, "y": 0, "width": 1800, "height": 300}},
        {"type": "button", "name": "btnClose", "x": 200, "y": 1000, "width": 1500, "height": 400,
         "label": {"text": "Close", "x": 100, "y": 50, "width": 1300, "height": 300}}]}})";
}

// 1,000 lines: 200 functions of five lines each.
QByteArray thousandLines()
{
    // Each function multiplies by its own index, so no two are the same text. For instance, f7(1,
    // 200) would compute 1 + 200 * 7 = 1401, reduce it to 401 and return "f401". The benchmarks
    // load the functions without calling them.
    QByteArray js;
    for (int i = 0; i < 200; ++i)
        js += "function f" + QByteArray::number(i) + "(a, b) {\n    var s = a + b * " + QByteArray::number(i)
            + ";\n    if (s > 1000) s = s % 1000;\n    return \"f\" + s;\n}\n";
    return js;
}

void write(const QString& path, const QByteArray& content)
{
    // Truncate replaces a file already there, so each Application starts from the current texts
    // and not from the longer remains of others.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

// A host on the generated 100-row menu table, with the bench's own files beside it.
struct Application {
    // The host is constructed before the files are written; they only have to be there by the time
    // a library or form is opened. The initializers follow the order of the members below, and
    // host needs table for its directory.
    Application()
        : table(bench::menuTable(100))
        , host(host::HostOptions { table.workDir(), false })
    {
        const QDir dir(QString::fromStdString(table.workDir()));
        write(dir.filePath("BENCHJS.js"), kScriptLibrary);
        write(dir.filePath("BENCHFORM.js"), kScriptForm);
        write(dir.filePath("LONG.js"), thousandLines());
        write(dir.filePath("SCRIPTED.form"), QByteArray::fromStdString(form("BENCHFORM")));
        write(dir.filePath("COMPILED.form"), QByteArray::fromStdString(form("CBENCHFORM")));
        // The compiled library and form code have no file and are known to the host only by these
        // names. COMPILED.form refers to CBENCHFORM, SCRIPTED.form to BENCHFORM.js.
        host.registerLibrary("CBENCH", [](host::Host& h) { return std::make_unique<BenchLibrary>(h); });
        host.registerFormCode("CBENCHFORM", [](host::Host& h) { return std::make_unique<BenchForm>(h); });
        host.setDialogResponder(&responder);
    }
    QString path(const char* name) const { return QDir(QString::fromStdString(table.workDir())).filePath(name); }
    const bench::MenuTable& table;
    // Declared before host so that it outlives it: members are destroyed in reverse order, and the
    // host has been given this object's address.
    bench::CountingResponder responder;
    host::Host host;
};

// One body for the compiled and the scripted library, so the two figures differ only in what
// stands behind the name. The library is opened once, ahead of the timing.
void execMethod(benchmark::State& state, const char* library, const char* method)
{
    Application app;
    host::Library lib(app.host);
    if (!lib.open(library)) {
        state.SkipWithError("cannot open the library");
        return;
    }
    // An untimed first call takes the one-time costs, such as LookUp opening its table.
    lib.execMethod(method);
    for (auto _ : state)
        lib.execMethod(method);
    // Checked once after the loop: a box raised by any of the calls, the first one included, marks
    // the run as failed instead of giving a time.
    if (app.responder.boxes)
        state.SkipWithError("the method raised a box");
}

void compiledTouch(benchmark::State& state) { execMethod(state, "CBENCH", "Touch"); }
void scriptTouch(benchmark::State& state) { execMethod(state, "BENCHJS", "Touch"); }
void compiledLookUp(benchmark::State& state) { execMethod(state, "CBENCH", "LookUp"); }
void scriptLookUp(benchmark::State& state) { execMethod(state, "BENCHJS", "LookUp"); }

// The engine's start alone: the host objects and their classes.
void engineStart(benchmark::State& state)
{
    Application app;
    for (auto _ : state) {
        // Construction and destruction both fall inside the iteration; the host is shared by all
        // of them.
        host::ScriptEngine engine(app.host.d());
        benchmark::DoNotOptimize(&engine);
    }
}

// A fresh engine and the library LONG.js loaded on it, ready to run.
void scriptLoad(benchmark::State& state)
{
    Application app;
    const QString path = app.path("LONG.js");
    for (auto _ : state) {
        host::ScriptEngine engine(app.host.d());
        // Declared after the engine, so this reference to the library is released before the
        // engine is destroyed.
        std::shared_ptr<host::LibraryCode> library = engine.makeLibrary(path);
        benchmark::DoNotOptimize(library.get());
    }
}

// The baseline: a bare QJSEngine evaluating the same text.
void bareEvaluate(benchmark::State& state)
{
    // The text is generated and decoded once before the loop, which leaves only the engine and the
    // evaluation to be timed.
    const QString source = QString::fromUtf8(thousandLines());
    for (auto _ : state) {
        // A new engine for each iteration, as in scriptLoad, so no functions are left from the one
        // before and engine start counts on both sides.
        QJSEngine js;
        benchmark::DoNotOptimize(js.evaluate(source, "LONG.js"));
    }
}

// From the choice to the window shown; the close is not timed.
void openForm(benchmark::State& state, const char* name)
{
    Application app;
    for (auto _ : state) {
        host::Form f(app.host);
        if (!f.open(name)) {
            state.SkipWithError("cannot open the form");
            return;
        }
        // Handles the events that opening the form has posted while the clock is still running, so
        // the work of showing the window is counted.
        QCoreApplication::processEvents();
        state.PauseTiming();
        f.close();
        // processEvents does not run deferred deletions at this level, so they are sent
        // explicitly. Without this, objects given to deleteLater would pile up over the iterations
        // and weigh on later ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void compiledForm(benchmark::State& state) { openForm(state, "COMPILED"); }
void scriptedForm(benchmark::State& state) { openForm(state, "SCRIPTED"); }

void registerAll()
{
    // Wraps a benchmark so that all of them are registered with the same repetitions and
    // reporting; only the time unit varies.
    const auto timed = [](const char* name, void (*function)(benchmark::State&), benchmark::TimeUnit unit) {
        // The summary finds each figure by name and a "rows" counter of 0.
        const auto counted = [function](benchmark::State& state) {
            function(state);
            // Set after the function has run, and also when it returned early with an error.
            state.counters["rows"] = 0;
        };
        return benchmark::RegisterBenchmark(name, counted)->Unit(unit)->Repetitions(5)->ReportAggregatesOnly(true);
    };
    timed("CompiledTouch", compiledTouch, benchmark::kMicrosecond);
    timed("ScriptTouch", scriptTouch, benchmark::kMicrosecond);
    timed("CompiledLookUp", compiledLookUp, benchmark::kMicrosecond);
    timed("ScriptLookUp", scriptLookUp, benchmark::kMicrosecond);
    timed("EngineStart", engineStart, benchmark::kMillisecond);
    timed("ScriptLoad1000Lines", scriptLoad, benchmark::kMillisecond);
    timed("BareEvaluate1000Lines", bareEvaluate, benchmark::kMillisecond);
    timed("CompiledFormOpen", compiledForm, benchmark::kMillisecond);
    timed("ScriptedFormOpen", scriptedForm, benchmark::kMillisecond);
}

void summarize(const bench::SummaryReporter& report)
{
    using bench::cell;
    // Prints one comparison. A ratio needs two positive times: 6 and 3 give 2.00, while a missing
    // figure passes -1 to cell and avoids a division by zero. The names must match those in
    // registerAll.
    const auto line = [&](const char* what, const char* script, const char* baseline, const char* unit) {
        const double s = report.time(script, 0), b = report.time(baseline, 0);
        std::printf("%-34s %10s %10s %4s %7s\n", what, cell(s, 3).c_str(), cell(b, 3).c_str(), unit,
                    cell(s > 0 && b > 0 ? s / b : -1, 2).c_str());
    };
    std::printf("\nScripts beside compiled code (median of the repetitions)\n");
    std::printf("%-34s %10s %10s %4s %7s\n", "", "script", "baseline", "", "ratio");
    line("execMethod, an empty method", "ScriptTouch", "CompiledTouch", "us");
    line("execMethod, a cursor lookup", "ScriptLookUp", "CompiledLookUp", "us");
    line("load 1,000 lines / bare evaluate", "ScriptLoad1000Lines", "BareEvaluate1000Lines", "ms");
    // Has no counterpart to compare with, so the baseline column stays blank and no ratio is
    // printed.
    std::printf("%-34s %10s %10s %4s\n", "engine start", cell(report.time("EngineStart", 0), 3).c_str(), "", "ms");
    line("form open, choice to window shown", "ScriptedFormOpen", "CompiledFormOpen", "ms");
    // The verdict follows the same rule as the ratios above: 30 ms against 20 ms is 1.5 and meets
    // the goal, and with either time missing no line is printed.
    const double s = report.time("ScriptedFormOpen", 0), b = report.time("CompiledFormOpen", 0);
    if (s > 0 && b > 0)
        std::printf("Goal: a scripted form opens within 2x a compiled one: %s\n", s / b <= 2 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    return bench::runBenchmarks(argc, argv, summarize);
}
