#pragma once

// The host objects that scripts reach: the host's own calls (message boxes, the
// status line, window names, constants...), TCursor, Library, Form, Report, Menu,
// PopUpMenu and the event objects. Each is a QObject behind a JavaScript class of the
// same name; a script method call arrives as call(method index, arguments), checked
// against the class's table of methods. Host failures become JavaScript Errors
// carrying the host's error code.

#include "host/Events.h"
#include "host/Form.h"
#include "host/Menu.h"
#include "host/TCursor.h"

#include <QJSValue>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

class LibraryCode;
class ScriptEngine;

// One method of a host class as scripts call it.
struct ScriptMethod {
    const char* name;
    const char* parameters; // for messages: "caption, text"
    int minArguments;
    int maxArguments;       // -1: any number
};

// The arguments of one call, read with the conversions the host's types need.
// A wrong argument raises an ArgumentError, which reaches the script as a TypeError.
class ScriptArguments {
public:
    // count: the arguments' length, as the caller read it.
    ScriptArguments(const QJSValue& arguments, int count, const char* className, const ScriptMethod& method);
    // "Class.method(parameters)", for messages.
    QString usage() const;
    int count() const { return m_count; }
    QJSValue value(int i) const;
    std::string text(int i) const;
    // The same for argument i's value v, already read.
    std::string text(int i, const QJSValue& v) const;
    double number(int i) const;
    std::int16_t smallInt(int i) const;
    bool logical(int i) const;
    template<typename T>
    T& object(int i, const char* className) const;
    [[noreturn]] void wrong(int i, const QString& what) const;

private:
    QObject* qobject(int i) const;
    QJSValue m_arguments;
    const char* m_className;
    const ScriptMethod& m_method;
    int m_count;
};

struct ArgumentError {
    QString message;
};

class ScriptObject : public QObject {
    Q_OBJECT
public:
    explicit ScriptObject(ScriptEngine& engine);
    ~ScriptObject() override;
    // The host calls a script made on this object.
    Q_INVOKABLE QJSValue call(int method, int count, const QJSValue& arguments);
    // Lets go of what the object holds in the host; the engine calls it before the
    // JavaScript heap is torn down.
    virtual void release() { }
    virtual const char* className() const = 0;
    virtual const std::vector<ScriptMethod>& methods() const = 0;

protected:
    virtual QJSValue run(int method, const ScriptArguments& args) = 0;
    ScriptEngine& m_engine;
};

// The global functions: msgStop, message, enumFormNames, exit, constantNameToValue...
// and make(), which makes the objects behind `new TCursor()` and the rest.
class JsHost : public ScriptObject {
    Q_OBJECT
public:
    using ScriptObject::ScriptObject;
    enum class Kind { TCursor, Library, Form, Report, Menu, PopUpMenu };
    Q_INVOKABLE QObject* make(int kind);
    const char* className() const override { return "host"; }
    const std::vector<ScriptMethod>& methods() const override;
    static const std::vector<ScriptMethod>& table();

protected:
    QJSValue run(int method, const ScriptArguments& args) override;
};

class JsCursor : public ScriptObject {
    Q_OBJECT
public:
    explicit JsCursor(ScriptEngine& engine);
    ~JsCursor() override;
    TCursor& cursor() { return *m_cursor; }
    void release() override;
    const char* className() const override { return "TCursor"; }
    const std::vector<ScriptMethod>& methods() const override { return table(); }
    static const std::vector<ScriptMethod>& table();

protected:
    QJSValue run(int method, const ScriptArguments& args) override;

private:
    std::unique_ptr<TCursor> m_cursor;
};

class JsLibrary : public ScriptObject {
    Q_OBJECT
public:
    using ScriptObject::ScriptObject;
    void release() override { m_instance.reset(); }
    const char* className() const override { return "Library"; }
    const std::vector<ScriptMethod>& methods() const override { return table(); }
    static const std::vector<ScriptMethod>& table();

protected:
    QJSValue run(int method, const ScriptArguments& args) override;

private:
    QJSValue callMethod(const std::string& name, const ScriptArguments& args, int first);
    std::string m_name;
    std::shared_ptr<LibraryCode> m_instance;
};

class JsForm : public ScriptObject {
    Q_OBJECT
public:
    using ScriptObject::ScriptObject;
    // The form code's own window (`self`).
    void bind(std::uint64_t window) { m_window = window; }
    const char* className() const override { return "Form"; }
    const std::vector<ScriptMethod>& methods() const override { return table(); }
    static const std::vector<ScriptMethod>& table();

protected:
    QJSValue run(int method, const ScriptArguments& args) override;

private:
    std::uint64_t m_window = 0;
};

class JsReport : public ScriptObject {
    Q_OBJECT
public:
    explicit JsReport(ScriptEngine& engine);
    const char* className() const override { return "Report"; }
    const std::vector<ScriptMethod>& methods() const override { return table(); }
    static const std::vector<ScriptMethod>& table();

protected:
    QJSValue run(int method, const ScriptArguments& args) override;

private:
    Report m_report;
};

class JsPopUpMenu : public ScriptObject {
    Q_OBJECT
public:
    using ScriptObject::ScriptObject;
    const PopUpMenu& popup() const { return m_popup; }
    const char* className() const override { return "PopUpMenu"; }
    const std::vector<ScriptMethod>& methods() const override { return table(); }
    static const std::vector<ScriptMethod>& table();

protected:
    QJSValue run(int method, const ScriptArguments& args) override;

private:
    PopUpMenu m_popup;
};

class JsMenu : public ScriptObject {
    Q_OBJECT
public:
    explicit JsMenu(ScriptEngine& engine);
    const char* className() const override { return "Menu"; }
    const std::vector<ScriptMethod>& methods() const override { return table(); }
    static const std::vector<ScriptMethod>& table();

protected:
    QJSValue run(int method, const ScriptArguments& args) override;

private:
    Menu m_menu;
};

// The event a handler is given. It reaches the host's event only while the handler
// runs; kept beyond that, it answers as an event that is over.
class JsEvent : public ScriptObject {
    Q_OBJECT
public:
    JsEvent(ScriptEngine& engine, Event& event);
    void invalidate() { m_event = nullptr; }
    const char* className() const override { return "Event"; }
    const std::vector<ScriptMethod>& methods() const override { return table(); }
    static const std::vector<ScriptMethod>& table();

protected:
    QJSValue run(int method, const ScriptArguments& args) override;

private:
    Event* m_event;
};

// The names of these objects' methods, for the JavaScript classes over them
// (prelude.mjs, run once on a new engine).
QString scriptTables();

} // namespace host
