#include "ScriptEngine.h"

#include "ScriptFormCode.h"
#include "ScriptLibrary.h"
#include "ScriptObjects.h"
#include "Watchdog.h"
#include "HostPrivate.h"
#include "host/Constants.h"
#include "host/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJSValueIterator>
#include <QRegularExpression>
#include <QUrl>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace host {

namespace {

// Larger than any script a person writes; a file past it is refused, not read.
constexpr qint64 MaxScriptBytes = 4 * 1024 * 1024;
// The file name of the host classes' own script (ScriptObjects.cpp's prelude).
const QString PreludeName = QStringLiteral("menudesk-prelude.js");
// Deeper than any script a person writes: brackets in a file, and groups in a
// regular expression, nested past this are refused before the engine compiles them
// (its regular-expression compiler recurses once a level, unchecked).
constexpr int MaxNesting = 1000;
// The application's own limits, in its folder.
const QString SettingsName = QStringLiteral("scripts.json");
constexpr std::int64_t MiB = 1024 * 1024;

// The engine limits how deep JavaScript calls nest (QV4_MAX_CALL_DEPTH, read when the
// process's first engine is made), but not the C++ stack that the calls use: it takes
// the limit on trust. So the limit is set here from the stack that this thread really has, left
// below the engine's frames: its size (the rlimit for the main thread, cut by the
// mapping below it, as pthread_getattr_np reports) less what is in use now and a
// reserve for the host's own frames above the deepest call. A level of nesting costs
// the engine under 2 KiB of stack as measured (a call, and a built-in between two
// calls); the budget allows four times that. The guard below makes every built-in
// function a counted call, so that no recursion passes the limit uncounted. Scripts
// run on the thread that made the host (the GUI thread), as the first engine did: the
// reserve covers frames that a later call may find below it (a box's event loop).
constexpr std::int64_t StackPerLevel = 8 * 1024;
constexpr std::int64_t StackReserve = 1 * MiB;
constexpr int EngineDefaultDepth = 1234;

void fitCallDepthToStack()
{
    int depth = EngineDefaultDepth;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low) {
            const char here = 0;
            const std::int64_t left = std::int64_t(reinterpret_cast<std::uintptr_t>(&here))
                - std::int64_t(reinterpret_cast<std::uintptr_t>(low)) - StackReserve;
            depth = int(std::clamp<std::int64_t>(left / StackPerLevel, 16, EngineDefaultDepth));
        }
        pthread_attr_destroy(&attributes);
    }
    qputenv("QV4_MAX_CALL_DEPTH", QByteArray::number(depth));
    // That variable would turn the engine's check off altogether.
    qunsetenv("QV4_CRASH_ON_STACKOVERFLOW");
}

