#pragma once

// The script engine: an application's own libraries and form code, written in
// JavaScript files NAME.js in its folder and run by one QJSEngine, which starts with
// the first script the host loads. It owns that engine, the compiled files, the host
// objects that scripts reach (ScriptObjects.h) and the watchdog that stops a script
// that runs past its time limit. Everything runs on the GUI thread but the watchdog.

#include "host/Failure.h"
#include "host/Host.h"

#include "Watchdog.h"

#include <QDateTime>
#include <chrono>
#include <cstdint>
#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace host {

class HostPrivate;
class LibraryCode;
class ScriptObject;

// A script file as compiled: a function that makes a fresh instance (fresh top-level
// variables) each time it is called, and the names of the top-level functions.
struct ScriptFile {
    QString path;
    QString name;      // the file name, as messages give it
    QDateTime modified;
    qint64 size = 0;
    QJSValue factory;  // (self) -> { name: function, ... }
};

// One instance of a script file: its top-level functions, found by name without
// regard to letter case.
class ScriptInstance {
public:
    ScriptInstance(std::shared_ptr<const ScriptFile> file, const QJSValue& functions);
    const ScriptFile& file() const { return *m_file; }
    // The function of that name; an undefined value when the script has none.
    QJSValue function(const std::string& name) const;
    std::vector<std::string> functionNames() const;

private:
    std::shared_ptr<const ScriptFile> m_file;
    std::map<std::string, QJSValue> m_functions; // by upper-cased name
    std::vector<std::string> m_names;            // as the script spells them
};

class ScriptEngine {
public:
    explicit ScriptEngine(HostPrivate& host);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    HostPrivate& host() const { return m_host; }
    QJSEngine& js() { return *m_js; }

    // The shared instance of the library in the script at path. Throws a Failure
    // (ScriptLoadFailed) naming file, line and error when it does not load.
    std::shared_ptr<LibraryCode> makeLibrary(const QString& path);
    // Form code from the script at path: checked now, one instance a window.
    FormCodeFactory formCode(const QString& path);
    // A fresh instance of the script at path, its `self` given.
    std::unique_ptr<ScriptInstance> instantiate(const QString& path, const QJSValue& self);

    // Calls a script function under the time limit. What it threw, or that it was
    // stopped, comes back in the outcome: nothing escapes as a C++ exception.
    struct Outcome {
        bool ok = false;
        bool stopped = false; // ran past the time or memory limit
        QJSValue value;       // the result, or what was thrown
    };
    Outcome run(const QJSValue& function, const QJSValueList& args);
    // The text of a failed call: the file, the line and the error.
    std::string describe(const ScriptFile& file, const Outcome& outcome) const;
    // The host's one "Error" box for a failed call; a stop that a call further in has
    // reported already shows no second box.
    void report(const std::string& text, const Outcome& outcome);

    // While a box is up the user is reading, not the script running: the clock stops,
    // and starts again with the time that was left when the box goes.
    class Pause {
    public:
        explicit Pause(ScriptEngine* engine);
        ~Pause();
    private:
        ScriptEngine* m_engine;
    };

    // Library opens from scripts answer false without a box; from compiled code a
    // script that does not load shows its own "Error" box, as the caller's text
    // does not carry the reason.
    bool quietLoads = false;

    // Host objects register themselves, so that the engine can let go of what they
    // hold (cursors, library instances) before the JavaScript heap goes.
    void attach(ScriptObject* object) { m_objects.insert(object); }
    void detach(ScriptObject* object) { m_objects.erase(object); }

    // Turns a host Failure into a JavaScript Error thrown in the running script.
    void throwFailure(const Failure& failure);
    void throwTypeError(const QString& message);

    // The memory a script call may take, in MiB: HostOptions, or the application's
    // scripts.json ({"memoryLimitMiB": N}).
    std::int64_t memoryLimitMiB() const { return m_memoryLimitMiB; }
    static constexpr std::int64_t MinMemoryLimitMiB = 16;
    static constexpr std::int64_t MaxMemoryLimitMiB = 65536;

private:
    std::shared_ptr<const ScriptFile> load(const QString& path);
    void readSettings();
    void installHostObjects();

    HostPrivate& m_host;
    std::unique_ptr<QJSEngine> m_js;
    std::unique_ptr<Watchdog> m_watchdog;
    QJSValue m_invoke; // (f, args) -> {ok, value | error}: tells a throw from a return
    std::map<QString, std::shared_ptr<const ScriptFile>> m_files; // by path
    std::set<ScriptObject*> m_objects;
    int m_depth = 0;
    int m_pauses = 0;                              // boxes up while a script runs
    std::chrono::steady_clock::duration m_left {}; // the script's time left while they are
    bool m_stopReported = false; // for the top-level call that runs now
    Watchdog::Stop m_stop = Watchdog::Stop::None; // why the last call was stopped
    std::int64_t m_memoryLimitMiB = 256;
    std::string m_settingsError; // scripts.json unusable: no script loads
};

} // namespace host
