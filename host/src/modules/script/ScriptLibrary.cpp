#include "ScriptLibrary.h"

#include "host/Host.h"
#include "host/Text.h"

#include <functional>

namespace host {

ScriptLibrary::ScriptLibrary(Host& host, ScriptEngine& engine, std::unique_ptr<ScriptInstance> instance)
    : LibraryCode(host)
    , m_engine(engine)
    , m_instance(std::move(instance))
{
}

const std::any* ScriptLibrary::method(const std::string& name) const
{
    const std::string key = upper(name);
    if (auto it = m_methods.find(key); it != m_methods.end())
        return &it->second;
    if (!m_instance->function(name).isCallable())
        return nullptr;
    auto* self = const_cast<ScriptLibrary*>(this);
    return &m_methods.emplace(key, std::function<void()>([self, name] { self->runFromHost(name); })).first->second;
}

void ScriptLibrary::runFromHost(const std::string& name)
{
    const ScriptEngine::Outcome outcome = m_engine.run(m_instance->function(name), {});
    if (outcome.ok)
        return;
    // The failure carries what went wrong in the script to the caller, whose
    // handler gives the one box (the menu handler's "Unable to run ...", or the
    // host's for a handler that does not catch it).
    host().fail(ErrorCode::ScriptFailed, m_engine.describe(m_instance->file(), outcome));
}

} // namespace host
