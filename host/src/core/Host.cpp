/*
 * Public Host calls work on the state held in HostPrivate. Failures end in one record of the last
 * code and message: failed() writes it and answers false, while fail() writes it and then throws.
 * The script engine starts on demand, and table passwords are wiped before their strings are
 * freed.
 */
#include "host/Host.h"

#include "HostPrivate.h"
#include "Modules.h"
#include "Scripts.h"
#include "Wipe.h"
#include "host/Constants.h"
#include "host/Text.h"

#include <QApplication>

namespace host {

// Nothing here resets the record after a success, so it is meaningful only once a call has
// reported failure.
bool HostPrivate::failed(ErrorCode code, const std::string& message)
{
    lastCode = code;
    lastMessage = message;
    return false;
}

Scripts& HostPrivate::scripts()
{
    if (!m_scripts) {
        using Start = Scripts* (*)(HostPrivate&);
        // If moduleEntry throws, m_scripts stays null and the next call tries again. The cast is
        // unchecked, so the module's function must have exactly this signature; m_scripts owns the
        // engine it returns.
        const auto start = reinterpret_cast<Start>(moduleEntry(Module::Scripts, "menudesk_script_engine"));
        m_scripts.reset(start(*this));
    }
    return *m_scripts;
}

void HostPrivate::wipePasswords()
{
    for (const std::unique_ptr<std::string>& password : passwords)
        wipe(*password);
    passwords.clear();
    passwords.shrink_to_fit();
}

Host::Host(HostOptions options)
    : m_d(std::make_unique<HostPrivate>(*this, std::move(options)))
{
}

Host::~Host() = default;

// Names that differ only in case share one entry, and registering again replaces the earlier
// factory.
void Host::registerLibrary(const std::string& name, LibraryFactory factory)
{
    m_d->libraryFactories[upper(name)] = std::move(factory);
}

void Host::registerFormCode(const std::string& name, FormCodeFactory factory)
{
    m_d->formCodeFactories[upper(name)] = std::move(factory);
}

const std::string& Host::workDir() const { return m_d->options.workDir; }

void Host::msgStop(const std::string& caption, const std::string& text)
{
    m_d->showBox({ Box::Kind::Stop, caption, text });
}

void Host::msgInfo(const std::string& caption, const std::string& text)
{
    m_d->showBox({ Box::Kind::Info, caption, text });
}

std::string Host::msgQuestion(const std::string& caption, const std::string& text)
{
    return m_d->showBox({ Box::Kind::Question, caption, text });
}


void Host::beep()
{
    ++m_d->beeps;
    if (!m_d->responder)
        QApplication::beep();
}

// Asking can create the library, because libraryInstance makes it on first use. A null instance
// has its failure recorded already, so only the missing method is recorded here.
bool Host::hasMethod(const std::string& libraryName, const std::string& methodName)
{
    const std::shared_ptr<LibraryCode> instance = m_d->libraryInstance(libraryName);
    if (!instance)
        return false;
    if (!instance->method(methodName))
        return m_d->failed(ErrorCode::MethodNotFound,
                           "Library \"" + libraryName + "\" has no method \"" + methodName + "\".");
    return true;
}

// Only the pointer is kept: the responder must outlive its use here, and nullptr brings the
// audible beep back.
void Host::setDialogResponder(DialogResponder* responder) { m_d->responder = responder; }

ErrorCode Host::errorCode() const { return m_d->lastCode; }
std::string Host::errorMessage() const { return m_d->lastMessage; }

void Host::fail(ErrorCode code, const std::string& message)
{
    m_d->failed(code, message);
    throw Failure(code, message);
}


void Host::addPassword(const std::string& password)
{
    m_d->passwords.push_back(std::make_unique<std::string>(password));
}
int Host::passwordCount() const { return int(m_d->passwords.size()); }
void Host::removeAllPasswords() { m_d->wipePasswords(); }

} // namespace host