// Runs first on a new engine, when every function it can reach is a built-in. Every
// built-in function (a method, an accessor, a
// static function) is put behind a small script function that calls it, so that
// each built-in call is a call the engine counts against its depth limit: built-ins
// that call one another (a getter that is Array.prototype.pop, a bound Reflect.get,
// String() of an array that holds itself) would otherwise recurse in C++ until the
// stack ends. Proxies nested in proxies recurse inside the engine on every access:
// they may nest MaxProxyDepth deep. Patterns of regular expressions, and text for the
// compiler (eval, the Function constructors: its regular-expression literals), are
// checked for their nesting, and built-ins whose one step would take more than a call's memory
// limit are refused. The originals stay in this function's closure, out of scripts'
// reach.
const char* const GuardScript = R"JS((function (global, maxNesting, memoryLimit) {
"use strict";
var apply = Reflect.apply, construct = Reflect.construct, ownKeys = Reflect.ownKeys;
var getPrototypeOf = Object.getPrototypeOf, getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
var defineProperty = Object.defineProperty;
var push = Array.prototype.push, pop = Array.prototype.pop;
var charCodeAt = String.prototype.charCodeAt;
var RawProxy = Proxy, rawRevocable = Proxy.revocable, RawRegExp = RegExp;
var depths = new WeakMap(), depthOf = WeakMap.prototype.get, setDepth = WeakMap.prototype.set;
var has = Set.prototype.has;
var MaxProxyDepth = 100;
var named = function (w, native) {
    defineProperty(w, "name", { value: native.name, configurable: true });
    defineProperty(w, "length", { value: native.length, configurable: true });
    return w;
};
// A wrapper is a method named by a computed key, so that it is born with the
// built-in's name, and declared with as many parameters as the built-in's length:
// no defineProperty for either. Built-ins of other lengths are renamed afterwards.
var wrappers = [
    function (key, native) { return { [key]() { return apply(native, this, arguments); } }[key]; },
    function (key, native) { return { [key](a) { return apply(native, this, arguments); } }[key]; },
    function (key, native) { return { [key](a, b) { return apply(native, this, arguments); } }[key]; },
    function (key, native) { return { [key](a, b, c) { return apply(native, this, arguments); } }[key]; },
    function (key, native) { return { [key](a, b, c, d) { return apply(native, this, arguments); } }[key]; }
];
var wrap = function (native) {
    var name = native.name, length = native.length;
    if (typeof name === "string" && length >= 0 && length < wrappers.length) {
        var w = wrappers[length](name, native);
        if (w.name === name && w.length === length)
            return w;
    }
    return named({ f() { return apply(native, this, arguments); } }.f, native);
};
var checkPattern = function (pattern) {
    if (typeof pattern !== "string")
        return;
    var depth = 0;
    for (var i = 0; i < pattern.length; ++i) {
        var c = apply(charCodeAt, pattern, [i]);
        if (c === 92) ++i;
        else if (c === 40 && ++depth > maxNesting)
            throw new SyntaxError("The regular expression nests groups deeper than " + maxNesting);
        else if (c === 41 && depth > 0) --depth;
    }
};
// Text for the compiler (eval, new Function): brackets nested as a script file may nest
// them, so that no regular-expression literal in it nests deeper either.
var checkText = function (text) {
    if (typeof text !== "string")
        return;
    var depth = 0;
    for (var i = 0; i < text.length; ++i) {
        var c = apply(charCodeAt, text, [i]);
        if ((c === 40 || c === 91 || c === 123) && ++depth > maxNesting)
            throw new SyntaxError("The text nests brackets deeper than " + maxNesting);
        else if ((c === 41 || c === 93 || c === 125) && depth > 0) --depth;
    }
};
var isObject = function (v) { return (typeof v === "object" && v !== null) || typeof v === "function"; };
var proxyDepth = function (target, handler) {
    var a = isObject(target) ? apply(depthOf, depths, [target]) || 0 : 0;
    var b = isObject(handler) ? apply(depthOf, depths, [handler]) || 0 : 0;
    var d = (a > b ? a : b) + 1;
    if (d > MaxProxyDepth)
        throw new RangeError("Proxies nested deeper than " + MaxProxyDepth);
    return d;
};
// eval is put behind its own guard below.
var skip = new Set([global.eval]);
// The objects the walk has been through. This engine's Set looks a value up by going
// through all it holds, which over the walk's objects (some 1,600) cost most of an
// engine's start: functions go in lists by their name instead, each searched alone,
// the other objects in one list. A name is read plainly: nothing but built-ins exists
// yet, and no built-in function's name is an accessor.
var seenFunctions = Object.create(null), seenObjects = [];
var visit = function (object) {
    var list = seenObjects;
    if (typeof object === "function") {
        var name = object.name;
        if (typeof name !== "string")
            name = "";
        list = seenFunctions[name];
        if (list === undefined)
            list = seenFunctions[name] = [];
    }
    for (var i = 0; i < list.length; ++i)
        if (list[i] === object)
            return false;
    list[list.length] = object;
    return true;
};
// A built-in whose own keys are its length and name alone, and whose prototype is
// Function.prototype (walked from Function), has nothing in it to walk: it is not
// queued, which spares the walk most of its objects.
var FunctionPrototype = getPrototypeOf(function () {});
var bare = function (f) {
    if (typeof f !== "function" || getPrototypeOf(f) !== FunctionPrototype)
        return false;
    var k = ownKeys(f);
    return k.length === 2 && ((k[0] === "length" && k[1] === "name") || (k[0] === "name" && k[1] === "length"));
};
var queue = [global];
var seed = function (make) { try { apply(push, queue, [make()]); } catch (e) { } };
seed(function () { return getPrototypeOf([][Symbol.iterator]()); });
seed(function () { return getPrototypeOf(new Map().entries()); });
seed(function () { return getPrototypeOf(new Set().values()); });
seed(function () { return getPrototypeOf(""[Symbol.iterator]()); });
seed(function () { return getPrototypeOf(/x/[Symbol.matchAll]("")); });
seed(function () { return getPrototypeOf(function* () {}); });
seed(function () { return getPrototypeOf((function* () {})()); });
seed(function () { return (function () { "use strict"; return getOwnPropertyDescriptor(arguments, "callee").get; })(); });
while (queue.length) {
    var object = apply(pop, queue, []);
    if (!isObject(object) || !visit(object))
        continue;
    apply(push, queue, [getPrototypeOf(object)]);
    var keys = ownKeys(object);
    var isFunction = typeof object === "function";
    for (var i = 0; i < keys.length; ++i) {
        // A built-in function's length and name are a number and a text: nothing in
        // them to wrap or to walk into.
        if (isFunction && (keys[i] === "length" || keys[i] === "name"))
            continue;
        var d = getOwnPropertyDescriptor(object, keys[i]);
        var changed = false;
        if ("value" in d) {
            if (!bare(d.value))
                apply(push, queue, [d.value]);
            // Constructors keep their identity (instanceof, prototype): what they
            // call back into is itself behind a wrapper.
            if (typeof d.value === "function" && !apply(has, skip, [d.value]) && !("prototype" in d.value) && d.value !== RawProxy) {
                d.value = wrap(d.value);
                // A property that may be set and changed keeps its attributes when
                // set: cheaper than defining it again.
                if (d.writable && d.configurable) {
                    object[keys[i]] = d.value;
                    continue;
                }
                changed = true;
            }
        } else {
            if (d.get) { if (!bare(d.get)) apply(push, queue, [d.get]); d.get = wrap(d.get); changed = true; }
            if (d.set) { if (!bare(d.set)) apply(push, queue, [d.set]); d.set = wrap(d.set); changed = true; }
        }
        if (changed && d.configurable)
            defineProperty(object, keys[i], d);
    }
}
var GuardedProxy = function Proxy(target, handler) {
    if (new.target === undefined)
        throw new TypeError("Constructor Proxy requires 'new'");
    var d = proxyDepth(target, handler);
    var p = construct(RawProxy, [target, handler]);
    apply(setDepth, depths, [p, d]);
    return p;
};
defineProperty(GuardedProxy, "revocable", { writable: true, configurable: true, value: named({ f(target, handler) {
    var d = proxyDepth(target, handler);
    var r = rawRevocable(target, handler);
    apply(setDepth, depths, [r.proxy, d]);
    return r;
} }.f, rawRevocable) });
defineProperty(global, "Proxy", { writable: true, configurable: true, value: GuardedProxy });
var GuardedRegExp = function RegExp(pattern, flags) {
    checkPattern(pattern);
    return construct(RawRegExp, arguments, new.target === undefined ? RawRegExp : new.target);
};
ownKeys(RawRegExp).forEach(function (key) {
    if (key !== "prototype" && key !== "length" && key !== "name")
        defineProperty(GuardedRegExp, key, getOwnPropertyDescriptor(RawRegExp, key));
});
defineProperty(GuardedRegExp, "prototype", { value: RawRegExp.prototype });
defineProperty(RawRegExp.prototype, "constructor", { writable: true, configurable: true, value: GuardedRegExp });
defineProperty(global, "RegExp", { writable: true, configurable: true, value: GuardedRegExp });
// eval runs its text in the global scope (an indirect eval): a direct one cannot be
// put behind a function.
var rawEval = global.eval;
defineProperty(global, "eval", { writable: true, configurable: true, value: named({ f(text) {
    checkText(text);
    return rawEval(text);
} }.f, rawEval) });
var guardConstructor = function (Raw) {
    var Guarded = function () {
        for (var i = 0; i < arguments.length; ++i)
            checkText(String(arguments[i]));
        return construct(Raw, arguments, new.target === undefined ? Raw : new.target);
    };
    defineProperty(Guarded, "name", { value: Raw.name, configurable: true });
    defineProperty(Guarded, "length", { value: Raw.length, configurable: true });
    defineProperty(Guarded, "prototype", { value: Raw.prototype });
    defineProperty(Raw.prototype, "constructor", { writable: false, configurable: true, value: Guarded });
    return Guarded;
};
defineProperty(global, "Function", { writable: true, configurable: true, value: guardConstructor(Function) });
guardConstructor(getPrototypeOf(function* () {}).constructor);
["match", "matchAll", "search", "split", "replace", "replaceAll"].forEach(function (name) {
    var d = getOwnPropertyDescriptor(String.prototype, name);
    if (!d) return;
    var inner = d.value;
    d.value = named({ f(pattern) { checkPattern(pattern); return apply(inner, this, arguments); } }.f, inner);
    defineProperty(String.prototype, name, d);
});
// Built-ins that ask for all their memory in one step, before the watchdog can look:
// refused up front when that alone is past the limit.
var tooLarge = function (what, bytes) {
    if (bytes > memoryLimit)
        throw new RangeError(what + " would take more than " + memoryLimit / 1048576 + " MiB");
};
var textLength = function (value) { return value === undefined ? 1 : String(value).length; };
var guardSize = function (object, name, bytes) {
    var d = getOwnPropertyDescriptor(object, name);
    var inner = d.value;
    d.value = named({ f() { tooLarge(name, bytes(this, arguments)); return apply(inner, this, arguments); } }.f, inner);
    defineProperty(object, name, d);
};
guardSize(String.prototype, "repeat", function (self, a) { return String(self).length * Number(a[0]) * 2; });
guardSize(String.prototype, "padStart", function (self, a) { return Number(a[0]) * 2; });
guardSize(String.prototype, "padEnd", function (self, a) { return Number(a[0]) * 2; });
guardSize(Array.prototype, "join", function (self, a) { return (Number(self.length) - 1) * textLength(a[0]) * 2; });
guardSize(Array.prototype, "fill", function (self, a) {
    var length = Number(self.length), start = a.length > 1 ? Number(a[1]) : 0, end = a.length > 2 ? Number(a[2]) : length;
    if (start < 0) start += length;
    if (end < 0) end += length;
    return (Math.min(end, length) - Math.max(start, 0)) * 16;
});
}))JS";

