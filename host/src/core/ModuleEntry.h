#pragma once

// How a module marks its entry points: unmangled and visible, so that the core
// finds them by name (Modules.h). Every module has menudesk_module_version, which
// answers MENUDESK_VERSION: the core calls into no module of another version.
#define MENUDESK_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
