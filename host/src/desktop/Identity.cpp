// Who the user is: the sign-in, Sign Out, and the checks and log of what the
// signed-in user may not have.
#include "Desktop.h"
#include "HostPrivate.h"
#include "Windows.h"
#include "SignInDialog.h"
#include "Users.h"
#include "TableStore.h"
#include "host/Text.h"

#include <QTextStream>

#include <algorithm>

namespace host {

// The question goes to users() once and the answer stays in m_hasUsers; an empty optional means
// not asked yet, so a stored false is not asked again. Users that appear later show here after
// m_hasUsers is reset.
bool HostPrivate::hasUsers()
{
    if (!m_hasUsers)
        m_hasUsers = users().any();
    return *m_hasUsers;
}

Users& HostPrivate::users()
{
    if (!m_users)
        m_users = std::make_unique<Users>(*m_database);
    return *m_users;
}

void HostPrivate::signIn(std::function<void()> then)
{
    // Stored before the dialog check: a second call while the dialog is up opens no other one, but
    // its continuation replaces the earlier one.
    m_afterSignIn = std::move(then);
    if (m_signInDialog)
        return;
    auto* dialog = new SignInDialog(*this, m_desktop.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_signInDialog = dialog;
    // Giving up the sign-in leaves the host: there is no way past the dialog without a user.
    QObject::connect(dialog, &QDialog::rejected, m_desktop.get(), [this] { exitHost(); });
    dialog->open();
}

void HostPrivate::signedIn(const User& signedInUser)
{
    user = signedInUser;
    m_desktop->showUser(&*user);
    // From the event loop: the dialog that signed in is still inside its own handler.
    if (m_afterSignIn)
        QMetaObject::invokeMethod(m_desktop.get(), [this] {
            // Asked again when the queued call runs: a sign-out or an exit may have come in
            // between.
            if (user && !m_exitRequested && m_afterSignIn)
                m_afterSignIn();
        }, Qt::QueuedConnection);
}

void HostPrivate::signOut()
{
    if (!user || m_exitRequested)
        return;
    // As CloseAll closes the application: the reports, the forms, the launcher last.
    std::vector<std::uint64_t> order;
    // Three passes over m_windows. With the Launcher, a report and a form open in that order, the
    // ids come out as report, form, Launcher; the last pass takes whatever the first two left.
    for (const WindowEntry& w : m_windows)
        if (w.kind == WindowEntry::Kind::Report)
            order.push_back(w.id);
    for (const WindowEntry& w : m_windows)
        if (w.kind == WindowEntry::Kind::Form && !(w.sub && equalsIgnoreCase(w.sub->windowTitle().toStdString(), "Launcher")))
            order.push_back(w.id);
    for (const WindowEntry& w : m_windows)
        if (std::find(order.begin(), order.end(), w.id) == order.end())
            order.push_back(w.id);
    // The ids were copied out first, so closing a window cannot upset a walk over m_windows.
    for (std::uint64_t id : order)
        closeWindow(id);
    if (!m_desktop->isSpeedBarShowing())
        m_desktop->setSpeedBarShowing(true);
    wipePasswords();
    // The server's password goes with the user: nothing is read until the next sign-in.
    try {
        // Keeps the login name and empties the password. A Failure here is swallowed so that the
        // sign-out still runs to its end.
        if (TableStore* server = m_database->server(); server && !userFromServer)
            server->setLogin(server->login(), {});
    } catch (const Failure&) {
    }
    user.reset();
    m_desktop->showOwnMenu();
    m_desktop->showUser(nullptr);
    // The same continuation is handed on, so the next user starts as the last one did.
    signIn(m_afterSignIn);
}

std::optional<std::vector<std::string>> HostPrivate::formsOfUser()
{
    if (!user)
        return std::nullopt;
    // Two kinds of nothing: no optional means nobody is signed in and formShownToUser lets every
    // form through, while an empty list, also given when no formsShownTo is registered, hides
    // every form from the user.
    return formsShownTo ? formsShownTo(q, user->codes) : std::vector<std::string> {};
}

bool HostPrivate::formShownToUser(const std::string& name)
{
    const std::optional<std::vector<std::string>> forms = formsOfUser();
    return !forms || std::any_of(forms->begin(), forms->end(), [&](const std::string& form) { return equalsIgnoreCase(form, name); });
}

void HostPrivate::refuse(const std::string& item, const std::string& text)
{
    // Logged before the box, so the record does not wait for the user to answer it.
    q.recordRefusal(item);
    q.msgStop("Not Available", text);
}

const User* Host::signedInUser() const { return m_d->user ? &*m_d->user : nullptr; }

void Host::recordRefusal(const std::string& item)
{
    if (!appendRefusal(m_d->user ? m_d->user->login : std::string(), item))
        QTextStream(stderr) << "menudesk: cannot write the refusal log in " << stateFolder() << Qt::endl;
}

void Host::registerFormsShownTo(FormsShownTo forms) { m_d->formsShownTo = std::move(forms); }

} // namespace host
