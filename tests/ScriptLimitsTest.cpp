// Hostile scripts against the engine's limits: nesting of every kind, memory and time
// across boxes. Each must end in one clear message with the host alive: a box in the
// desktop, a finding in check.
#include "TestSupport.h"

#include "Deliverables.h"
#include "host/Library.h"

#include <QFile>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {
namespace {

// Each function is one hostile case; `fine` shows the host still runs scripts after.
const char* const HostileScript = R"JS(
function nestedArrayText() { var o = []; for (var i = 0; i < 200000; i++) o = [o]; return String(o); }
function nestedArrayLocale() { var o = []; for (var i = 0; i < 200000; i++) o = [o]; return o.toLocaleString(); }
function nestedJson() { var o = {}; for (var i = 0; i < 200000; i++) o = { a: o }; return JSON.stringify(o); }
function deepEval() { return eval("[".repeat(200000) + "]".repeat(200000)); }
function recursion() { function f(n) { return f(n + 1) + 1; } return f(0); }
function arrayHoldingItself() { var a = []; a[0] = a; return String(a); }
function boundGetter() { var o = {}; Object.defineProperty(o, "x", { get: Reflect.get.bind(null, o, "x") }); return o.x; }
function builtinGetter() { var o = {}; Object.defineProperty(o, "length", { get: Array.prototype.pop }); return o.length; }
function toStringGetter() { var o = {}; Object.defineProperty(o, "toString", { get: String.prototype.trim }); return String(o); }
// Two built-ins of one name ("toString"), each its own getter: both are guarded, not
// only the first of the name.
function arrayToStringGetter() { var o = {}; Object.defineProperty(o, "join", { get: Array.prototype.toString }); return o.join; }
function objectToStringGetter() { var o = {}; Object.defineProperty(o, Symbol.toStringTag, { get: Object.prototype.toString }); return String(o); }
function proxyChain() { var p = {}; for (var i = 0; i < 200000; i++) p = new Proxy(p, {}); return p.x; }
function proxyLoop() { var o = {}; var p = new Proxy(o, { get: Reflect.get }); Object.setPrototypeOf(o, p); return p.x; }
function nestedPattern() { return new RegExp("(".repeat(200000) + ")".repeat(200000)).test(""); }
function nestedMatch() { return "x".match("(".repeat(200000) + ")".repeat(200000)); }
function patternInEval() { return eval("/" + "(".repeat(200000) + ")".repeat(200000) + "/"); }
function patternInFunction() { return new Function("return /" + "(".repeat(200000) + ")".repeat(200000) + "/")(); }
function patternInGenerator() { var G = Object.getPrototypeOf(function* () {}).constructor; return G("/" + "(".repeat(200000) + ")".repeat(200000) + "/"); }
function throughTheHost(n) { var l = new Library(); l.open("HOSTILE"); return l.call("throughTheHost", (n || 0) + 1); }
function memory() { var a = []; for (;;) a.push("x".repeat(1000) + a.length); }
function doubling() { var s = "xy"; for (;;) { s += s; s.charAt(0); } }
function memoryAtOnce() { var a = []; for (;;) a.push(new Float64Array(1 << 20).fill(a.length)); }
function repeatAtOnce() { return "xy".repeat(1 << 29).length; }
function padAtOnce() { return "x".padStart(1 << 30).length; }
function joinAtOnce() { return new Array(1 << 28).join("xyz").length; }
function fillAtOnce() { return new Array(1 << 28).fill(0).length; }
function rounds() {
    for (var round = 1; round <= 3; ++round) {
        var start = Date.now();
        while (Date.now() - start < 250) { }
        msgInfo("Rounds", "Round " + round);
    }
}
function cursors() {
    for (var i = 0; i < 200; i++) new TCursor();
    // Garbage enough that the collector runs and lets go of the cursors.
    for (var j = 0; j < 10; j++) { var junk = []; for (var k = 0; k < 50000; k++) junk.push({ k: k }); }
}
function fine() { msgInfo("Hostile", "still here"); }
)JS";

