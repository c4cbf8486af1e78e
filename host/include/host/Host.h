#pragma once

#include "host/DynArray.h"
#include "host/Failure.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

class FormCode;
class LibraryCode;
class HostPrivate;

// A message box as the host raised it.
struct Box {
    enum class Kind { Stop, Info, Question };
    Kind kind;
    std::string caption;
    std::string text;
};

// Answers message boxes instead of showing them (tests, scripted runs). answer()
// returns the button chosen: "Yes" or "No" for a question; the answer to any other
// box is ignored.
class DialogResponder {
public:
    virtual ~DialogResponder() = default;
    virtual std::string answer(const Box& box) = 0;
};

// The user who signed in: the menu is built for the user's codes. An application
// without users has no signed-in user and works for whatever code string it is given.
struct User {
    std::string login;
    std::string name;
    std::string codes; // the security code letters the user holds, upper case
};

using LibraryFactory = std::function<std::unique_ptr<LibraryCode>(class Host&)>;
using FormCodeFactory = std::function<std::unique_ptr<FormCode>(class Host&)>;

struct HostOptions {
    HostOptions(std::string workDir_ = {}, bool debugging_ = false, std::string databasePath_ = {})
        : workDir(std::move(workDir_)), debugging(debugging_), databasePath(std::move(databasePath_)) { }

    std::string workDir;      // the application's folder: tables.db, NAME.form, NAME.report
    bool debugging = false;   // debug() breaks only when set
    std::string databasePath; // the tables; empty: tables.db in workDir
    // How long a script may run before the host stops it (NAME.js libraries and form code).
    int scriptTimeLimitMs = 5000;
    // The memory one script call may take, in MiB; the application's scripts.json
    // ({"memoryLimitMiB": N}) sets its own.
    int scriptMemoryLimitMiB = 256;
    std::string database;   // a server URL (postgresql://...) overriding the folder's choice
};

// The host: tables, windows, menus, dialogs and the event loop, as the application's
// code reaches them. One Host runs one application; it owns the registries of library
// and form code, the shared library instances and the desktop window. Everything runs
// on the thread that made it (the Qt GUI thread; a QApplication must exist first).
class Host {
public:
    explicit Host(HostOptions options);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Registration by name (letter case ignored); a later registration of a name
    // replaces the earlier one for every later open.
    void registerLibrary(const std::string& name, LibraryFactory factory);
    void registerFormCode(const std::string& name, FormCodeFactory factory);

    const std::string& workDir() const;

    // Dialogs. With a responder installed, boxes go to it instead of the screen.
    void msgStop(const std::string& caption, const std::string& text);
    void msgInfo(const std::string& caption, const std::string& text);
    std::string msgQuestion(const std::string& caption, const std::string& text);
    void message(const std::string& text); // the status line
    void beep();
    // The responder stays owned by the caller and must outlive its installation;
    // nullptr restores the real boxes.
    void setDialogResponder(DialogResponder* responder);

    // The last failure: set by every operation that answers false or raises.
    ErrorCode errorCode() const;
    std::string errorMessage() const;
    // Records code and message as the last failure and raises it (the language's fail()).
    [[noreturn]] void fail(ErrorCode code, const std::string& message);

    // What the application could open, asked without opening it (tools that check a
    // menu table use these). False, with errorCode()/errorMessage() saying why, when
    // the form file is missing, unreadable or malformed or names unregistered form
    // code; when the library is not registered or declares no method of that name.
    bool canOpenForm(const std::string& formName);
    bool hasMethod(const std::string& libraryName, const std::string& methodName);

    // Windows. Titles of the open forms and reports, the top window first.
    void enumFormNames(Array<std::string>& titles) const;
    void enumReportNames(Array<std::string>& titles) const;
    // The title of the current form: the one whose event is being handled, else the
    // active one; empty with no form open.
    std::string getTitle() const;

    // Identity. The signed-in user; nullptr when the application has no users (then
    // no form opens before a sign-in, see HostPrivate::signIn).
    const User* signedInUser() const;
    // Records an attempt that was refused (a choice the user's bar does not offer, a
    // build beyond the user's codes) in the refusal log: the time, the user and the
    // item, one line each. A log that cannot be written says so on standard error.
    void recordRefusal(const std::string& item);
    // Which forms the rows of the application's menu that a code string shows open:
    // the desktop's own File › Open Form offers a signed-in user these alone. The
    // application registers it (the menu's rules are its own); without it the
    // desktop offers a signed-in user no form there.
    using FormsShownTo = std::function<std::vector<std::string>(Host&, const std::string& codes)>;
    void registerFormsShownTo(FormsShownTo forms);

    // The desktop.
    bool isSpeedBarShowing() const;
    void showSpeedBar();
    // Table passwords: kept in memory only, never printed; removeAllPasswords wipes them.
    void addPassword(const std::string& password);
    int passwordCount() const;
    void removeAllPasswords();
    // Ends the host: every open form gets its close event, then the event loop ends
    // with status 0. From inside a handler, the current event finishes first.
    void exit();
    // Live reload: changed() runs once another program has changed the table of that
    // name (letter case ignored) in the working database, within a second, once for
    // changes that come together, never inside an event handler nor while a popup
    // menu or a message box is open (the change waits until it closes). On SQLite any commit to the
    // file counts as a change of every watched table. One watch per name: a later
    // one replaces it. False, with the failure recorded, when the database cannot
    // be watched; a server that cannot be reached now is watched from the next
    // connection on.
    bool watchTable(const std::string& tableName, std::function<void()> changed);
    void unwatchTable(const std::string& tableName);
    // A debugging break: does nothing unless the host runs with HostOptions::debugging.
    void debug();

    HostPrivate& d() const { return *m_d; }

private:
    std::unique_ptr<HostPrivate> m_d;
};

} // namespace host
