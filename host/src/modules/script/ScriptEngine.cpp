#include "ScriptEngine.h"

#include "ScriptFormCode.h"
#include "ScriptLibrary.h"
#include "ScriptNames.h"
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
// The engine's own scripts, ES modules in the module's resources (script.qrc), carried
// compiled (qmlcachegen): guard.mjs, then prelude.mjs.
const QString OwnScripts = QStringLiteral(":/menudesk/script/");
const QString OwnScriptNames[] { QStringLiteral("guard.mjs"), QStringLiteral("prelude.mjs") };
// Whether an error's place is one of them: a compiled unit names its file alone, the
// text read from the resources its URL (an application's scripts are named by their
// absolute paths).
bool isOwnScript(const QString& fileName)
{
    if (fileName.startsWith(QStringLiteral("qrc") + OwnScripts))
        return true;
    return std::find(std::begin(OwnScriptNames), std::end(OwnScriptNames), fileName) != std::end(OwnScriptNames);
}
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
// calls); the budget allows four times that. The guard (guard.mjs) makes every built-in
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
    // Without the guard no script may run: a failure of the engine's own scripts is a
    // failure to start, named, never an engine without them.
    const auto fail = [](const QString& what) {
        return Failure(ErrorCode::ScriptLoadFailed, "The script engine's own " + what.toStdString() + ".");
    };
    const auto own = [&](const QString& name, const char* function) {
        const QJSValue module = m_js->importModule(OwnScripts + name);
        if (module.isError())
            throw fail(name + " does not load: " + module.toString());
        const QJSValue f = module.property(QLatin1String(function));
        if (!f.isCallable())
            throw fail(name + " has no function " + QLatin1String(function));
        return f;
    };
    const auto run = [&](const QString& name, const QJSValueList& args) {
        const QJSValue result = own(name, "default").call(args);
        if (result.isError())
            throw fail(name + " failed: " + result.toString());
    };
    run(OwnScriptNames[0], { m_js->globalObject(), MaxNesting, double(m_memoryLimitMiB * MiB) });
    installHostObjects();
    run(OwnScriptNames[1], { m_js->globalObject(), scriptTables() });
    m_invoke = own(OwnScriptNames[1], "invoke");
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
        if (stop == Watchdog::Stop::Memory) {
            m_js->collectGarbage();
            m_watchdog->lookAtMemory();
        }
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
            if (m.hasMatch() && !isOwnScript(m.captured(1))) {
                fileName = m.captured(1);
                line = m.captured(2).toInt();
                break;
            }
        }
        if (fileName == "eval code") {
            // Text a script gave eval: the script is the place to name.
            where += ", eval code";
        } else if (!fileName.isEmpty() && !isOwnScript(fileName) && fileName != "undefined") {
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
