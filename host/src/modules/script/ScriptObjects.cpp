/*
 * Carries script calls to the host's objects and brings the results back. A class here has a
 * static table of its methods and a run that switches on the position in that table.
 * ScriptObject::call checks the position and the number of arguments, calls run and turns C++
 * exceptions into JavaScript errors; ScriptArguments converts single arguments and throws
 * ArgumentError for a wrong one. scriptTables writes the same tables out as text, so their order
 * ties script names to switch cases. Library calls go to another script's function or, by matching
 * its signature, to a compiled method.
 */
#include "ScriptObjects.h"

#include "ScriptEngine.h"
#include "ScriptLibrary.h"
#include "FormWindow.h"
#include "HostPrivate.h"
#include "Windows.h"
#include "host/Constants.h"
#include "host/Library.h"

#include <QJSEngine>

#include <cmath>
#include <functional>
#include <tuple>
#include <utility>

namespace host {

// Arguments

ScriptArguments::ScriptArguments(const QJSValue& arguments, int count, const char* className,
                                 const ScriptMethod& method)
    : m_arguments(arguments)
    , m_className(className)
    , m_method(method)
    , m_count(count)
{
}

// Builds the start of an argument error from the table entry: the class name TCursor and the entry
// for locate give "TCursor.locate(fieldName, value)".
QString ScriptArguments::usage() const
{
    return QString(m_className) + "." + m_method.name + "(" + m_method.parameters + ")";
}

QJSValue ScriptArguments::value(int i) const { return m_arguments.property(quint32(i)); }

// Does not return, and callers rely on that: number and logical go straight on to the conversion
// after it. Positions count from 0 in the code and from 1 in the message, so i = 0 reads "argument
// 1".
void ScriptArguments::wrong(int i, const QString& what) const
{
    throw ArgumentError { usage() + ": argument " + QString::number(i + 1) + " " + what + "." };
}

std::string ScriptArguments::text(int i) const { return text(i, value(i)); }

namespace {

// A text as UTF-8. Field names and most values are ASCII, which is copied as it is,
// without the UTF-8 encoder's buffer (a quarter of a host call's cost, measured).
std::string utf8(const QString& text)
{
    // One byte for each UTF-16 unit is the exact size as long as the text is ASCII. The first unit
    // from 0x80 up makes that size wrong, so the part copied so far is dropped and the whole text
    // is converted anew.
    std::string out(std::size_t(text.size()), '\0');
    const QChar* in = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = in[i].unicode();
        if (c >= 0x80)
            return text.toStdString();
        out[std::size_t(i)] = char(c);
    }
    return out;
}

} // namespace

std::string ScriptArguments::text(int i, const QJSValue& v) const
{
    if (v.isNumber()) {
        // A whole number reads as its digits, as JavaScript writes it, without the
        // engine's general conversion through a double's shortest text.
        const double n = v.toNumber();
        // Below two to the 53rd a double holds each whole number exactly, and the cast to long
        // long cannot overflow: 42.0 gives "42" and minus zero gives "0". NaN fails the first test
        // and infinity the second, so both take the general conversion.
        if (n == std::floor(n) && std::fabs(n) < 9007199254740992.0)
            return std::to_string(static_cast<long long>(n));
        return utf8(v.toString());
    }
    // Nothing but numbers and strings passes: true, null, undefined and objects are refused, not
    // turned into their JavaScript text. A method that accepts null must look at the value first,
    // as setValue does.
    if (!v.isString())
        wrong(i, "is not a text");
    return utf8(v.toString());
}

double ScriptArguments::number(int i) const
{
    const QJSValue v = value(i);
    if (!v.isNumber())
        wrong(i, "is not a number");
    return v.toNumber();
}

std::int16_t ScriptArguments::smallInt(int i) const
{
    const double n = number(i);
    // The tests come before the cast because casting a double that does not fit is undefined in
    // C++. 2.5 fails the first test, and so does NaN, which differs from itself; 32768 and
    // infinity fail the last.
    if (n != std::floor(n) || n < -32768 || n > 32767)
        wrong(i, "is not a whole number from -32768 to 32767");
    return std::int16_t(n);
}

