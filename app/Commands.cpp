#include "Commands.h"

#include "CommandLine.h"
#include "Deliverables.h"
#include "DesignerWindow.h"
#include "Desktop.h"
#include "FormWindow.h"
#include "Windows.h"
#include "HostPrivate.h"
#include "MenuJson.h"
#include "TableStore.h"
#include "Users.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"
#include "ServerAddress.h"
#include "Backoff.h"
#include "Wipe.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Answers every box from the command line and prints it as one JSON line.
class PrintingResponder : public host::DialogResponder {
public:
    explicit PrintingResponder(QString answer) : m_answer(std::move(answer)) { }
    std::string answer(const host::Box& box) override
    {
        QJsonObject line = boxJson(box);
        if (box.kind == host::Box::Kind::Question)
            line["answer"] = m_answer;
        QTextStream(stdout) << QJsonDocument(line).toJson(QJsonDocument::Compact) << Qt::endl;
        return m_answer.toStdString();
    }

private:
    QString m_answer;
};

// Runs the event loop for that long: what others do to the tables meanwhile (a live
// reload) shows in the status line, each message printed as one JSON line with the
// time in milliseconds since the epoch; a message shown again is printed again.
void waitPrintingStatus(host::Desktop& desktop, double seconds)
{
    QTextStream(stdout) << QJsonDocument(QJsonObject { { "waiting", seconds } }).toJson(QJsonDocument::Compact) << Qt::endl;
    const QMetaObject::Connection printing = QObject::connect(&desktop, &host::Desktop::statusShown, [](const QString& text) {
        if (text.isEmpty())
            return;
        const QJsonObject line { { "status", text }, { "ms", double(QDateTime::currentMSecsSinceEpoch()) } };
        QTextStream(stdout) << QJsonDocument(line).toJson(QJsonDocument::Compact) << Qt::endl;
    });
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(printing);
}

// The top-level texts of the application bar that the desktop shows; none for its own.
QJsonArray applicationBar(host::Desktop& desktop)
{
    QJsonArray texts;
    if (!desktop.applicationMenuShown())
        return texts;
    for (const host::MenuEntry& entry : desktop.shownMenu(host::Desktop::StatusTexts::Omitted))
        if (entry.kind == host::MenuEntry::Kind::Item || entry.kind == host::MenuEntry::Kind::PopUp)
            texts.append(QString::fromStdString(entry.text));
    return texts;
}

host::HostOptions hostOptions(const DesktopRun& run)
{
    host::HostOptions options(run.workDir.toStdString(), run.debugging);
    options.database = run.database.toStdString();
    return options;
}

void printFailure(const QString& what, host::ErrorCode code, const std::string& message)
{
    QTextStream err(stderr);
    err << "menudesk: " << what;
    if (code != host::ErrorCode::None)
        err << ": error " << int(code) << ": " << QString::fromStdString(message);
    err << Qt::endl;
}

// Opens the form the run starts with. False, with the host's reason on standard
// error, when it cannot open or closes itself while opening, as the launcher does
// when it cannot read its table.
bool openStartupForm(host::Host& host, const QString& form)
{
    host.d().lastCode = host::ErrorCode::None;
    host.d().lastMessage.clear();
    const std::uint64_t id = host.d().openForm(form.toStdString());
    if (id && host.d().window(id)) {
        // The desktop is named after the application: its folder's own name if it
        // gives one, otherwise the title of the form it starts with.
        host.d().desktop().identifyApplication(QString::fromStdString(host.d().window(id)->title));
        return true;
    }
    // Before the box: a user who waits on the box has the reason already.
    printFailure("the form " + form + (id ? " closed while opening" : " cannot open"), host.errorCode(), host.errorMessage());
    if (!id)
        host.msgStop("Error", host.errorMessage());
    return false;
}

// Whether the application's database can be read; the reason on standard error when not.
bool databaseReadable(host::Host& host)
{
    try {
        host::Database& database = host.d().database();
        if (host::TableStore* server = database.server())
            server->probe();
        else
            database.handle();
        return true;
    } catch (const host::Failure& failure) {
        printFailure("the database cannot be read", failure.code(), failure.message());
        return false;
    }
}