// The deepest nesting of brackets in a script's text (strings and comments too:
// deeper than MaxNesting is no script a person writes).
int bracketDepth(const QString& source)
{
    int depth = 0, deepest = 0;
    for (const QChar c : source) {
        if (c == '(' || c == '[' || c == '{')
            deepest = std::max(deepest, ++depth);
        else if ((c == ')' || c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

// The names a script may declare at its top level: every `function NAME` and
// `var|let|const NAME` in the text. Names that turn out to be nested, or not
// functions, answer undefined when the instance is made.
QStringList declaredNames(const QString& source)
{
    static const std::set<QString> reserved {
        "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete", "do",
        "else", "enum", "export", "extends", "false", "finally", "for", "function", "if", "import", "in",
        "instanceof", "new", "null", "return", "super", "switch", "this", "throw", "true", "try",
        "typeof", "var", "void", "while", "with", "yield", "let", "static", "implements", "interface",
        "package", "private", "protected", "public", "await", "self", "arguments", "eval",
    };
    static const QRegularExpression declaration(
        R"((?:\bfunction\b\s*\*?\s*|\b(?:var|let|const)\s+)([A-Za-z_$][A-Za-z0-9_$]*))");
    QStringList names;
    std::set<QString> seen;
    for (auto it = declaration.globalMatch(source); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!reserved.count(name) && seen.insert(name).second)
            names << name;
    }
    return names;
}

} // namespace

ScriptInstance::ScriptInstance(std::shared_ptr<const ScriptFile> file, const QJSValue& functions)
    : m_file(std::move(file))
{
    for (QJSValueIterator it(functions); it.hasNext();) {
        it.next();
        if (!it.value().isCallable())
            continue;
        const std::string name = it.name().toStdString();
        // Two functions whose names differ in case alone: the first one declared answers.
        if (m_functions.emplace(upper(name), it.value()).second)
            m_names.push_back(name);
    }
}

QJSValue ScriptInstance::function(const std::string& name) const
{
    auto it = m_functions.find(upper(name));
    return it == m_functions.end() ? QJSValue() : it->second;
}

std::vector<std::string> ScriptInstance::functionNames() const { return m_names; }

ScriptEngine::ScriptEngine(HostPrivate& host)
    : m_host(host)
{
    fitCallDepthToStack();
    m_js = std::make_unique<QJSEngine>();
    readSettings();
    // No extensions: no console, no translation, no garbage-collection call. The
    // engine has no file, process or network access of its own; scripts reach the
    // host through the objects below alone.
    const QJSValue guard = m_js->evaluate(QString::fromUtf8(GuardScript), PreludeName);
    Q_ASSERT(guard.isCallable());
    const QJSValue guarded = guard.call({ m_js->globalObject(), MaxNesting, double(m_memoryLimitMiB * MiB) });
    Q_ASSERT(!guarded.isError());
    installHostObjects();
    m_invoke = m_js->evaluate(
        "(function (f, args) { try { return { ok: true, value: f.apply(undefined, args) }; }"
        " catch (e) { return { ok: false, error: e }; } })");
    Q_ASSERT(m_invoke.isCallable());
    m_watchdog = std::make_unique<Watchdog>(*m_js, std::chrono::milliseconds(std::max(1, host.options.scriptTimeLimitMs)),
                                            m_memoryLimitMiB * MiB);
}

void ScriptEngine::readSettings()
{
    m_memoryLimitMiB = m_host.options.scriptMemoryLimitMiB;
    const QString path = QString::fromStdString(m_host.options.workDir) + "/" + SettingsName;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    const auto bad = [&](const QString& what) {
        m_settingsError = "The script settings " + path.toStdString() + " " + what.toStdString() + ".";
    };
    if (!info.isFile())
        return bad("are not a regular file");
    QFile file(path);
    if (info.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
        return bad("cannot be read");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024), &error);
    if (!document.isObject())
        return bad("are not a JSON object: " + error.errorString());
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() != "memoryLimitMiB")
            return bad("name \"" + it.key() + "\", which is no setting (memoryLimitMiB is)");
    if (object.contains("memoryLimitMiB")) {
        const double v = object.value("memoryLimitMiB").toDouble(-1);
        if (v != std::floor(v) || v < MinMemoryLimitMiB || v > MaxMemoryLimitMiB)
            return bad("give memoryLimitMiB as a whole number from " + QString::number(MinMemoryLimitMiB) + " to "
                       + QString::number(MaxMemoryLimitMiB));
        m_memoryLimitMiB = std::int64_t(v);
    }
}

