/*
 * Connects a script's functions to the events of one window. The constructor makes the script
 * instance and registers functions whose names end in a known suffix, while the overrides pass
 * fixed handler names. Both ways meet in handle, which finds the function, binds `self` to the
 * window on top of the event stack, wraps the event and runs the function through the engine. A
 * handler the script lacks counts as success.
 */
#include "ScriptFormCode.h"

#include "ScriptObjects.h"
#include "HostPrivate.h"
#include "host/Host.h"
#include "host/Text.h"

namespace host {

ScriptFormCode::ScriptFormCode(Host& host, ScriptEngine& engine, const QString& path)
    : FormCode(host)
    , m_engine(engine)
{
    // Made without a parent, so the JavaScript engine owns the object once newQObject has it;
    // m_self is a QPointer because it then turns null if the engine deletes the form.
    auto* self = new JsForm(engine);
    m_self = self;
    m_selfValue = engine.js().globalObject().property("__wrap").call(
        { QJSValue("Form"), engine.js().newQObject(self) });
    m_instance = engine.instantiate(path, m_selfValue);
    for (const std::string& name : m_instance->functionNames()) {
        // The last underscore splits the name: main_menu_open gives the object main_menu and the
        // kind open. A name such as _open has no object and is passed over.
        const std::size_t bar = name.rfind('_');
        if (bar == std::string::npos || bar == 0)
            continue;
        const std::string object = name.substr(0, bar);
        const std::string kind = name.substr(bar + 1);
        if (equalsIgnoreCase(kind, "open"))
            onOpen(object, [this, name](Event& event) { handle(name, event); });
        else if (equalsIgnoreCase(kind, "pushButton"))
            onPushButton(object, [this, name](Event& event) { handle(name, event); });
        else if (equalsIgnoreCase(kind, "keyChar"))
            onKeyChar(object, [this, name](KeyEvent& event) { handle(name, event); });
    }
}

ScriptFormCode::~ScriptFormCode() = default;

void ScriptFormCode::open(Event& event) { handle("open", event); }
void ScriptFormCode::close(Event& event) { handle("close", event); }
void ScriptFormCode::menuAction(MenuEvent& event) { handle("menuAction", event); }

void ScriptFormCode::save(Event& event)
{
    std::string failure;
    if (!handle("save", event, &failure))
        throw Failure(ErrorCode::ScriptFailed, failure);
}

bool ScriptFormCode::handle(const std::string& handler, Event& event, std::string* failure)
{
    const QJSValue function = m_instance->function(handler);
    if (!function.isCallable())
        return true;
    // The host's dispatch runs this window's handlers with the window on top of its
    // event stack: that is the window `self` stands for.
    if (m_self && !host().d().eventStack.empty())
        m_self->bind(host().d().eventStack.back());
    auto* jsEvent = new JsEvent(m_engine, event);
    const QJSValue wrapped = m_engine.js().globalObject().property("__wrap").call(
        { QJSValue("Event"), m_engine.js().newQObject(jsEvent) });
    const ScriptEngine::Outcome outcome = m_engine.run(function, { wrapped });
    // A script may keep the event object in a variable. From here on its calls throw instead of
    // reaching an Event that is gone.
    jsEvent->invalidate();
    if (outcome.ok)
        return true;
    if (failure)
        *failure = m_engine.describe(m_instance->file(), outcome);
    else
        m_engine.report(m_engine.describe(m_instance->file(), outcome), outcome);
    return false;
}

} // namespace host
