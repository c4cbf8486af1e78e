/*
 * Binds a handle to a library's shared code by name and runs that code's methods through
 * type-erased functions. Opening must come first: a call then looks the method up in the held
 * instance and checks its stored type before running it. Failures along that path go to the host
 * with an error code.
 */
#include "host/Library.h"

#include "HostPrivate.h"
#include "host/Host.h"
#include "host/Text.h"

namespace host {

std::string LibraryCode::key(const std::string& name) { return upper(name); }

const std::any* LibraryCode::method(const std::string& name) const
{
    auto it = m_methods.find(key(name));
    return it == m_methods.end() ? nullptr : &it->second;
}

bool Library::open(const std::string& name)
{
    std::shared_ptr<LibraryCode> instance = m_host->d().libraryInstance(name);
    if (!instance)
        return false;
    // Reached only when an instance was found, so a failed open keeps the earlier library and
    // name.
    m_instance = std::move(instance);
    m_name = name;
    return true;
}

bool Library::close()
{
    m_instance.reset();
    return true;
}

void Library::execMethod(const std::string& name)
{
    // Looked up by the whole name: a NUL inside it must not cut it short.
    std::shared_ptr<LibraryCode> instance = m_instance;
    // The cast gives null unless exactly this function type was stored.
    const auto* function = std::any_cast<std::function<void()>>(find(instance, name));
    if (!function)
        signatureMismatch(name);
    (*function)();
}

const std::any* Library::find(const std::shared_ptr<LibraryCode>& instance, const std::string& name) const
{
    if (!instance)
        m_host->fail(ErrorCode::LibraryNotOpen, "The library handle is not open.");
    const std::any* method = instance->method(name);
    if (!method)
        m_host->fail(ErrorCode::MethodNotFound, "Library \"" + m_name + "\" has no method \"" + name + "\".");
    return method;
}

void Library::signatureMismatch(const std::string& name) const
{
    m_host->fail(ErrorCode::MethodSignatureMismatch,
                 "Method \"" + name + "\" of library \"" + m_name + "\" has another signature.");
}

} // namespace host
