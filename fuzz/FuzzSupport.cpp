/*
 * Keeps one offscreen QApplication and one temporary folder for the whole process, and puts each
 * FuzzHost on that folder. start must come first, as the folder's path is empty until then. Files
 * written for one input stay there for the next.
 */
#include "FuzzSupport.h"

#include "Deliverables.h"
#include "QtEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace fuzz {

namespace {
// Qt and the folder live for the whole process, as libFuzzer never returns.
QApplication* application = nullptr;
QTemporaryDir* folder = nullptr;
QString folderPath;
}

void start(int* argc, char*** argv)
{
    if (application)
        return;
    // Qt picks its platform plugin while QApplication is constructed, so this has to come before.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    host::prepareQtEnvironment();
    application = new QApplication(*argc, *argv);
    folder = new QTemporaryDir(QDir::tempPath() + "/menudesk-fuzz-XXXXXX");
    if (!folder->isValid())
        std::abort();
    folderPath = folder->path();
    const QDir sample(MENUDESK_SAMPLE_SOURCE);
    for (const QString& name : sample.entryList({ "*.form", "*.report" }, QDir::Files))
        QFile::copy(sample.filePath(name), QDir(folderPath).filePath(name));
}

const QString& workDir() { return folderPath; }

std::string file(const std::string& name) { return folderPath.toStdString() + "/" + name; }

std::string SilentResponder::answer(const host::Box& box)
{
    return box.kind == host::Box::Kind::Question ? "No" : "OK";
}

FuzzHost::FuzzHost()
    : host(std::make_unique<host::Host>(host::HostOptions { folderPath.toStdString(), false }))
{
    registerDeliverables(*host);
    host->setDialogResponder(&responder);
}

FuzzHost::~FuzzHost()
{
    // Left to the member's own destructor, the host would go after settle, and deletions it defers
    // would stay queued.
    host.reset();
    settle();
}

void settle()
{
    QCoreApplication::processEvents();
    // processEvents alone skips deferred deletions when no event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace fuzz
