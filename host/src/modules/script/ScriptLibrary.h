#pragma once

#include "ScriptEngine.h"
#include "host/Library.h"

#include <any>
#include <map>
#include <memory>

namespace host {

// A library whose code is a script: its top-level functions are its methods and its
// top-level variables live as long as this one shared instance. Compiled code calls
// the functions as parameterless methods (execMethod); scripts call them with any
// arguments through their Library objects.
class ScriptLibrary : public LibraryCode {
public:
    ScriptLibrary(Host& host, ScriptEngine& engine, std::unique_ptr<ScriptInstance> instance);
    const std::any* method(const std::string& name) const override;
    const ScriptInstance& instance() const { return *m_instance; }

private:
    void runFromHost(const std::string& name);

    ScriptEngine& m_engine;
    std::unique_ptr<ScriptInstance> m_instance;
    mutable std::map<std::string, std::any> m_methods; // made on first lookup, by upper-cased name
};

} // namespace host