// Runs each hostile function inside a host of this process, so a crash would end the test binary
// itself. A case goes through run(), which wants the script to fail, and then mostly through
// expectAlive(), which has the same host run another script. A case with other limits calls
// start() again, which replaces the host that SetUp() made.
class ScriptLimitsTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // A skip in the base SetUp() returns only from that function, so it is asked for here
        // before anything is written or started.
        if (IsSkipped())
            return;
        work.copySampleFiles();
        work.writeFile("HOSTILE.js", HostileScript);
        // The memory limit is read from a fresh HostOptions, so these cases follow the default if
        // it changes.
        start(host::HostOptions().scriptMemoryLimitMiB);
    }
    // The memory limit is the default but where a case is about memory: the sanitizer
    // build holds freed memory for a while, which counts as the script's.
    // The time limit is long but where a case is about time, so that a loaded machine
    // ends each case on the limit it is about.
    void start(int memoryLimitMiB, int timeLimitMs = 30000)
    {
        // The old host goes before the new one is made. Assigning alone would build the new one
        // first, and two hosts would stand on the same work directory for a moment.
        host.reset();
        host::HostOptions options;
        options.workDir = work.path();
        options.scriptTimeLimitMs = timeLimitMs;
        options.scriptMemoryLimitMiB = memoryLimitMiB;
        host = std::make_unique<host::Host>(options);
        // What was registered and set on the previous host went with it, so each new host gets the
        // deliverables and the responder again.
        registerDeliverables(*host);
        host->setDialogResponder(&responder);
    }
    // Runs the method as compiled code does: the boxes the script itself showed, then
    // the failure that comes back, written as the one "Error" box its caller shows.
    std::vector<std::string> run(const std::string& method)
    {
        // The responder belongs to the fixture and outlives each call, so boxes left by an earlier
        // case or by expectAlive() would otherwise count as this method's.
        responder.boxes.clear();
        host::Library lib(*host);
        EXPECT_TRUE(lib.open("HOSTILE"));
        std::vector<std::string> seen;
        try {
            lib.execMethod(method);
            // A script that ends by itself is a failure of the test, but not a fatal one: the
            // boxes it showed still go back, so the caller's comparison tells what happened
            // instead.
            ADD_FAILURE() << method << " ran to its end";
            seen = describe(responder.boxes);
        } catch (const host::Failure& failure) {
            // The code is checked here for every case, which leaves the callers only texts to
            // compare. An exception of another type is not caught and fails the test.
            EXPECT_EQ(failure.code(), host::ErrorCode::ScriptFailed) << method;
            seen = describe(responder.boxes);
            // The failure comes last, after the boxes shown before it: "rounds" gives two
            // "iRounds" entries and then one "!Error".
            seen.push_back("!Error: " + failure.message());
        }
        return seen;
    }
    // Runs on the host that has just stopped a script, with no restart between. A Failure thrown
    // by "fine" is not caught here, so it fails the test too.
    void expectAlive()
    {
        responder.boxes.clear();
        host::Library lib(*host);
        ASSERT_TRUE(lib.open("HOSTILE"));
        lib.execMethod("fine");
        EXPECT_EQ(describe(responder.boxes), std::vector<std::string> { "iHostile: still here" });
    }
    // The start of an error raised at a place in the script; the line number and the error's text
    // follow it. The messages for memory and time name the script in a sentence of their own, so
    // their tests do not use this.
    std::string where() const { return "!Error: " + work.file("HOSTILE.js") + ", "; }
};

