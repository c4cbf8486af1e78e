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
#include <QJSValueIterator>
#include <QRegularExpression>
#include <QUrl>

#include <set>

namespace host {

namespace {

// Larger than any script a person writes; a file past it is refused, not read.
constexpr qint64 MaxScriptBytes = 4 * 1024 * 1024;
// The file name of the host classes' own script (ScriptObjects.cpp's prelude).
const QString PreludeName = QStringLiteral("menudesk-prelude.js");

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
    , m_js(std::make_unique<QJSEngine>())
{
    // No extensions: no console, no translation, no garbage-collection call. The
    // engine has no file, process or network access of its own; scripts reach the
    // host through the objects below alone.
    installHostObjects();
    m_invoke = m_js->evaluate(
        "(function (f, args) { try { return { ok: true, value: f.apply(undefined, args) }; }"
        " catch (e) { return { ok: false, error: e }; } })");
    Q_ASSERT(m_invoke.isCallable());
    m_watchdog = std::make_unique<Watchdog>(*m_js, std::chrono::milliseconds(std::max(1, host.options.scriptTimeLimitMs)));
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
    if (info.size() > MaxScriptBytes)
        throw failure("is larger than " + QString::number(MaxScriptBytes / (1024 * 1024)) + " MB");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure("cannot be read: " + file.errorString());
    const QString source = QString::fromUtf8(file.read(MaxScriptBytes + 1));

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
    if (m_depth == 0)
        m_stopReported = false;
    QJSValue array = m_js->newArray(quint32(args.size()));
    for (int i = 0; i < args.size(); ++i)
        array.setProperty(quint32(i), args[i]);

    ++m_depth;
    auto previous = m_watchdog->setDeadline(Watchdog::Clock::now() + m_watchdog->limit());
    const QJSValue result = m_invoke.call({ function, array });
    // The calls further out get their time back from the last box on.
    if (previous && m_resumed + m_watchdog->limit() > *previous)
        previous = m_resumed + m_watchdog->limit();
    m_watchdog->setDeadline(previous);
    --m_depth;

    Outcome outcome;
    if (result.isError()) {
        // A stop: the engine's interruption passes by the invoker's catch.
        outcome.value = result;
    } else {
        outcome.ok = result.property("ok").toBool();
        outcome.value = result.property(outcome.ok ? "value" : "error");
    }
    outcome.stopped = !outcome.ok && m_watchdog->fired();
    if (m_depth == 0 && m_watchdog->fired())
        m_watchdog->reset();
    return outcome;
}

std::string ScriptEngine::describe(const ScriptFile& file, const Outcome& outcome) const
{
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
        if (!fileName.isEmpty() && !fileName.endsWith(PreludeName) && fileName != "undefined") {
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
    if (m_engine)
        m_engine->m_watchdog->setDeadline(std::nullopt);
}

ScriptEngine::Pause::~Pause()
{
    if (!m_engine)
        return;
    m_engine->m_resumed = Watchdog::Clock::now();
    m_engine->m_watchdog->setDeadline(m_engine->m_resumed + m_engine->m_watchdog->limit());
}

} // namespace host