bool ScriptArguments::logical(int i) const
{
    const QJSValue v = value(i);
    // No JavaScript truthiness here: 0, 1 and "" are refused, so a script has to pass a real true
    // or false.
    if (!v.isBool())
        wrong(i, "is not true or false");
    return v.toBool();
}

QObject* ScriptArguments::qobject(int i) const
{
    const QJSValue v = value(i);
    // Scripts hold a wrapper whose __o property is the host's QObject. A value that is no object,
    // or has no such property, answers null, which object() reports as the wrong kind of argument.
    const QJSValue inner = v.isObject() ? v.property("__o") : QJSValue();
    return inner.isQObject() ? inner.toQObject() : nullptr;
}

template<typename T>
T& ScriptArguments::object(int i, const char* className) const
{
    // qobject_cast answers null for a null pointer as well as for an object of another class, so a
    // Form or a number given for a cursor gets the same "is not a TCursor". className serves the
    // message alone; T decides.
    auto* object = qobject_cast<T*>(qobject(i));
    if (!object)
        wrong(i, QString("is not a ") + className);
    return *object;
}

// ScriptObject

ScriptObject::ScriptObject(ScriptEngine& engine)
    : m_engine(engine)
{
    m_engine.attach(this);
}

// The engine keeps bare pointers in its set, so an object must leave it before it goes. This also
// means that the engine has to outlive its script objects.
ScriptObject::~ScriptObject() { m_engine.detach(this); }

// Takes a call from a script as a position in the class's table. A position outside the table
// answers undefined without an error. After a catch the error is already set in the engine, and
// the undefined value returned at the end only completes the call.
QJSValue ScriptObject::call(int method, int count, const QJSValue& arguments)
{
    const std::vector<ScriptMethod>& table = methods();
    if (method < 0 || method >= int(table.size()))
        return {};
    const ScriptMethod& m = table[std::size_t(method)];
    try {
        ScriptArguments args(arguments, count, className(), m);
        // A negative maxArguments means no upper limit, as in the entry for Library.call. One
        // argument for locate, which takes exactly two, ends here with "1 argument given", before
        // run is entered.
        if (args.count() < m.minArguments || (m.maxArguments >= 0 && args.count() > m.maxArguments))
            throw ArgumentError { args.usage() + ": " + QString::number(args.count()) + " argument"
                                  + (args.count() == 1 ? "" : "s") + " given" };
        return run(method, args);
    } catch (const Failure& failure) {
        m_engine.throwFailure(failure);
    } catch (const ArgumentError& error) {
        m_engine.throwTypeError(error.message);
    } catch (const std::exception& error) {
        // Nothing may unwind through the engine's frames.
        m_engine.throwFailure(Failure(ErrorCode::None, error.what()));
    }
    return {};
}

