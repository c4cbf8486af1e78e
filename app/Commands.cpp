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

host::HostOptions hostOptions(const DesktopRun& run)
{
    host::HostOptions options(run.workDir.toStdString(), run.debugging);
    options.database = run.database.toStdString();
    return options;
}

void openStartupForm(host::Host& host, const QString& form)
{
    if (!host.d().openForm(form.toStdString()))
        host.msgStop("Error", host.errorMessage());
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
