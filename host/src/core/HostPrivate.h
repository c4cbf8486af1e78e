#pragma once

// The host's state behind the Host API, as the core declares it: the other layers'
// parts are named here only, and the members that need them are defined in those
// layers (the desktop's in desktop/, which puts the host together: HostParts.cpp).
// A file of the data layer that includes this header sees nothing of the files or
// the desktop.

#include "host/Host.h"
#include "host/Library.h"
#include "host/Menu.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMdiSubWindow;
class QWidget;

namespace host {

class Database;
class Desktop;
class FormWindow;
class TableWatcher;
class FormCode;
class Scripts;
class SignInDialog;
class Users;
struct WindowEntry; // Windows.h

// An open window's kind: a form or a report.
enum class WindowKind { Form, Report };

// The host's state behind the Host API. Members are declared in the order they must
// outlive each other: the database outlives the library instances and windows whose
// cursors use it.
class HostPrivate {
public:
    HostPrivate(Host& q, HostOptions options);
    ~HostPrivate();

    Host& q;
    const HostOptions options;

    // Failures: record the last one; failed() answers false for Logical results.
    bool failed(ErrorCode code, const std::string& message);
    bool failed(const Failure& failure) { return failed(failure.code(), failure.message()); }
    ErrorCode lastCode = ErrorCode::None;
    std::string lastMessage;

    // Tables. Throws a Failure when the working folder has no usable tables.db.
    Database& database() { return *m_database; }

    // Libraries: the one shared instance of a name, made on first use: registered
    // code first, else the script NAME.js of the working folder. nullptr, with the
    // failure recorded, for an unknown name or a script that does not load.
    std::shared_ptr<LibraryCode> libraryInstance(const std::string& name);
    std::map<std::string, LibraryFactory> libraryFactories;        // by upper-cased name
    std::map<std::string, FormCodeFactory> formCodeFactories;      // by upper-cased name

    // Dialogs.
    std::string showBox(const Box& box);
    DialogResponder* responder = nullptr;
    int beeps = 0;

    // The desktop's menu bar.
    void showApplicationMenu(std::shared_ptr<const std::vector<MenuEntry>> entries,
                             std::optional<std::string> codeString);
    // A menu choice or speed-bar command, delivered to the active form (or carried
    // out as a host command when no form is open).
    void deliverMenuChoice(std::int16_t id);
    void carryOutHostCommand(std::int16_t id);

    // Windows. Ids are never reused; 0 is no window. Lookups by title compare exactly
    // and take the top window of that title.
    std::uint64_t openForm(const std::string& name);
    std::uint64_t openReport(const std::string& name);
    // The desktop's own File menu: a failure shows its box.
    void openFormFromDesktop(const std::string& name);
    void openReportFromDesktop(const std::string& name);
    std::uint64_t findWindow(WindowKind kind, const std::string& title) const;
    const WindowEntry* window(std::uint64_t id) const;
    // The form whose event is being handled, else the top form; 0 with none open.
    std::uint64_t currentForm() const;
    FormWindow* topForm() const;
    bool setTitle(std::uint64_t id, const std::string& title);
    std::string title(std::uint64_t id) const;
    bool bringToTop(std::uint64_t id);
    // Closes a window: a form gets its close event and no event after it; the widgets
    // go once control is back in the event loop.
    bool closeWindow(std::uint64_t id);
    void titles(WindowKind kind, Array<std::string>& titles) const;
    std::vector<std::string> windowTitles() const; // forms and reports, top first
    // Moves a window to the top of the stacking order (the user activated it).
    void raised(QMdiSubWindow* sub);
    void exitHost();
    bool exitRequested() const { return m_exitRequested; }
    std::vector<std::uint64_t> eventStack; // forms whose handlers are running, innermost last

    // Table passwords, kept only in memory. Each string stays where it was made, so
    // that growing the list copies no password to memory that the wipe cannot reach.
    std::vector<std::unique_ptr<std::string>> passwords;
    void wipePasswords();

    // Identity. Whether the application has users, read once (Users::any(); throws
    // its Failure). With users no form opens until one has signed in.
    bool hasUsers();
    Users& users();
    std::optional<User> user;
    bool userFromServer = false; // the connection's login: no Sign Out, no dialog
    Host::FormsShownTo formsShownTo;
    // Shows the sign-in dialog; once a user signs in, `then` runs (and again after
    // every Sign Out and sign-in). Giving up the dialog ends the host.
    void signIn(std::function<void()> then);
    void signedIn(const User& user);
    // Sign Out: every window closes as CloseAll closes them, the user is gone and
    // the sign-in shows again.
    void signOut();
    // The forms a signed-in user's rows open (formsShownTo); nullopt without a user:
    // every form. formShownToUser asks the same of one form.
    std::optional<std::vector<std::string>> formsOfUser();
    bool formShownToUser(const std::string& name);
    // A choice, form or build that the user may not have: logged, and one box.
    void refuse(const std::string& item, const std::string& text);

    Desktop& desktop() { return *m_desktop; }
    // A message in the desktop's status bar.
    void showStatus(const std::string& text);
    TableWatcher& tableWatcher();
    bool hasTableWatcher() const { return m_tableWatcher != nullptr; }
    // The script engine, started by the first script that loads; throws a Failure
    // (ModuleMissing) when its module cannot be loaded.
    Scripts& scripts();
    bool scriptsStarted() const { return m_scripts != nullptr; }

private:
    std::unique_ptr<Database> m_database;
    std::unique_ptr<TableWatcher> m_tableWatcher; // made on the first watch
    std::map<std::string, std::weak_ptr<LibraryCode>> m_libraryInstances;
    std::unique_ptr<Scripts> m_scripts; // outlives the windows whose code is script
    std::unique_ptr<Users> m_users;
    std::optional<bool> m_hasUsers;
    std::function<void()> m_afterSignIn;
    QPointer<SignInDialog> m_signInDialog;
    std::unique_ptr<Desktop> m_desktop;
    std::vector<WindowEntry> m_windows; // top first
    std::uint64_t m_nextWindow = 1;
    bool m_exitRequested = false;
    bool m_closing = false; // Qt's own reactivation while a window closes is not the user's
    // Forms opened from open handlers, one inside another: how deep now, how many since
    // the outermost began, and the first open refused, told once the outermost is done.
    struct NestedOpens {
        // A form whose open handler opens itself would open windows until the stack ran
        // out; no application nests its forms' opens anywhere near this.
        static constexpr int MaxDepth = 16;
        static constexpr int MaxOpened = 100;
        int depth = 0;
        int opened = 0;
        std::string refused;
    } m_nestedOpens;

    QMdiSubWindow* addWindow(WindowKind kind, QWidget* widget, const std::string& title, FormWindow* form);
    WindowEntry* entry(std::uint64_t id);
};

} // namespace host
