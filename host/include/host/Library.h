#pragma once

#include "host/Failure.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host {

class Host;

// The code of a library: derive from it, declare its methods by name in the
// constructor, and register a factory with Host::registerLibrary. Its data members
// are the library variables: every Library handle opened on the same name reaches
// the same instance while any handle on it is open or one of its methods runs.
class LibraryCode {
public:
    explicit LibraryCode(Host& host) : m_host(host) { }
    virtual ~LibraryCode() = default;
    LibraryCode(const LibraryCode&) = delete;
    LibraryCode& operator=(const LibraryCode&) = delete;

    Host& host() const { return m_host; }
    // The declared method of that name (letter case ignored), as a std::function
    // of its signature inside std::any; nullptr when none. Script libraries answer
    // their functions as parameterless methods.
    virtual const std::any* method(const std::string& name) const;
    // The declared methods' names, as declared, in the order declared.
    const std::vector<std::string>& methodNames() const { return m_names; }

protected:
    template<typename Code, typename R, typename... A>
    void declare(const std::string& name, R (Code::*member)(A...))
    {
        Code* self = static_cast<Code*>(this);
        if (!m_methods.count(key(name)))
            m_names.push_back(name);
        m_methods[key(name)] = std::function<R(A...)>(
            [self, member](A... args) -> R { return (self->*member)(std::forward<A>(args)...); });
    }

private:
    static std::string key(const std::string& name);
    Host& m_host;
    std::map<std::string, std::any> m_methods;
    std::vector<std::string> m_names;
};

// A caller's declaration of a library method: its name and signature.
template<typename Signature>
struct Declared {
    const char* name;
};

// A handle on a library's shared instance.
class Library {
public:
    explicit Library(Host& host) : m_host(&host) { }
    ~Library() { close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Reaches the shared instance of the registered library of that name, making it
    // on the first open. False (LibraryNotRegistered) for an unknown name.
    bool open(const std::string& name);
    bool isAssigned() const { return m_instance != nullptr; }
    // Lets go of the instance; the instance ends when no handle holds it and none of
    // its methods runs.
    bool close();

    // Runs the parameterless method of that name. Raises a Failure when the handle is
    // not open or the library has no such method.
    void execMethod(const std::string& name);

    // Calls a declared method. Raises a Failure when the handle is not open, or the
    // library has no method of that name and signature.
    template<typename R, typename... A, typename... Args>
    R call(Declared<R(A...)> declared, Args&&... args)
    {
        // A copy, so that the instance outlives this call even if the method closes
        // every handle on it.
        std::shared_ptr<LibraryCode> instance = m_instance;
        const auto& function = lookup<std::function<R(A...)>>(instance, declared.name);
        return function(std::forward<Args>(args)...);
    }

private:
    template<typename Function>
    const Function& lookup(const std::shared_ptr<LibraryCode>& instance, const char* name) const
    {
        const std::any* method = find(instance, name);
        const Function* function = std::any_cast<Function>(method);
        if (!function)
            signatureMismatch(name);
        return *function;
    }
    const std::any* find(const std::shared_ptr<LibraryCode>& instance, const std::string& name) const;
    [[noreturn]] void signatureMismatch(const std::string& name) const;

    Host* m_host;
    std::string m_name;
    std::shared_ptr<LibraryCode> m_instance;
};

} // namespace host
