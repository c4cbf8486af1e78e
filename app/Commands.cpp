#include "Commands.h"

#include "Deliverables.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "MenuJson.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"
#include "store/ServerAddress.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QStatusBar>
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

// Records every box; questions are answered No.
class RecordingResponder : public host::DialogResponder {
public:
    std::string answer(const host::Box& box) override
    {
        boxes.push_back(box);
        return "No";
    }
    std::vector<host::Box> boxes;
};

// Runs the event loop for that long: what others do to the tables meanwhile (a live
// reload) shows in the status line, each message printed as one JSON line with the
// time in milliseconds since the epoch.
void waitPrintingStatus(host::Desktop& desktop, double seconds)
{
    QTextStream(stdout) << QJsonDocument(QJsonObject { { "waiting", seconds } }).toJson(QJsonDocument::Compact) << Qt::endl;
    const QMetaObject::Connection printing = QObject::connect(desktop.statusBar(), &QStatusBar::messageChanged, [](const QString& text) {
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

void openStartupForm(host::Host& host, const QString& form)
{
    if (!host.d().openForm(form.toStdString()))
        host.msgStop("Error", host.errorMessage());
}

} // namespace

int runDesktop(const DesktopRun& run)
{
    host::Host host({ run.workDir.toStdString(), run.debugging, run.database.toStdString() });
    registerDeliverables(host);
    host.d().desktop().show();
    QTimer::singleShot(0, &host.d().desktop(), [&] { openStartupForm(host, run.form); });
    return QApplication::exec();
}

int runScripted(const DesktopRun& run)
{
    host::Host host({ run.workDir.toStdString(), run.debugging, run.database.toStdString() });
    registerDeliverables(host);
    PrintingResponder responder(run.answer);
    host.setDialogResponder(&responder);
    host::Desktop& desktop = host.d().desktop();
    desktop.show();

    int status = 0;
    QTimer::singleShot(0, &desktop, [&] {
        openStartupForm(host, run.form);
        for (std::int16_t id : run.choices) {
            if (host.d().exitRequested())
                break;
            host.d().deliverMenuChoice(id);
            QCoreApplication::processEvents();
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
                           { "active", windows.isEmpty() ? QJsonValue() : windows.first() } };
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

int runMenuCommand(const QString& workDir, const QString& security, bool json, const QString& database)
{
    QTextStream err(stderr);
    if (!QDir(workDir).exists()) {
        err << "menudesk: no such folder: " << workDir << "\n";
        return 2;
    }
    host::Host host({ workDir.toStdString(), false, database.toStdString() });
    registerDeliverables(host);
    RecordingResponder responder;
    host.setDialogResponder(&responder);

    host::TCursor tcMenu(host);
    if (!tcMenu.open("MENU")) {
        err << "menudesk: " << QString::fromStdString(host.errorMessage()) << "\n";
        return 2;
    }
    host::Library libUtil(host);
    if (!libUtil.open("MENU")) {
        err << "menudesk: " << QString::fromStdString(host.errorMessage()) << "\n";
        return 2;
    }
    constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
    const bool built = libUtil.call(lBuildMenu, tcMenu, security.toStdString());

    host::Desktop& desktop = host.d().desktop();
    const bool shown = desktop.applicationMenuShown();
    const std::vector<host::MenuEntry> bar = shown ? desktop.shownMenu() : std::vector<host::MenuEntry>();
    QTextStream out(stdout);
    if (json) {
        QJsonArray messages;
        for (const host::Box& box : responder.boxes)
            messages.append(boxJson(box));
        QJsonObject document { { "built", built },
                               { "menu", shown ? QJsonValue(menuJson(bar)) : QJsonValue() },
                               { "messages", messages } };
        out << QJsonDocument(document).toJson(QJsonDocument::Indented);
    } else {
        out << (shown ? menuTree(bar) : QString("(no menu bar shown)\n"));
        for (const host::Box& box : responder.boxes)
            out << boxLine(box) << "\n";
        out << (built ? "built" : "not built") << "\n";
    }
    return built ? 0 : 1;
}
