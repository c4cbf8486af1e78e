#include "Commands.h"

#include "Deliverables.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "MenuJson.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QApplication>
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

void openStartupForm(host::Host& host, const QString& form)
{
    if (!host.d().openForm(form.toStdString()))
        host.msgStop("Error", host.errorMessage());
}

} // namespace

int runDesktop(const DesktopRun& run)
{
    host::Host host({ run.workDir.toStdString(), run.debugging });
    registerDeliverables(host);
    host.d().desktop().show();
    QTimer::singleShot(0, &host.d().desktop(), [&] { openStartupForm(host, run.form); });
    return QApplication::exec();
}

int runScripted(const DesktopRun& run)
{
    host::Host host({ run.workDir.toStdString(), run.debugging });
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
