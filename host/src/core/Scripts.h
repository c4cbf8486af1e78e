#pragma once

// What the host asks of the script engine: libraries and form code from the
// application's NAME.js files. The engine (src/modules/script) is a module of its own,
// libmenudesk-script.so with Qt Qml, loaded when the first script loads
// (Modules.h); the core includes nothing of it.

#include "host/FormCode.h"
#include "host/Library.h"

#include <QString>

#include <memory>

namespace host {

class Scripts {
public:
    virtual ~Scripts() = default;

    // The shared instance of the library in the script at path. Throws a Failure
    // (ScriptLoadFailed) naming file, line and error when it does not load.
    virtual std::shared_ptr<LibraryCode> makeLibrary(const QString& path) = 0;
    // Form code from the script at path: checked now, one instance a window.
    virtual FormCodeFactory formCode(const QString& path) = 0;
    // Whether a script that does not load is told without a box (the library open
    // came from a script, which gets false instead).
    virtual bool quietLoads() const = 0;

    // While a box is up the user is reading, not the script running: the running
    // script's clock stops until the returned object goes.
    class Paused {
    public:
        virtual ~Paused() = default;
    };
    virtual std::unique_ptr<Paused> pause() = 0;
};

} // namespace host
