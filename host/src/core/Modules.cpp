#include "Modules.h"

#include "host/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <dlfcn.h>

namespace host {

namespace {

struct ModuleInfo {
    const char* file;
    const char* what;     // for messages: what the module does
    const char* packages; // the Debian packages of the libraries it needs
};

ModuleInfo info(Module module)
{
    switch (module) {
    case Module::PostgreSQL:
        return { "libmenudesk-pg.so", "Tables on a PostgreSQL server need", "libpq5" };
    case Module::Scripts:
        return { "libmenudesk-script.so", "Scripts (.js files) need", "libqt6qml6" };
    case Module::Passwords:
        return { "libmenudesk-passwords.so", "Passwords need", "libsodium23" };
    }
    return {};
}

// The folders a module is looked for in, in order: beside the executable, then the
// install tree's private library folder.
QStringList moduleFolders()
{
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QDir dir = QFileInfo(executable).dir();
    return { dir.path(), QDir::cleanPath(dir.filePath(QStringLiteral("../lib/menudesk"))) };
}

[[noreturn]] void missing(Module module, const std::string& why)
{
    const ModuleInfo m = info(module);
    throw Failure(ErrorCode::ModuleMissing,
                  std::string(m.what) + " the menudesk module " + m.file + ", which " + why
                      + ". Install menudesk with its modules (the menudesk package, or cmake --install)"
                        " and the libraries they use (" + m.packages + ").");
}

// Where the module is, empty when it is in none of the folders.
QString modulePath(Module module, const QStringList& folders)
{
    const QString file = QString::fromLatin1(info(module).file);
    for (const QString& folder : folders)
        if (QFileInfo(QDir(folder).filePath(file)).isFile())
            return QDir(folder).filePath(file);
    return {};
}

// A module and the libraries it brings in look up their symbols among themselves
// first (RTLD_DEEPBIND), then in the executable's. Otherwise each of their symbol
// lookups at the load (libpq's tree alone, BIND_NOW as Debian builds it: libcrypto,
// GnuTLS, Kerberos, LDAP, some 11,000) first goes through the sixty libraries of the
// desktop's own, to find it in none: 42 M instructions of a server start's 125 M,
// 20 M this way. No library of the desktop's is meant to stand in for one of theirs.
// Not under the address sanitizer, whose allocator only works if everyone's malloc
// is its own (it refuses such a load).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kOwnSymbolsFirst = 0;
#else
constexpr int kOwnSymbolsFirst = RTLD_DEEPBIND;
#endif

// A module's load begun ahead of its first use, on a thread of its own; ended (joined)
// by that use, or at the process's end.
struct Preload {
    bool begun = false;
    std::thread thread;
    ~Preload()
    {
        if (thread.joinable())
            thread.join();
    }
};

std::map<Module, Preload>& preloads()
{
    static std::map<Module, Preload> map;
    return map;
}

std::mutex g_preloadsMutex;

void awaitPreload(Module module)
{
    std::lock_guard lock(g_preloadsMutex);
    const auto found = preloads().find(module);
    if (found != preloads().end() && found->second.thread.joinable())
        found->second.thread.join();
}

} // namespace

QString moduleFileName(Module module) { return QString::fromLatin1(info(module).file); }

void preloadModule(Module module, const char* entry, std::function<void(void*)> use)
{
    const QString path = modulePath(module, moduleFolders());
    if (path.isEmpty())
        return; // its first use says so
    std::lock_guard lock(g_preloadsMutex);
    Preload& preload = preloads()[module];
    if (preload.begun)
        return;
    preload.begun = true;
    // The same load as moduleEntry's (every symbol bound now), whose handle the
    // dynamic linker then hands to it at once; a failure is left to that load to tell.
    preload.thread = std::thread([file = path.toLocal8Bit(), entry, use = std::move(use)] {
        void* handle = dlopen(file.constData(), RTLD_NOW | kOwnSymbolsFirst);
        if (!handle || !entry || !use)
            return;
        // Only a module of this version is called into: another's may lay out what it
        // is given differently. moduleEntry tells of it.
        using Version = const char* (*)();
        const auto version = reinterpret_cast<Version>(dlsym(handle, "menudesk_module_version"));
        if (!version || std::string(version()) != MENUDESK_VERSION)
            return;
        if (void* function = dlsym(handle, entry))
            use(function);
    });
}

void* moduleEntry(Module module, const char* name)
{
    // One load a module for the process: the dynamic linker keeps a library once
    // however often it is opened, so the handle is the process's, not a host's.
    static std::map<Module, std::unique_ptr<QLibrary>> loaded;
    auto& library = loaded[module];
    if (!library) {
        awaitPreload(module);
        const QStringList folders = moduleFolders();
        const QString path = modulePath(module, folders);
        if (path.isEmpty())
            missing(module, "is not installed: it is in neither " + folders.join(" nor ").toStdString());
        auto candidate = std::make_unique<QLibrary>(path);
        // A library or a symbol of the module's that is missing fails the load here,
        // with the linker's message, instead of the first call into it: the module is
        // linked to be bound whole when loaded (-z now, host/CMakeLists.txt). Not
        // ResolveAllSymbolsHint: that binds every library the load brings in as well
        // (Qt Qml's own calls into Qt Core and the rest), 3.8 M instructions of a
        // scripted start, for calls that are the Qt packages' to keep whole.
        if (kOwnSymbolsFirst)
            candidate->setLoadHints(QLibrary::DeepBindHint);
        if (!candidate->load())
            missing(module, "does not load: " + candidate->errorString().toStdString());
        using Version = const char* (*)();
        const auto version = reinterpret_cast<Version>(candidate->resolve("menudesk_module_version"));
        if (!version || std::string(version()) != MENUDESK_VERSION)
            missing(module, std::string("at ") + path.toStdString() + " belongs to another version of menudesk ("
                        + (version ? version() : "none") + ", this is " MENUDESK_VERSION ")");
        library = std::move(candidate);
    }
    void* entry = reinterpret_cast<void*>(library->resolve(name));
    if (!entry)
        missing(module, std::string("has no entry point ") + name);
    return entry;
}

} // namespace host
