/*
 * Starts a host on a work folder and makes itself the responder for that host's dialog boxes, so a
 * box is kept in a list and gets the answer No. The responder is taken out again before the host
 * is destroyed.
 */
#include "HeadlessHost.h"

#include "Deliverables.h"

#include <QDir>

std::unique_ptr<HeadlessHost> HeadlessHost::start(const QString& workDir, const QString& databasePath,
                                                  const QString& serverUrl)
{
    if (!QDir(workDir).exists()) {
        cli::fail("no such folder: " + workDir);
        return nullptr;
    }
    auto headless = std::unique_ptr<HeadlessHost>(new HeadlessHost);
    host::HostOptions options(workDir.toStdString(), false, databasePath.toStdString());
    options.database = serverUrl.toStdString();
    headless->m_host = std::make_unique<host::Host>(options);
    registerDeliverables(*headless->m_host);
    headless->m_host->setDialogResponder(headless.get());
    return headless;
}

HeadlessHost::~HeadlessHost()
{
    // Null when making the host threw in start, since the unique_ptr there already owned this
    // object.
    if (m_host)
        m_host->setDialogResponder(nullptr);
    // The host before Qt's application object.
    m_host.reset();
}

std::string HeadlessHost::answer(const host::Box& box)
{
    boxes.push_back(box);
    return "No";
}