ScriptEngine::~ScriptEngine()
{
    // What the host objects hold (cursors, library instances and their values) goes
    // while the engine is whole; the objects themselves go with its heap.
    for (ScriptObject* object : std::set<ScriptObject*>(m_objects))
        object->release();
    m_files.clear();
    m_invoke = QJSValue();
    m_watchdog.reset();
    m_js.reset();
    // What is left was let go by the garbage collector, which deletes objects later,
    // from the event loop: they go now, while the engine they detach from is here.
    for (ScriptObject* object : std::set<ScriptObject*>(m_objects))
        delete object;
}

void ScriptEngine::installHostObjects()
{
    QJSValue global = m_js->globalObject();
    global.setProperty("__host", m_js->newQObject(new JsHost(*this)));
    const std::pair<const char*, std::int16_t> constants[] {
        { "UserMenu", UserMenu }, { "UserMenuMax", UserMenuMax }, { "MenuEnabled", MenuEnabled },
        { "MenuDisabled", MenuDisabled }, { "MenuGrayed", MenuGrayed }, { "MenuHiLited", MenuHiLited },
    };
    for (const auto& [name, value] : constants)
        global.setProperty(name, int(value));
    for (int id = 1; id < UserMenu; ++id)
        if (const std::string_view name = hostCommandName(std::int16_t(id)); !name.empty())
            global.setProperty(QString::fromUtf8(name.data(), qsizetype(name.size())), id);
    const QJSValue done = m_js->evaluate(scriptPrelude(), PreludeName);
    Q_ASSERT(!done.isError());
}