// Whether the application has users; nullopt, with the reason on standard error and
// in a box, when they cannot be read (then nobody may start it).
std::optional<bool> applicationHasUsers(host::Host& host)
{
    try {
        return host.d().hasUsers();
    } catch (const host::Failure& failure) {
        printFailure("cannot sign in", failure.code(), failure.message());
        host.msgStop("Error", failure.message());
        return std::nullopt;
    }
}

// On a server the user is the login the connection was made as, which the server
// has checked: signed in without a dialog. False when it belongs to no code role.
bool signInFromServer(host::Host& host)
{
    try {
        if (std::optional<host::User> login = host.d().users().serverLogin()) {
            host.d().userFromServer = true;
            host.d().signedIn(*login);
            return true;
        }
    } catch (const host::Failure& failure) {
        // A server that wants a password asks for it in the sign-in.
        if (failure.code() != host::ErrorCode::LoginRefused)
            printFailure("cannot sign in", failure.code(), failure.message());
    }
    return false;
}

bool onServer(host::Host& host)
{
    try {
        return host.d().database().server() != nullptr;
    } catch (const host::Failure&) {
        return false;
    }
}

// Why the application's server cannot be got into now (full, down or unreachable);
// empty when it answers, when the tables are not on a server, or when what fails is
// no matter of waiting (a refused login, a wrong setting): the start says that itself.
std::string awayReason(host::Host& host)
{
    try {
        if (host::TableStore* server = host.d().database().server())
            server->probe();
    } catch (const host::Failure& failure) {
        if (failure.code() == host::ErrorCode::ServerUnavailable)
            return failure.message();
    }
    return {};
}

std::string awayText(const std::string& reason) { return reason + " Trying again."; }

// The desktop's way in: a server that cannot be got into is said once on the status
// line and tried again with backoff; then comes the start.
class GettingIn : public QObject {
public:
    GettingIn(host::Host& host, std::function<void()> then)
        : m_host(host)
        , m_then(std::move(then))
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &GettingIn::attempt);
    }
    void attempt()
    {
        const std::string reason = awayReason(m_host);
        if (!reason.empty()) {
            if (!m_told)
                m_host.message(awayText(reason));
            m_told = true;
            m_timer.start(m_backoff.next());
            return;
        }
        if (m_told)
            m_host.message("Connected to the PostgreSQL server " + m_host.d().database().server()->describe() + ".");
        m_told = false;
        m_then();
    }
    // In, then out again before the start was done: the way in once more.
    void again() { m_timer.start(m_backoff.next()); }

private:
    host::Host& m_host;
    std::function<void()> m_then;
    host::Backoff m_backoff;
    QTimer m_timer;
    bool m_told = false;
};

} // namespace

void waitForServer(host::TableStore& server, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    host::Backoff backoff;
    bool told = false;
    for (;;) {
        try {
            server.probe();
            return;
        } catch (const host::Failure& failure) {
            // The server's own texts (postinit.c, proc.c): they come with no code of
            // their own through the driver.
            const std::string& text = failure.message();
            const bool full = text.find("too many clients already") != std::string::npos
                || text.find("remaining connection slots are reserved") != std::string::npos
                || text.find("too many connections for role") != std::string::npos;
            if (!full || clock.elapsed() >= qint64(seconds * 1000))
                return;
            if (!told)
                QTextStream(stderr) << "menudesk: " << QString::fromStdString(failure.message()) << " Trying again." << Qt::endl;
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(backoff.next()));
    }
}

