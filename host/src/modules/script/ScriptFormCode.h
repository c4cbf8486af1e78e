#pragma once

#include "ScriptEngine.h"
#include "host/FormCode.h"

#include <QPointer>

#include <memory>

namespace host {

class JsForm;

// Form code whose handlers are a script's top-level functions: open(event),
// close(event), menuAction(event), save(event) (a bound form's), and for an object NAME: NAME_open(event),
// NAME_pushButton(event), NAME_keyChar(event). Each window has an instance of its
// own, with `self` its window. What a handler throws ends that handler with one
// "Error" box; the form stays open and usable. What save throws refuses the save
// instead: the form's own box says why.
class ScriptFormCode : public FormCode {
public:
    // Throws a Failure (ScriptLoadFailed) when the script's top level fails.
    ScriptFormCode(Host& host, ScriptEngine& engine, const QString& path);
    ~ScriptFormCode() override;

    void open(Event& event) override;
    void close(Event& event) override;
    void menuAction(MenuEvent& event) override;
    void save(Event& event) override;

private:
    // False when the handler threw or was stopped; then what the form says is in
    // failure, or the box was shown already when failure is null.
    bool handle(const std::string& handler, Event& event, std::string* failure = nullptr);

    ScriptEngine& m_engine;
    QPointer<JsForm> m_self;
    QJSValue m_selfValue;
    std::unique_ptr<ScriptInstance> m_instance;
};

} // namespace host