// All cases run one after another on one host, so this also shows that what one case leaves behind
// does not spoil the next.
TEST_F(ScriptLimitsTest, AnyNestingEndsInOneCaughtErrorBox)
{
    struct Case {
        const char* method;
        const char* error; // what the box says after file and line
    };
    // Which message comes depends on where the nesting is met. The same 200000 groups are a
    // regular expression's when handed over as a string (nestedPattern, nestedMatch), but brackets
    // of the text when they stand in source to be compiled (patternInEval, patternInFunction,
    // patternInGenerator).
    const Case cases[] {
        { "nestedArrayText", "RangeError: Maximum call stack size exceeded." },
        { "nestedArrayLocale", "RangeError: Maximum call stack size exceeded." },
        { "nestedJson", "RangeError: Maximum call stack size exceeded." },
        { "deepEval", "SyntaxError: The text nests brackets deeper than 1000" },
        { "recursion", "RangeError: Maximum call stack size exceeded." },
        { "arrayHoldingItself", "RangeError: Maximum call stack size exceeded." },
        { "boundGetter", "RangeError: Maximum call stack size exceeded." },
        { "builtinGetter", "RangeError: Maximum call stack size exceeded." },
        { "toStringGetter", "RangeError: Maximum call stack size exceeded." },
        { "arrayToStringGetter", "RangeError: Maximum call stack size exceeded." },
        { "objectToStringGetter", "RangeError: Maximum call stack size exceeded." },
        { "proxyChain", "RangeError: Proxies nested deeper than 100" },
        { "proxyLoop", "RangeError: Maximum call stack size exceeded." },
        { "nestedPattern", "SyntaxError: The regular expression nests groups deeper than 1000" },
        { "nestedMatch", "SyntaxError: The regular expression nests groups deeper than 1000" },
        { "patternInEval", "SyntaxError: The text nests brackets deeper than 1000" },
        { "patternInFunction", "SyntaxError: The text nests brackets deeper than 1000" },
        { "patternInGenerator", "SyntaxError: The text nests brackets deeper than 1000" },
        { "throughTheHost", "RangeError: Maximum call stack size exceeded." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const std::vector<std::string> boxes = run(c.method);
        // Must be fatal, since the lines below read boxes[0]. One entry is also the point for
        // throughTheHost: its many nested library calls must come back as a single error.
        ASSERT_EQ(boxes.size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so 0 means that
        // the text begins with where().
        EXPECT_EQ(boxes[0].rfind(where(), 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(c.error), std::string::npos) << boxes[0];
        expectAlive();
    }
}

TEST_F(ScriptLimitsTest, AScriptPastItsMemoryIsStoppedAndTheHostGoesOn)
{
    // Only the memory limit is lowered. The time limit stays at 30 seconds, so that memory is what
    // these endless loops run into first.
    start(64);
    for (const char* method : { "memory", "memoryAtOnce", "doubling" }) {
        SCOPED_TRACE(method);
        // The whole text is compared, and the 64 in it is the limit given to start(). The three
        // methods reach it differently: by many small strings, by arrays of 8 MiB each (1 << 20
        // numbers of 8 bytes), and by one string that doubles.
        EXPECT_EQ(run(method), std::vector<std::string> { "!Error: Script " + work.file("HOSTILE.js")
                                                          + " used more than 64 MiB of memory and was stopped." });
        expectAlive();
    }
}

TEST_F(ScriptLimitsTest, ABuiltInThatWouldTakeItAllAtOnceIsRefusedBeforeIt)
{
    struct Case {
        const char* method;
        const char* error;
    };
    // Each asks for far more than 64 MiB in a single call: repeat for 2 times 2^29 characters,
    // join for about 805 million (three for each gap between 2^28 elements). The refusal is an
    // ordinary RangeError naming the built-in, not the message of a script stopped for its memory.
    const Case cases[] {
        { "repeatAtOnce", "RangeError: repeat would take more than 64 MiB" },
        { "padAtOnce", "RangeError: padStart would take more than 64 MiB" },
        { "joinAtOnce", "RangeError: join would take more than 64 MiB" },
        { "fillAtOnce", "RangeError: fill would take more than 64 MiB" },
    };
    start(64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const std::vector<std::string> boxes = run(c.method);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(c.error), std::string::npos) << boxes[0];
        expectAlive();
    }
}

TEST_F(ScriptLimitsTest, ObjectsTheCollectorLetGoOfGoWithTheEngine)
{
    // The collector deletes the objects behind what it frees later, from the event
    // loop; a host that ends first must not leave them to detach from a dead engine
    // (the sanitizer build sees it).
    {
        // The block ends the library before the host is reset. The method is called directly
        // because it is meant to finish, which run() would report as a failure.
        host::Library lib(*host);
        ASSERT_TRUE(lib.open("HOSTILE"));
        lib.execMethod("cursors");
    }
    // The order is the test: the host and its engine go first, and only then does the event loop
    // get to the deletions still pending.
    host.reset();
    processEvents();
}

TEST_F(ScriptLimitsTest, BoxesDoNotGiveAScriptItsTimeBack)
{
    // Three rounds of 250 ms with a box after each: the third passes 600 ms.
    start(host::HostOptions().scriptMemoryLimitMiB, 600);
    // Two rounds take 500 ms, so both boxes show. The limit falls about 100 ms into the third
    // round's waiting loop, before its box. If a box started the time afresh, no round would reach
    // 600 ms and "Round 3" would show.
    EXPECT_EQ(run("rounds"), (std::vector<std::string> {
                                 "iRounds: Round 1", "iRounds: Round 2",
                                 "!Error: Script " + work.file("HOSTILE.js") + " ran longer than 600 ms and was stopped." }));
    // The time spent belongs to the call that was stopped: "fine" could not show its box if the
    // 600 ms still counted against it.
    expectAlive();
}

// check runs a library's top level as the desktop would, under the same limits.
class ScriptLimitsCheckTest : public ::testing::Test {
protected:
    // The program runs as a process of its own on this directory, so a crash there shows as a
    // status here and does not end the test.
    WorkDir work;
    // Writes a menu whose item calls method "run" of library "TOP", which gives check a reason to
    // load TOP.js and so to run its top level. The caller writes TOP.js first; the menu is written
    // anew on each call.
    Finished check()
    {
        MenuRow r = item("&Tools", "&Run", 1, 1, "11");
        r.exec = "Method";
        r.lib = "TOP";
        r.param = "run";
        work.writeMenu({ r, row("Main", "&Tools", 9, 1) });
        return runMenudesk({ "check", "--work", work.qpath() }, Display::None);
    }
};

TEST_F(ScriptLimitsCheckTest, AHostileTopLevelIsAFindingNotACrash)
{
    struct Case {
        const char* name;
        std::string topLevel;
        std::string settings; // scripts.json, when not empty
        std::string finding;
    };
    const Case cases[] {
        { "nesting", "var o = []; for (var i = 0; i < 200000; i++) o = [o]; String(o);", "",
          "RangeError: Maximum call stack size exceeded." },
        { "recursion", "(function f() { f(); })();", "", "RangeError: Maximum call stack size exceeded." },
        { "json", "var o = {}; for (var i = 0; i < 200000; i++) o = { a: o }; JSON.stringify(o);", "",
          "RangeError: Maximum call stack size exceeded." },
        { "brackets", std::string(5000, '[') + std::string(5000, ']') + ";", "", "nests brackets deeper than 1000" },
        { "memory", "var a = []; for (;;) a.push('x'.repeat(1000) + a.length);", R"({ "memoryLimitMiB": 32 })",
          "used more than 32 MiB of memory and was stopped." },
        { "settings", "var a = 1;", R"({ "memoryLimitMiB": "lots" })",
          "scripts.json give memoryLimitMiB as a whole number from 16 to 65536." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The method "run" is really declared, so a finding that it cannot run comes from the top
        // level or the settings and not from a missing method.
        work.writeFile("TOP.js", c.topLevel + "\nfunction run() { }\n");
        // The cases share one directory, so a scripts.json left by an earlier case has to go, or
        // its limit would apply to this one. Removing a file that is not there does no harm.
        if (!c.settings.empty())
            work.writeFile("scripts.json", c.settings);
        else
            QFile::remove(work.qpath() + "/scripts.json");
        const Finished run = check();
        // Two separate demands: -1 stands for a process that did not end normally, while 0 would
        // mean that check found nothing wrong.
        EXPECT_NE(run.status, -1) << "check did not end normally: " << run.err.toStdString();
        EXPECT_NE(run.status, 0);
        // Both streams are searched together, so the test does not depend on which of them carries
        // the finding.
        const std::string out = (run.out + run.err).toStdString();
        EXPECT_NE(out.find("method \"run\" of library \"TOP\" cannot run"), std::string::npos) << out;
        EXPECT_NE(out.find(c.finding), std::string::npos) << out;
    }
}

TEST_F(ScriptLimitsCheckTest, ImportRefusesATableWhoseLibraryBreaksTheLimits)
{
    work.writeFile("TOP.js", "var o = []; for (var i = 0; i < 200000; i++) o = [o]; String(o);\nfunction run() { }\n");
    // This call also writes the menu that is exported next, and makes sure that the library is one
    // that check refuses.
    ASSERT_NE(check().status, 0);
    const QString file = work.qpath() + "/menu.txt";
    // Export has to succeed although the library is broken, as it makes the file that import is
    // then given. TOP.js stays in the directory, so import meets the same library.
    ASSERT_EQ(runMenudesk({ "export", "--work", work.qpath(), file }, Display::None).status, 0);
    const Finished run = runMenudesk({ "import", "--work", work.qpath(), file }, Display::None);
    EXPECT_NE(run.status, -1) << "import did not end normally: " << run.err.toStdString();
    EXPECT_NE(run.status, 0);
    const std::string out = (run.out + run.err).toStdString();
    EXPECT_NE(out.find("RangeError: Maximum call stack size exceeded."), std::string::npos) << out;
    EXPECT_NE(out.find("nothing imported"), std::string::npos) << out;
}

} // namespace
} // namespace test