namespace {

// A scripted run's way in: the same, for up to that long (a run with --wait: one that
// stays a while is worth the wait; a bare screenshot fails at once).
void getInScripted(host::Host& host, double waitSeconds)
{
    QElapsedTimer clock;
    clock.start();
    host::Backoff backoff;
    bool told = false;
    for (;;) {
        const std::string reason = awayReason(host);
        if (reason.empty() || clock.elapsed() >= qint64(waitSeconds * 1000))
            return;
        if (!told) {
            const QJsonObject line { { "status", QString::fromStdString(awayText(reason)) },
                                     { "ms", double(QDateTime::currentMSecsSinceEpoch()) } };
            QTextStream(stdout) << QJsonDocument(line).toJson(QJsonDocument::Compact) << Qt::endl;
            host.message(awayText(reason));
        }
        told = true;
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(backoff.next(), qint64(waitSeconds * 1000) - clock.elapsed() + 1)), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

// A scripted run's sign-in: the password from the first line of standard input. A
// refusal answers no sooner than a sign-in dialog's would.
bool signInScripted(host::Host& host, const DesktopRun& run)
{
    if (run.user.isEmpty()) {
        QTextStream(stderr) << "menudesk: this application has users: sign in with --user LOGIN --password-stdin" << Qt::endl;
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    std::string password = cli::readSecretLine();
    std::optional<host::User> user;
    QString refusal = host::kSignInRefused;
    try {
        user = host.d().users().verify(run.user.toStdString(), password);
    } catch (const host::Failure& failure) {
        refusal = QString::fromStdString(failure.message());
    }
    host::wipe(password);
    if (user) {
        host.d().signedIn(*user);
        return true;
    }
    std::this_thread::sleep_until(started + std::chrono::milliseconds(host::kRefusedSignInMs));
    QTextStream(stderr) << "menudesk: " << refusal << Qt::endl;
    return false;
}

} // namespace

namespace {

// Ends the event loop once the window is drawn: after the first paint of it or of
// anything inside it, when that paint is done.
class ExitAfterPaint : public QObject {
public:
    explicit ExitAfterPaint(QWidget* window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && m_window
            && (watched == m_window || m_window->isAncestorOf(static_cast<QWidget*>(watched)))) {
            qApp->removeEventFilter(this);
            // After the paint's flush: the frame is out. The line tells whoever
            // times the start when it was, apart from the exit's own teardown.
            QTimer::singleShot(0, qApp, [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

int runDesktop(const DesktopRun& run)
{
    host::Host host(hostOptions(run));
    registerDeliverables(host);
    // Tools › Design Menu: whoever runs an application without users may design its
    // menu; with users, only a signed-in user whose codes hold the designer letter of
    // design.json ({"designerLetter": "X"}). Asked at each choice, as the user changes.
    std::unique_ptr<DesignerWindow> designer;
    host.d().desktop().setDesignMenu([&] {
        const std::optional<bool> users = applicationHasUsers(host);
        const host::User* user = host.signedInUser();
        const DesignAccess access { users.value_or(true), user ? QString::fromStdString(user->codes) : QString(),
                                    designerLetter(run.workDir) };
        if (!mayDesign(access)) {
            host.msgStop("Menu Designer", "Designing the menu is not open to you: it needs the designer letter in your "
                                          "codes (design.json in the application's folder).");
            return;
        }
        if (!designer)
            designer = std::make_unique<DesignerWindow>(run.workDir, run.database);
        designer->show();
        designer->raise();
        designer->activateWindow();
    });
    host.d().desktop().show();
    std::unique_ptr<ExitAfterPaint> exitAfterPaint;
    int status = 0;
    std::function<void()> getInAgain;
    // Opens the startup form, at once or once someone has signed in.
    const auto start = [&host, &run, &status, &exitAfterPaint, &getInAgain] {
        const bool started = openStartupForm(host, run.form);
        // The server lost again between getting in and the form (a busy pooler that
        // timed out): back to getting in rather than a desktop without its menu.
        if (!started && host.errorCode() == host::ErrorCode::ServerUnavailable && getInAgain) {
            getInAgain();
            return;
        }
        if (!run.exitAfterShow)
            return;
        if (!started)
            status = 1;
        QWidget* form = host.d().topForm();
        exitAfterPaint = std::make_unique<ExitAfterPaint>(form ? form : static_cast<QWidget*>(&host.d().desktop()));
        if (form)
            form->update();
        else
            host.d().desktop().update();
    };
    GettingIn gettingIn(host, [&host, start] {
        const std::optional<bool> users = applicationHasUsers(host);
        if (!users)
            host.exit();
        else if (*users && onServer(host) && signInFromServer(host))
            start();
        else if (*users)
            host.d().signIn(start);
        else
            start();
    });
    getInAgain = [&gettingIn] { gettingIn.again(); };
    QTimer::singleShot(0, &gettingIn, &GettingIn::attempt);
    const int loop = QApplication::exec();
    designer.reset();
    return status ? status : loop;
}

int runScripted(const DesktopRun& run)
{
    host::Host host(hostOptions(run));
    registerDeliverables(host);
    PrintingResponder responder(run.answer);
    host.setDialogResponder(&responder);
    host::Desktop& desktop = host.d().desktop();
    desktop.show();

    int status = 0;
    QTimer::singleShot(0, &desktop, [&] {
        getInScripted(host, run.waitSeconds > 0 ? kServerWaitSeconds : 0);
        const std::optional<bool> users = applicationHasUsers(host);
        // On a server without --user, the login is the connection's (libpq's password,
        // ~/.pgpass, PG* variables).
        const bool connectionsLogin = users && *users && onServer(host) && run.user.isEmpty();
        const bool signedIn = users && (!*users || (connectionsLogin ? signInFromServer(host) : signInScripted(host, run)));
        if (connectionsLogin && !signedIn)
            QTextStream(stderr) << "menudesk: the server wants a password, or the login holds no code: sign in with "
                                   "--user LOGIN --password-stdin" << Qt::endl;
        // Without a user, nothing of the application: no form, no bar, no choice. A
        // server that wants a password can be read only once it has one.
        if (!signedIn)
            status = 2;
        bool readable = signedIn && databaseReadable(host);
        bool started = signedIn && openStartupForm(host, run.form);
        // The server lost again between getting in and the form: in once more, while
        // the run may wait.
        QElapsedTimer retrying;
        retrying.start();
        host::Backoff backoff;
        while (signedIn && !started && run.waitSeconds > 0 && host.errorCode() == host::ErrorCode::ServerUnavailable
               && retrying.elapsed() < qint64(kServerWaitSeconds * 1000)) {
            QEventLoop pause;
            QTimer::singleShot(backoff.next(), &pause, &QEventLoop::quit);
            pause.exec();
            getInScripted(host, kServerWaitSeconds - double(retrying.elapsed()) / 1000);
            readable = databaseReadable(host);
            started = openStartupForm(host, run.form);
        }
        if (signedIn && (!readable || !started))
            status = 1;
        for (std::int16_t id : signedIn ? run.choices : std::vector<std::int16_t> {}) {
            if (host.d().exitRequested())
                break;
            host.d().deliverMenuChoice(id);
            QCoreApplication::processEvents();
            // Closed windows and menus go now, not at the end: memory stays flat
            // however many choices the run makes.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (run.waitSeconds > 0 && !host.d().exitRequested())
            waitPrintingStatus(desktop, run.waitSeconds);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Layouts that the last texts asked for (the status line's labels) are done
        // before the picture, as a shown window does them before it paints.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!desktop.grab().save(run.screenshot, "PNG")) {
            QTextStream(stderr) << "menudesk: cannot save the screenshot to " << run.screenshot << "\n";
            status = 2;
        }
        QJsonArray windows;
        for (const std::string& title : host.d().windowTitles())
            windows.append(QString::fromStdString(title));
        QJsonObject last { { "windows", windows },
                           { "active", windows.isEmpty() ? QJsonValue() : windows.first() },
                           { "bar", applicationBar(desktop) } };
        if (!users || *users) {
            const host::User* user = host.signedInUser();
            last["user"] = user ? QJsonValue(QString::fromStdString(user->login)) : QJsonValue();
        }
        QTextStream(stdout) << QJsonDocument(last).toJson(QJsonDocument::Compact) << Qt::endl;
        QCoreApplication::exit(status);
    });
    const int loop = QApplication::exec();
    return status ? status : loop;
}

QString invalidDatabaseUrl(const QString& url)
{
    if (url.isEmpty())
        return {};
    try {
        host::serverAddressFromUrl(url.toStdString());
        return {};
    } catch (const host::Failure& failure) {
        return QString::fromStdString(failure.message());
    }
}
