#include "Commands.h"

#include "Deliverables.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "MenuJson.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"
#include "store/PostgresStore.h"
#include "store/ServerAddress.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QTextStream>
#include <QTimer>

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
        if (host::PostgresStore* server = database.server())
            server->query("SELECT 1", {}, "Connecting failed");
        else
            database.handle();
        return true;
    } catch (const host::Failure& failure) {
        printFailure("the database cannot be read", failure.code(), failure.message());
        return false;
    }
}

} // namespace

int runDesktop(const DesktopRun& run)
{
    host::Host host(hostOptions(run));
    registerDeliverables(host);
    host.d().desktop().show();
    QTimer::singleShot(0, &host.d().desktop(), [&] { openStartupForm(host, run.form); });
    return QApplication::exec();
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
        const bool readable = databaseReadable(host);
        const bool started = openStartupForm(host, run.form);
        if (!readable || !started)
            status = 1;
        for (std::int16_t id : run.choices) {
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