std::shared_ptr<const ScriptFile> ScriptEngine::load(const QString& path)
{
    const QFileInfo info(path);
    if (auto it = m_files.find(path); it != m_files.end())
        if (it->second->modified == info.lastModified() && it->second->size == info.size())
            return it->second;
    const auto failure = [&](const QString& what) {
        return Failure(ErrorCode::ScriptLoadFailed, "Script " + path.toStdString() + " " + what.toStdString() + ".");
    };
    if (!info.isFile())
        throw failure("is not a file");
    if (!m_settingsError.empty())
        throw Failure(ErrorCode::ScriptLoadFailed, m_settingsError);
    if (info.size() > MaxScriptBytes)
        throw failure("is larger than " + QString::number(MaxScriptBytes / (1024 * 1024)) + " MB");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure("cannot be read: " + file.errorString());
    const QString source = QString::fromUtf8(file.read(MaxScriptBytes + 1));
    if (bracketDepth(source) > MaxNesting)
        throw failure("nests brackets deeper than " + QString::number(MaxNesting));

    // The file's top level runs inside a function, so that each instance has variables
    // of its own; the function answers the top-level functions by name. The opening
    // shares the first line, so that line numbers are the file's own.
    QString wrapped = "(function (self) {" + source + "\n;return {";
    for (const QString& name : declaredNames(source))
        wrapped += "\"" + name + "\": typeof " + name + " === \"function\" ? " + name + " : undefined, ";
    wrapped += "};\n})";

    auto script = std::make_shared<ScriptFile>();
    script->path = path;
    script->name = info.fileName();
    script->modified = info.lastModified();
    script->size = info.size();
    script->factory = m_js->evaluate(wrapped, path, 1);
    if (script->factory.isError() || !script->factory.isCallable()) {
        Outcome outcome;
        outcome.value = script->factory;
        throw Failure(ErrorCode::ScriptLoadFailed, describe(*script, outcome));
    }
    m_files[path] = script;
    return script;
}

