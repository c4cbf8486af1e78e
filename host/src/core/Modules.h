#pragma once

// The host's modules: the parts that a start on tables.db without scripts never
// needs, each a shared library of its own with the libraries it pulls in (libpq and
// its TLS and Kerberos stack; Qt Qml; libsodium). A module is looked for beside the
// executable, then in ../lib/menudesk from it (the install tree and the Debian
// package), and loaded on its first use; it stays loaded until the process ends, as
// objects made by its code may live that long.

#include "ModuleEntry.h"

#include <QString>

#include <functional>

namespace host {

enum class Module {
    PostgreSQL, // libmenudesk-pg.so: the PostgreSQL store
    Scripts,    // libmenudesk-script.so: the script engine
    Passwords,  // libmenudesk-passwords.so: password hashes (Passwords.h)
};

// The module's file name, as messages give it.
QString moduleFileName(Module module);

// The module's entry point of that name, loading the module on first use. Throws a
// Failure (ModuleMissing) naming the module, where it was looked for and what to
// install, when it is not there, does not load (a library it needs is missing), is
// of another version of menudesk, or lacks the entry point.
void* moduleEntry(Module module, const char* name);

// Begins loading the module on a thread of its own, for a start that will need it:
// the dynamic linker's work (libpq and its dozen TLS and Kerberos libraries) runs
// beside the window's instead of before the first read. Once loaded, the entry point
// of that name (when not nullptr) is handed to use, on that thread. moduleEntry waits
// for all of it. Only the first call for a module does anything.
void preloadModule(Module module, const char* entry = nullptr, std::function<void(void*)> use = {});

} // namespace host