namespace {

QJSValue text(const std::string& s) { return QJSValue(QString::fromStdString(s)); }

QJSValue stringArray(QJSEngine& js, const std::vector<std::string>& list)
{
    QJSValue array = js.newArray(quint32(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i)
        array.setProperty(quint32(i), text(list[i]));
    return array;
}

} // namespace

// The host's own calls

const std::vector<ScriptMethod>& JsHost::table()
{
    // The position of an entry is the number that run switches on: enumFormNames is 5 and
    // transaction is 17. An entry put in the middle shifts those after it, so the cases must be
    // renumbered with it. The same holds for the other tables below.
    static const std::vector<ScriptMethod> methods {
        { "msgStop", "caption, text", 2, 2 },
        { "msgInfo", "caption, text", 2, 2 },
        { "msgQuestion", "caption, text", 2, 2 },
        { "message", "text", 1, 1 },
        { "beep", "", 0, 0 },
        { "enumFormNames", "", 0, 0 },
        { "enumReportNames", "", 0, 0 },
        { "getTitle", "", 0, 0 },
        { "isSpeedBarShowing", "", 0, 0 },
        { "showSpeedBar", "", 0, 0 },
        { "addPassword", "password", 1, 1 },
        { "removeAllPasswords", "", 0, 0 },
        { "exit", "", 0, 0 },
        { "debug", "", 0, 0 },
        { "errorCode", "", 0, 0 },
        { "errorMessage", "", 0, 0 },
        { "constantNameToValue", "name", 1, 1 },
        { "transaction", "work", 1, 1 },
    };
    return methods;
}

const std::vector<ScriptMethod>& JsHost::methods() const { return table(); }

QObject* JsHost::make(int kind)
{
    // A number that is none of the kinds, such as the -1 that scriptTables gives for Event,
    // matches no case and answers null.
    switch (Kind(kind)) {
    case Kind::TCursor: return new JsCursor(m_engine);
    case Kind::Library: return new JsLibrary(m_engine);
    case Kind::Form: return new JsForm(m_engine);
    case Kind::Report: return new JsReport(m_engine);
    case Kind::Menu: return new JsMenu(m_engine);
    case Kind::PopUpMenu: return new JsPopUpMenu(m_engine);
    }
    return nullptr;
}

QJSValue JsHost::run(int method, const ScriptArguments& args)
{
    Host& host = m_engine.host().q;
    switch (method) {
    case 0: host.msgStop(args.text(0), args.text(1)); return {};
    case 1: host.msgInfo(args.text(0), args.text(1)); return {};
    case 2: return text(host.msgQuestion(args.text(0), args.text(1)));
    case 3: host.message(args.text(0)); return {};
    case 4: host.beep(); return {};
    case 5: case 6: {
        Array<std::string> titles;
        if (method == 5)
            host.enumFormNames(titles);
        else
            host.enumReportNames(titles);
        return stringArray(m_engine.js(), titles);
    }
    case 7: return text(host.getTitle());
    case 8: return QJSValue(host.isSpeedBarShowing());
    case 9: host.showSpeedBar(); return {};
    case 10: host.addPassword(args.text(0)); return {};
    case 11: host.removeAllPasswords(); return {};
    case 12: host.exit(); return {};
    case 13: host.debug(); return {};
    case 14: return QJSValue(int(host.errorCode()));
    case 15: return text(host.errorMessage());
    case 16: return QJSValue(int(constantNameToValue(args.text(0))));
    case 17: {
        // work() runs inside one write transaction: it commits unless work answers
        // false, throws, or a post in it was refused. What work threw is thrown on.
        QJSValue work = args.value(0);
        if (!work.isCallable())
            args.wrong(0, "is not a function");
        QJSValue thrown;
        const bool committed = transaction(host, [&] {
            // Called directly and not through ScriptEngine::run, so work belongs to the script
            // call that is running already and gets no outcome of its own.
            const QJSValue result = work.call();
            if (result.isError()) {
                thrown = result;
                return false;
            }
            // Only the boolean false asks for a rollback. A function that returns nothing, 0 or ""
            // lets the transaction commit.
            return !(result.isBool() && !result.toBool());
        });
        // Thrown on only after transaction has returned, so the transaction is over by the time
        // the script sees the error.
        if (thrown.isError()) {
            m_engine.js().throwError(thrown);
            return {};
        }
        return QJSValue(committed);
    }
    }
    return {};
}

// TCursor

JsCursor::JsCursor(ScriptEngine& engine)
    : ScriptObject(engine)
    , m_cursor(std::make_unique<TCursor>(engine.host().q))
{
}

JsCursor::~JsCursor() = default;

// Closes the cursor but keeps the TCursor object, so m_cursor stays valid for as long as the
// JavaScript side can still reach this object.
void JsCursor::release() { m_cursor->close(); }

const std::vector<ScriptMethod>& JsCursor::table()
{
    static const std::vector<ScriptMethod> methods {
        { "open", "tableName", 1, 1 },
        { "attach", "otherCursor", 1, 1 },
        { "switchIndex", "indexName", 1, 1 },
        { "isAssigned", "", 0, 0 },
        { "close", "", 0, 0 },
        { "tableName", "", 0, 0 },
        { "home", "", 0, 0 },
        { "nextRecord", "", 0, 0 },
        { "eot", "", 0, 0 },
        { "value", "fieldName", 1, 1 },
        { "locate", "fieldName, value", 2, 2 },
        { "locateNext", "fieldName, value", 2, 2 },
        { "copyToArray", "", 0, 0 },
        { "insertRecord", "", 0, 0 },
        { "setValue", "fieldName, value", 2, 2 },
        { "postRecord", "", 0, 0 },
        { "deleteRecord", "", 0, 0 },
        { "cancelEdit", "", 0, 0 },
        { "isEdited", "", 0, 0 },
    };
    return methods;
}

QJSValue JsCursor::run(int method, const ScriptArguments& args)
{
    TCursor& c = *m_cursor;
    switch (method) {
    case 0: return QJSValue(c.open(args.text(0)));
    case 1: return QJSValue(c.attach(args.object<JsCursor>(0, "TCursor").cursor()));
    case 2: return QJSValue(c.switchIndex(args.text(0)));
    case 3: return QJSValue(c.isAssigned());
    case 4: return QJSValue(c.close());
    case 5: return text(c.tableName());
    case 6: return QJSValue(c.home());
    case 7: return QJSValue(c.nextRecord());
    case 8: return QJSValue(c.eot());
    case 9: return text(c.value(args.text(0)));
    case 10: case 11: {
        const bool next = method == 11;
        const std::string field = args.text(0);
        // The type of the script's value picks the overload: 5 searches with a double, "5" with a
        // text. The test has to come first, because args.text would accept the number too and turn
        // it into digits.
        if (args.value(1).isNumber()) {
            const double v = args.number(1);
            return QJSValue(next ? c.locateNext(field, v) : c.locate(field, v));
        }
        const std::string v = args.text(1);
        return QJSValue(next ? c.locateNext(field, v) : c.locate(field, v));
    }
    case 12: {
        DynArray<std::string> dict(KeyCompare::IgnoreCase);
        if (!c.copyToArray(dict))
            return QJSValue(false);
        // The script gets a plain object that is a copy: its properties are all texts, whatever
        // the field's type, and a change to them does not reach the record. On failure the answer
        // is false, so a script can test the result before reading fields.
        QJSValue record = m_engine.js().newObject();
        for (const auto& [field, value] : dict)
            record.setProperty(QString::fromStdString(field), text(value));
        return record;
    }
    case 13: return QJSValue(c.insertRecord());
    case 14: {
        // Read once and handed to text(1, v), which spares a second property lookup. A number is
        // set as its text, 12 as "12", while true or false is refused.
        const QJSValue v = args.value(1);
        // null and undefined leave the field blank, as "" does.
        return QJSValue(c.setValue(args.text(0), v.isNull() || v.isUndefined() ? std::string() : args.text(1, v)));
    }
    case 15: return QJSValue(c.postRecord());
    case 16: return QJSValue(c.deleteRecord());
    case 17: return QJSValue(c.cancelEdit());
    case 18: return QJSValue(c.isEdited());
    }
    return {};
}

// Library: calls of compiled methods, by the signatures the host's libraries declare.

namespace {

// Tells for a parameter type of a compiled method how the script's value is read and in what form
// it is held until the call. The general template has no body, so a signature with a type not
// listed below fails to compile.
template<typename A>
struct Argument;
template<>
struct Argument<std::int16_t> {
    using Stored = std::int16_t;
    static Stored get(const ScriptArguments& a, int i) { return a.smallInt(i); }
};
template<>
struct Argument<double> {
    using Stored = double;
    static Stored get(const ScriptArguments& a, int i) { return a.number(i); }
};
template<>
struct Argument<bool> {
    using Stored = bool;
    static Stored get(const ScriptArguments& a, int i) { return a.logical(i); }
};
// Held as a string of its own: the parameter is only a reference and needs a text that lives until
// the method has returned.
template<>
struct Argument<const std::string&> {
    using Stored = std::string;
    static Stored get(const ScriptArguments& a, int i) { return a.text(i); }
};
template<>
struct Argument<std::string> : Argument<const std::string&> { };
// The wrapper lets the tuple carry a reference, so the method works on the script's own cursor and
// moves that one, not a copy.
template<>
struct Argument<TCursor&> {
    using Stored = std::reference_wrapper<TCursor>;
    static Stored get(const ScriptArguments& a, int i) { return a.object<JsCursor>(i, "TCursor").cursor(); }
};

// One overload for each return type in callCompiled's list. A method that returns void needs none,
// as callWith answers undefined for it.
QJSValue result(bool v) { return QJSValue(v); }
QJSValue result(double v) { return QJSValue(v); }
QJSValue result(const std::string& v) { return text(v); }

template<typename R, typename... A, std::size_t... I>
QJSValue callWith(const std::function<R(A...)>& function, const ScriptArguments& args, int first,
                  std::index_sequence<I...>)
{
    // Braces make C++ read the arguments from left to right, so the first wrong one is the one
    // reported, and all are read before the method starts. first skips the leading script
    // arguments: with first = 1 the method's first parameter comes from script argument 1, after
    // the method name.
    std::tuple<typename Argument<A>::Stored...> stored { Argument<A>::get(args, first + int(I))... };
    if constexpr (std::is_void_v<R>) {
        std::apply(function, stored);
        return {};
    } else {
        return result(std::apply(function, stored));
    }
}

// Calls method if it has signature R(A...): answers false when it has another.
template<typename R, typename... A>
bool callAs(const std::any& method, const ScriptArguments& args, int first, QJSValue& out)
{
    // Given a pointer, any_cast answers null instead of throwing when the type differs, which lets
    // callCompiled try one signature after another. The match is exact: a method stored with an
    // int parameter is not found as one with std::int16_t.
    const auto* function = std::any_cast<std::function<R(A...)>>(&method);
    if (!function)
        return false;
    // The signature has matched by now, so a wrong count is the script's error and no reason to
    // try the next one. The message begins with "takes" because callMethod puts the method and
    // library names before it.
    if (args.count() - first != int(sizeof...(A)))
        throw ArgumentError { "takes " + QString::number(sizeof...(A)) + " argument"
                              + (sizeof...(A) == 1 ? "" : "s") + ", " + QString::number(args.count() - first)
                              + " given" };
    out = callWith(*function, args, first, std::index_sequence_for<A...> {});
    return true;
}

// The any holds one type, so at most one of these matches, and || stops there. A further signature
// needs its line in this list, and also an Argument or a result overload if it brings a new type.
QJSValue callCompiled(const std::any& method, const ScriptArguments& args, int first)
{
    QJSValue out;
    if (callAs<void>(method, args, first, out) || callAs<bool>(method, args, first, out)
        || callAs<std::string>(method, args, first, out) || callAs<double>(method, args, first, out)
        || callAs<void, std::int16_t>(method, args, first, out) || callAs<void, const std::string&>(method, args, first, out)
        || callAs<bool, const std::string&>(method, args, first, out)
        || callAs<std::string, const std::string&>(method, args, first, out)
        || callAs<bool, TCursor&>(method, args, first, out)
        || callAs<bool, TCursor&, const std::string&>(method, args, first, out)
        || callAs<std::string, const std::string&, bool>(method, args, first, out)
        || callAs<double, double>(method, args, first, out))
        return out;
    throw ArgumentError { "has a signature that scripts cannot call" };
}

} // namespace

const std::vector<ScriptMethod>& JsLibrary::table()
{
    static const std::vector<ScriptMethod> methods {
        { "open", "libraryName", 1, 1 },
        { "isAssigned", "", 0, 0 },
        { "close", "", 0, 0 },
        { "execMethod", "methodName", 1, 1 },
        { "call", "methodName, arguments...", 1, -1 },
    };
    return methods;
}

QJSValue JsLibrary::run(int method, const ScriptArguments& args)
{
    switch (method) {
    case 0: {
        const std::string name = args.text(0);
        // The old value is put back rather than false, so that an open made while another is under
        // way leaves the outer one quiet.
        const bool quiet = std::exchange(m_engine.quietLoads, true);
        std::shared_ptr<LibraryCode> instance = m_engine.host().libraryInstance(name);
        m_engine.quietLoads = quiet;
        if (!instance)
            return QJSValue(false);
        // Replaced only after a successful open: a failed one answers false and leaves the handle
        // on the library it had, under its old name.
        m_instance = std::move(instance);
        m_name = name;
        return QJSValue(true);
    }
    case 1: return QJSValue(m_instance != nullptr);
    case 2: m_instance.reset(); return QJSValue(true);
    // The two differ only in the table's limits: execMethod takes the name alone, call any number
    // of arguments after it. The 1 is the position where the method's own arguments begin.
    case 3: case 4: return callMethod(args.text(0), args, 1);
    }
    return {};
}

QJSValue JsLibrary::callMethod(const std::string& name, const ScriptArguments& args, int first)
{
    Host& host = m_engine.host().q;
    // A copy: the instance outlives the call even if the method closes this handle.
    std::shared_ptr<LibraryCode> instance = m_instance;
    // The lines below use instance without another test, so they depend on fail leaving this
    // method by an exception.
    if (!instance)
        host.fail(ErrorCode::LibraryNotOpen, "The library handle is not open.");
    // A script library takes the values as they are, in any number and of any type, and may answer
    // any JavaScript value. Compiled methods go the stricter way below, through their signatures.
    if (auto* script = dynamic_cast<ScriptLibrary*>(instance.get())) {
        const QJSValue function = script->instance().function(name);
        if (!function.isCallable())
            host.fail(ErrorCode::MethodNotFound, "Library \"" + m_name + "\" has no method \"" + name + "\".");
        QJSValueList list;
        for (int i = first; i < args.count(); ++i)
            list << args.value(i);
        // A script calling a script: what the method throws goes on to the caller.
        ScriptEngine::Outcome outcome = m_engine.run(function, list);
        // A call that was stopped has no script error to pass on, so nothing is thrown for it here
        // and the answer is undefined.
        if (!outcome.ok && !outcome.stopped)
            m_engine.js().throwError(outcome.value);
        return outcome.ok ? outcome.value : QJSValue();
    }
    const std::any* compiled = instance->method(name);
    if (!compiled)
        host.fail(ErrorCode::MethodNotFound, "Library \"" + m_name + "\" has no method \"" + name + "\".");
    try {
        return callCompiled(*compiled, args, first);
    } catch (const ArgumentError& error) {
        // Puts the names before the message, giving for example: Method "total" of library "Stock"
        // takes 1 argument, 2 given.
        throw ArgumentError { "Method \"" + QString::fromStdString(name) + "\" of library \""
                              + QString::fromStdString(m_name) + "\" " + error.message };
    }
}

// Form

const std::vector<ScriptMethod>& JsForm::table()
{
    static const std::vector<ScriptMethod> methods {
        { "open", "formName", 1, 1 },
        { "attach", "[title]", 0, 1 },
        { "isAssigned", "", 0, 0 },
        { "setTitle", "title", 1, 1 },
        { "getTitle", "", 0, 0 },
        { "bringToTop", "", 0, 0 },
        { "close", "", 0, 0 },
        { "objectValue", "objectName", 1, 1 },
        { "setObjectValue", "objectName, value", 2, 2 },
    };
    return methods;
}

QJSValue JsForm::run(int method, const ScriptArguments& args)
{
    HostPrivate& d = m_engine.host();
    // The handle keeps a window id, not a pointer, and looks it up at each use, as the window may
    // have closed since the last call. A window that is not a form fails in the same way.
    const auto form = [&]() -> FormWindow& {
        const WindowEntry* w = d.window(m_window);
        if (!w || !w->form)
            d.q.fail(ErrorCode::WindowNotFound, "The form is not open.");
        return *w->form;
    };
    switch (method) {
    case 0: {
        const std::uint64_t id = d.openForm(args.text(0));
        // An id of 0 means that the form did not open; the handle then stays on the window it had.
        if (id)
            m_window = id;
        return QJSValue(id != 0);
    }
    case 1: {
        // Without an argument the current form is taken, with one the form of that title. Here too
        // 0 means none, and m_window changes only when a window was found.
        const std::uint64_t id = args.count() ? d.findWindow(WindowEntry::Kind::Form, args.text(0)) : d.currentForm();
        if (!id)
            return QJSValue(d.failed(ErrorCode::WindowNotFound,
                                     args.count() ? "No form titled \"" + args.text(0) + "\" is open." : "No form is open."));
        m_window = id;
        return QJSValue(true);
    }
    // Asks whether the window still exists, so the answer turns false once the form has closed,
    // even if the script never called close.
    case 2: return QJSValue(m_window && d.window(m_window));
    case 3: return QJSValue(d.setTitle(m_window, args.text(0)));
    case 4: return text(d.title(m_window));
    case 5: return QJSValue(d.bringToTop(m_window));
    case 6: return QJSValue(d.closeWindow(m_window));
    case 7: return text(form().objectValue(args.text(0)));
    case 8: form().setObjectValue(args.text(0), args.text(1)); return {};
    }
    return {};
}

// Report

JsReport::JsReport(ScriptEngine& engine)
    : ScriptObject(engine)
    , m_report(engine.host().q)
{
}

const std::vector<ScriptMethod>& JsReport::table()
{
    static const std::vector<ScriptMethod> methods {
        { "open", "reportName", 1, 1 },
        { "attach", "title", 1, 1 },
        { "isAssigned", "", 0, 0 },
        { "getTitle", "", 0, 0 },
        { "close", "", 0, 0 },
    };
    return methods;
}

QJSValue JsReport::run(int method, const ScriptArguments& args)
{
    // Unlike JsForm, which looks its window up by id, this hands each call to the Report object it
    // holds.
    switch (method) {
    case 0: return QJSValue(m_report.open(args.text(0)));
    case 1: return QJSValue(m_report.attach(args.text(0)));
    case 2: return QJSValue(m_report.isAssigned());
    case 3: return text(m_report.getTitle());
    case 4: return QJSValue(m_report.close());
    }
    return {};
}

// PopUpMenu and Menu

const std::vector<ScriptMethod>& JsPopUpMenu::table()
{
    static const std::vector<ScriptMethod> methods {
        { "addText", "text, attributes, id", 3, 3 },
        { "addPopUp", "text, popup", 2, 2 },
        { "addSeparator", "", 0, 0 },
        { "addBar", "", 0, 0 },
        { "addBreak", "", 0, 0 },
    };
    return methods;
}

QJSValue JsPopUpMenu::run(int method, const ScriptArguments& args)
{
    switch (method) {
    // All three arguments are converted before addText is entered, so a wrong one leaves the menu
    // without a half-made entry.
    case 0: m_popup.addText(args.text(0), args.smallInt(1), args.smallInt(2)); break;
    case 1: m_popup.addPopUp(args.text(0), args.object<JsPopUpMenu>(1, "PopUpMenu").popup()); break;
    case 2: m_popup.addSeparator(); break;
    case 3: m_popup.addBar(); break;
    case 4: m_popup.addBreak(); break;
    }
    return {};
}

JsMenu::JsMenu(ScriptEngine& engine)
    : ScriptObject(engine)
    , m_menu(engine.host().q)
{
}

const std::vector<ScriptMethod>& JsMenu::table()
{
    static const std::vector<ScriptMethod> methods {
        { "addText", "text, attributes, id", 3, 3 },
        { "addPopUp", "text, popup", 2, 2 },
        { "show", "", 0, 0 },
    };
    return methods;
}

QJSValue JsMenu::run(int method, const ScriptArguments& args)
{
    switch (method) {
    case 0: m_menu.addText(args.text(0), args.smallInt(1), args.smallInt(2)); break;
    // object accepts only a PopUpMenu here: another Menu is refused with "is not a PopUpMenu", so
    // submenus are always built as pop-ups.
    case 1: m_menu.addPopUp(args.text(0), args.object<JsPopUpMenu>(1, "PopUpMenu").popup()); break;
    case 2: m_menu.show(); break;
    }
    return {};
}

// Event

JsEvent::JsEvent(ScriptEngine& engine, Event& event)
    : ScriptObject(engine)
    , m_event(&event)
{
}

const std::vector<ScriptMethod>& JsEvent::table()
{
    static const std::vector<ScriptMethod> methods {
        { "id", "", 0, 0 },
        { "isPreFilter", "", 0, 0 },
        { "char", "", 0, 0 },
        { "setChar", "character", 1, 1 },
        { "doDefault", "", 0, 0 },
        { "disableDefault", "", 0, 0 },
        { "setErrorCode", "code", 1, 1 },
        { "errorCode", "", 0, 0 },
    };
    return methods;
}

QJSValue JsEvent::run(int method, const ScriptArguments& args)
{
    // The event belongs to the host's dispatch and is only borrowed. ScriptFormCode::handle cuts
    // the link when the handler ends, so an object kept for later lands here. call has checked the
    // position already, so the table lookup stays in range.
    if (!m_event)
        throw ArgumentError { QString("Event.") + table()[std::size_t(method)].name
                              + ": the event is over; use it only while its handler runs" };
    // One script class stands for all kinds of events. The casts answer null for the kinds that do
    // not apply, and id, char and setChar test for that; the other methods work on any event.
    auto* menu = dynamic_cast<MenuEvent*>(m_event);
    auto* key = dynamic_cast<KeyEvent*>(m_event);
    switch (method) {
    case 0:
        if (!menu)
            throw ArgumentError { "Event.id(): only a menu event has an id" };
        return QJSValue(int(menu->id()));
    case 1: return QJSValue(m_event->isPreFilter());
    case 2: case 3:
        if (!key)
            throw ArgumentError { "Event.char(): only a key event has a character" };
        if (method == 2)
            return text(key->character());
        key->setChar(args.text(0));
        return {};
    case 4: m_event->doDefault(); return {};
    case 5: m_event->disableDefault(); return {};
    case 6: m_event->setErrorCode(args.smallInt(0)); return {};
    case 7: return QJSValue(m_event->errorCode());
    }
    return {};
}

// The names of the host's methods, for the classes scripts see (prelude.mjs): the
// host's own on the first line, then a line a class: its name, its kind (-1: made by
// the host alone) and its methods, in the order of their tables.
QString scriptTables()
{
    QString text;
    const std::vector<ScriptMethod>& host = JsHost::table();
    for (std::size_t i = 0; i < host.size(); ++i)
        text += (i ? " " : "") + QString(host[i].name);
    struct Class {
        const char* name;
        JsHost::Kind kind;
        const std::vector<ScriptMethod>& methods;
    };
    const Class classes[] {
        { "TCursor", JsHost::Kind::TCursor, JsCursor::table() },
        { "Library", JsHost::Kind::Library, JsLibrary::table() },
        { "Form", JsHost::Kind::Form, JsForm::table() },
        { "Report", JsHost::Kind::Report, JsReport::table() },
        { "Menu", JsHost::Kind::Menu, JsMenu::table() },
        { "PopUpMenu", JsHost::Kind::PopUpMenu, JsPopUpMenu::table() },
        { "Event", JsHost::Kind(-1), JsEvent::table() },
    };
    for (const Class& c : classes) {
        // The line for Report reads "Report", its kind number, then "open attach isAssigned
        // getTitle close". The names must keep the table's order, because their place in the line
        // is the only sign of the number that run expects.
        text += "\n" + QString(c.name) + " " + QString::number(int(c.kind));
        for (const ScriptMethod& method : c.methods)
            text += " " + QString(method.name);
    }
    return text;
}

} // namespace host