std::unique_ptr<ScriptInstance> ScriptEngine::instantiate(const QString& path, const QJSValue& self)
{
    std::shared_ptr<const ScriptFile> file = load(path);
    const Outcome outcome = run(file->factory, { self });
    if (!outcome.ok)
        throw Failure(ErrorCode::ScriptLoadFailed, describe(*file, outcome));
    return std::make_unique<ScriptInstance>(std::move(file), outcome.value);
}

std::shared_ptr<LibraryCode> ScriptEngine::makeLibrary(const QString& path)
{
    return std::make_shared<ScriptLibrary>(m_host.q, *this, instantiate(path, QJSValue()));
}

FormCodeFactory ScriptEngine::formCode(const QString& path)
{
    load(path);
    return [this, path](Host& host) { return std::make_unique<ScriptFormCode>(host, *this, path); };
}

ScriptEngine::Outcome ScriptEngine::run(const QJSValue& function, const QJSValueList& args)
{
    // The outermost call gets the whole limit; calls further in share it. A call made
    // while a box is up (from the box's own event loop) runs on the time left.
    const bool outermost = m_depth == 0;
    const bool inBox = !outermost && m_pauses > 0;
    if (outermost) {
        m_stopReported = false;
        m_watchdog->start();
    } else if (inBox) {
        m_watchdog->resume(m_left);
    }
    QJSValue array = m_js->newArray(quint32(args.size()));
    for (int i = 0; i < args.size(); ++i)
        array.setProperty(quint32(i), args[i]);

    ++m_depth;
    const QJSValue result = m_invoke.call({ function, array });
    --m_depth;
    if (outermost)
        m_watchdog->finish();
    else if (inBox)
        m_left = m_watchdog->pause();

    Outcome outcome;
    if (result.isError()) {
        // A stop: the engine's interruption passes by the invoker's catch.
        outcome.value = result;
    } else {
        outcome.ok = result.property("ok").toBool();
        outcome.value = result.property(outcome.ok ? "value" : "error");
    }
    const Watchdog::Stop stop = m_watchdog->fired();
    outcome.stopped = !outcome.ok && stop != Watchdog::Stop::None;
    if (outcome.stopped)
        m_stop = stop;
    if (outermost && stop != Watchdog::Stop::None) {
        m_watchdog->reset();
        // What the stopped script made goes now, not with the next script's garbage.
        if (stop == Watchdog::Stop::Memory)
            m_js->collectGarbage();
    }
    return outcome;
}

