#include "QtEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith("This plugin does not support"))
        return;
    QTextStream(stderr) << qFormatLogMessage(type, context, message) << "\n";
}

// Whether the folder at path is this user's own, reached without following a link,
// and private once this returns.
bool isOwnPrivateFolder(const std::string& path)
{
    // O_NOFOLLOW: a link planted under the name fails here instead of leading on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool own = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
    // Through the descriptor: the mode changes on the folder just checked, nothing else.
    if (own && (status.st_mode & 07777) != 0700)
        own = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return own;
}

} // namespace

std::string makeRuntimeFolder(const std::string& parent)
{
    const std::string path = parent + "/menudesk-runtime-" + std::to_string(::getuid());
    // mkdir makes nothing through a link standing at the path: it fails with EEXIST.
    if ((::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) && isOwnPrivateFolder(path))
        return path;
    std::string fresh = path + "-XXXXXX";
    if (::mkdtemp(fresh.data()))
        return fresh;
    return {};
}

void prepareQtEnvironment()
{
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const std::string runtime = makeRuntimeFolder(QFile::encodeName(QDir::tempPath()).toStdString());
        // Without one Qt warns and carries on, which is better than a folder that is not ours.
        if (!runtime.empty())
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    }
    qInstallMessageHandler(quietMessages);
}

} // namespace host
