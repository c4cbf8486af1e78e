// The script engine as the core sees it (Scripts.h): the entry point of the module
// libmenudesk-script.so.

#include "ScriptEngine.h"

#include "Modules.h"
#include "Scripts.h"

namespace host {

namespace {

// Holds the engine by value and hands each call on to it, so the engine lives exactly as long as
// this object.
class EngineScripts final : public Scripts {
public:
    explicit EngineScripts(HostPrivate& host)
        : m_engine(host)
    {
    }

    std::shared_ptr<LibraryCode> makeLibrary(const QString& path) override { return m_engine.makeLibrary(path); }
    FormCodeFactory formCode(const QString& path) override { return m_engine.formCode(path); }
    bool quietLoads() const override { return m_engine.quietLoads; }
    std::unique_ptr<Paused> pause() override { return std::make_unique<Pause>(m_engine); }

private:
    // The pause is the lifetime of this object: the member's constructor stops the clock and its
    // destructor starts it again.
    class Pause final : public Paused {
    public:
        explicit Pause(ScriptEngine& engine)
            : m_pause(&engine)
        {
        }

    private:
        ScriptEngine::Pause m_pause;
    };

    ScriptEngine m_engine;
};

} // namespace

} // namespace host

MENUDESK_MODULE_ENTRY const char* menudesk_module_version() { return MENUDESK_VERSION; }

// The caller owns the object returned. Its code lies in this module, which must stay loaded until
// the object is deleted.
MENUDESK_MODULE_ENTRY host::Scripts* menudesk_script_engine(host::HostPrivate& host)
{
    return new host::EngineScripts(host);
}