std::string ScriptEngine::describe(const ScriptFile& file, const Outcome& outcome) const
{
    if (outcome.stopped && m_stop == Watchdog::Stop::Memory)
        return "Script " + file.path.toStdString() + " used more than " + std::to_string(m_memoryLimitMiB)
            + " MiB of memory and was stopped.";
    if (outcome.stopped)
        return "Script " + file.path.toStdString() + " ran longer than "
            + std::to_string(m_watchdog->limit().count()) + " ms and was stopped.";
    const QJSValue& error = outcome.value;
    QString where = file.path;
    if (error.isError()) {
        QString fileName = error.property("fileName").toString();
        int line = error.property("lineNumber").isNumber() ? error.property("lineNumber").toInt() : 0;
        // An error the host raised is made inside the host classes' own script: the
        // place to name is the first frame of the stack that is the application's.
        static const QRegularExpression frame(R"(@(.*):(\d+)$)");
        const QStringList frames = error.property("stack").toString().split('\n', Qt::SkipEmptyParts);
        for (const QString& f : frames) {
            const QRegularExpressionMatch m = frame.match(f);
            if (m.hasMatch() && !m.captured(1).endsWith(PreludeName)) {
                fileName = m.captured(1);
                line = m.captured(2).toInt();
                break;
            }
        }
        if (fileName == "eval code") {
            // Text a script gave eval: the script is the place to name.
            where += ", eval code";
        } else if (!fileName.isEmpty() && !fileName.endsWith(PreludeName) && fileName != "undefined") {
            const QUrl url(fileName);
            where = url.isLocalFile() ? url.toLocalFile() : fileName;
        }
        if (line > 0)
            where += ", line " + QString::number(line);
        return (where + ": " + error.toString()).toStdString();
    }
    return (where + ": uncaught exception: " + error.toString()).toStdString();
}

void ScriptEngine::report(const std::string& text, const Outcome& outcome)
{
    if (outcome.stopped) {
        if (m_stopReported)
            return;
        m_stopReported = true;
    }
    m_host.q.msgStop("Error", text);
}

void ScriptEngine::throwFailure(const Failure& failure)
{
    QJSValue error = m_js->newErrorObject(QJSValue::GenericError, QString::fromStdString(failure.message()));
    error.setProperty("code", int(failure.code()));
    m_js->throwError(error);
}

void ScriptEngine::throwTypeError(const QString& message) { m_js->throwError(QJSValue::TypeError, message); }

ScriptEngine::Pause::Pause(ScriptEngine* engine)
    : m_engine(engine && engine->m_depth > 0 ? engine : nullptr)
{
    if (m_engine && m_engine->m_pauses++ == 0)
        m_engine->m_left = m_engine->m_watchdog->pause();
}

ScriptEngine::Pause::~Pause()
{
    if (m_engine && --m_engine->m_pauses == 0)
        m_engine->m_watchdog->resume(m_engine->m_left);
}

} // namespace host
