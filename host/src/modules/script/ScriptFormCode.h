#pragma once

#include "ScriptEngine.h"
#include "host/FormCode.h"

#include <QPointer>

#include <memory>

namespace host {

class JsForm;

// Form code whose handlers are a script's top-level functions: open(event),
// close(event), menuAction(event), and for an object NAME: NAME_open(event),
// NAME_pushButton(event), NAME_keyChar(event). Each window has an instance of its
// own, with `self` its window. What a handler throws ends that handler with one
// "Error" box; the form stays open and usable.
class ScriptFormCode : public FormCode {
public:
    // Throws a Failure (ScriptLoadFailed) when the script's top level fails.
    ScriptFormCode(Host& host, ScriptEngine& engine, const QString& path);
    ~ScriptFormCode() override;

    void open(Event& event) override;
    void close(Event& event) override;
    void menuAction(MenuEvent& event) override;

private:
    void handle(const std::string& handler, Event& event);

    ScriptEngine& m_engine;
    QPointer<JsForm> m_self;
    QJSValue m_selfValue;
    std::unique_ptr<ScriptInstance> m_instance;
};

} // namespace host
