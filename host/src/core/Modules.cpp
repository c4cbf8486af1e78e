#include "Modules.h"

#include "host/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>
#include <memory>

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
        return { "libmenudesk-pg.so", "Tables on a PostgreSQL server need", "libpq5 and libqt6sql6-psql" };
    case Module::Scripts:
        return { "libmenudesk-script.so", "Scripts (.js files) need", "libqt6qml6" };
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

} // namespace

QString moduleFileName(Module module) { return QString::fromLatin1(info(module).file); }

void* moduleEntry(Module module, const char* name)
{
    // One load a module for the process: the dynamic linker keeps a library once
    // however often it is opened, so the handle is the process's, not a host's.
    static std::map<Module, std::unique_ptr<QLibrary>> loaded;
    auto& library = loaded[module];
    if (!library) {
        const QString file = moduleFileName(module);
        QString path;
        const QStringList folders = moduleFolders();
        for (const QString& folder : folders) {
            if (QFileInfo(QDir(folder).filePath(file)).isFile()) {
                path = QDir(folder).filePath(file);
                break;
            }
        }
        if (path.isEmpty())
            missing(module, "is not installed: it is in neither " + folders.join(" nor ").toStdString());
        auto candidate = std::make_unique<QLibrary>(path);
        // A library or a symbol of the module's that is missing fails the load here,
        // with the linker's message, instead of the first call into it: the module is
        // linked to be bound whole when loaded (-z now, host/CMakeLists.txt). Not
        // ResolveAllSymbolsHint: that binds every library the load brings in as well
        // (Qt Qml's own calls into Qt Core and the rest), 3.8 M instructions of a
        // scripted start, for calls that are the Qt packages' to keep whole.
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
