#pragma once

// The host's modules: the parts that a start on tables.db without scripts never
// needs, each a shared library of its own with the libraries it pulls in (libpq and
// its TLS and Kerberos stack; Qt Qml). A module is looked for beside the executable,
// then in ../lib/menudesk from it (the install tree and the Debian package), and
// loaded on its first use; it stays loaded until the process ends, as objects made
// by its code may live that long.

#include <QString>

// How a module marks its entry points: unmangled and visible, so that the core
// finds them by name.
#define MENUDESK_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

namespace host {

enum class Module {
    PostgreSQL, // libmenudesk-pg.so: the PostgreSQL store
    Scripts,    // libmenudesk-script.so: the script engine
};

// The module's file name, as messages give it.
QString moduleFileName(Module module);

// The module's entry point of that name, loading the module on first use. Throws a
// Failure (ModuleMissing) naming the module, where it was looked for and what to
// install, when it is not there, does not load (a library it needs is missing), is
// of another version of menudesk, or lacks the entry point.
void* moduleEntry(Module module, const char* name);

} // namespace host
