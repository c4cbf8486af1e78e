#include "ApplicationFile.h"

#include "host/Text.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

bool isRegularFile(const QString& path)
{
    std::error_code error;
    // status() follows links: a link to /dev/zero is a character device.
    return std::filesystem::status(path.toStdString(), error).type() == std::filesystem::file_type::regular;
}

QString applicationFile(const std::string& workDir, std::string name, const char* suffix)
{
    const std::string dotted = std::string(".") + suffix;
    if (name.size() > dotted.size() && equalsIgnoreCase(name.substr(name.size() - dotted.size()), dotted))
        name.resize(name.size() - dotted.size());
    if (name.empty() || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || name == "." || name == "..")
        return {};
    const QDir dir(QString::fromStdString(workDir));
    const QString wanted = QString::fromStdString(name + dotted);
    // The folder's names read as they are, first: a name that matches alone (as at
    // every start) is the answer without QDir's listing, which matches the pattern
    // through a regular expression and sorts. Not a folder, nor a hidden name, as
    // QDir's Files and System list them; a name that matches more than once goes to
    // QDir for the order it gives.
    if (DIR* folder = ::opendir(QFile::encodeName(dir.path()).constData())) {
        QString found;
        int matches = 0;
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] == '.')
                continue;
            const QString file = QFile::decodeName(entry->d_name);
            if (file.compare(wanted, Qt::CaseInsensitive) == 0 && matches++ == 0)
                found = file;
        }
        ::closedir(folder);
        if (matches == 0)
            return {};
        if (matches == 1) {
            struct stat status {};
            // stat follows links: a link to a folder is a folder; a broken link is
            // listed, as QDir::System lists it.
            const bool folderEntry = ::stat(QFile::encodeName(dir.filePath(found)).constData(), &status) == 0
                && S_ISDIR(status.st_mode);
            return folderEntry ? QString() : dir.filePath(found);
        }
    }
    // System entries too, so that a FIFO or device of that name is refused for what it is.
    for (const QString& file : dir.entryList({ "*" + QString::fromStdString(dotted) }, QDir::Files | QDir::System))
        if (file.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(file);
    return {};
}

QStringList applicationFileNames(const QString& workDir, const QString& suffix)
{
    const QDir dir(workDir);
    QStringList names;
    for (const QString& file : dir.entryList({ "*." + suffix }, QDir::Files | QDir::System, QDir::Name | QDir::IgnoreCase))
        if (isRegularFile(dir.filePath(file)))
            names << file.left(file.size() - suffix.size() - 1);
    return names;
}

QByteArray readApplicationFile(const QString& path, const ApplicationFileKind& kind)
{
    const std::string named = std::string(kind.what) + " " + path.toStdString();
    // Opened without waiting (a FIFO would wait for a writer), then looked at: what
    // is read is what was checked, even if the path is swapped meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Failure(kind.unreadable, named + " cannot be read: " + std::strerror(errno) + ".");
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw Failure(kind.unreadable, named + " cannot be read: it is not a regular file.");
    }
    const std::string limit = std::to_string(MaxApplicationFileBytes / (1024 * 1024)) + " MiB";
    if (status.st_size > MaxApplicationFileBytes) {
        ::close(fd);
        throw Failure(kind.tooLarge, named + " is too large: " + std::to_string(status.st_size)
                                         + " bytes, more than the " + limit + " a file may hold.");
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Failure(kind.unreadable, named + " cannot be read: " + file.errorString().toStdString() + ".");
    }
    // Asked for at the size the file has (QIODevice::read allocates all it is asked
    // for): a form of a few KiB does not take a buffer of the whole limit, which would
    // also raise malloc's threshold for mapping large blocks and leave the heap larger
    // for the rest of the run. A file that grew since is read on, up to the limit.
    QByteArray content = file.read(std::min<qint64>(status.st_size, MaxApplicationFileBytes) + 1);
    if (content.size() > status.st_size && content.size() <= MaxApplicationFileBytes)
        content += file.read(MaxApplicationFileBytes + 1 - content.size());
    if (content.size() > MaxApplicationFileBytes)
        throw Failure(kind.tooLarge, named + " is too large: more than the " + limit + " a file may hold.");
    return content;
}

} // namespace host
