#include "TableFile.h"

#include "host/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

void fail(const QString& message)
{
    QTextStream(stderr) << "menudesk: " << message << "\n";
}

} // namespace

std::unique_ptr<TableFile> TableFile::load(const QString& path)
{
    // Read as a stream: a file far past what a menu holds is refused at the row that
    // passes the limit, never read whole.
    if (QFileInfo(path).isDir()) {
        fail("cannot read " + path + ": it is a folder");
        return nullptr;
    }
    // Opened without waiting: a FIFO that no program writes reads as an empty file
    // instead of holding the command until one does. A pipe being written is then
    // read as it comes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        fail("cannot read " + path + ": " + QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    const std::unique_ptr<int, void (*)(int*)> closed(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    auto file = std::unique_ptr<TableFile>(new TableFile);
    if (!file->m_dir.isValid()) {
        fail("cannot make a temporary folder");
        return nullptr;
    }
    try {
        file->text = readMenuText([fd](char* buffer, std::size_t size) {
            ssize_t got;
            do
                got = ::read(fd, buffer, size);
            while (got < 0 && errno == EINTR);
            return long(got);
        });
        sqlite3* db = nullptr;
        if (sqlite3_open(file->databasePath().toUtf8().constData(), &db) != SQLITE_OK) {
            sqlite3_close(db);
            fail("cannot make a database in " + file->m_dir.path());
            return nullptr;
        }
        try {
            writeMenuTable(db, file->text);
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
        sqlite3_close(db);
    } catch (const MenuTextError& error) {
        file->error = path + ":" + QString::number(error.line) + ": error: " + QString::fromStdString(error.what());
    } catch (const std::runtime_error& error) {
        file->error = path + ":2: error: " + QString::fromStdString(error.what());
    }
    return file;
}

std::map<std::pair<std::string, std::string>, int> TableFile::lines() const
{
    int parent = -1, item = -1;
    for (std::size_t i = 0; i < text.fields.size(); ++i) {
        if (host::equalsIgnoreCase(text.fields[i], "Parent"))
            parent = int(i);
        if (host::equalsIgnoreCase(text.fields[i], "Item"))
            item = int(i);
    }
    std::map<std::pair<std::string, std::string>, int> lines;
    if (parent < 0 || item < 0)
        return lines;
    for (const MenuText::Row& row : text.rows) {
        // The table reads values without trailing blanks.
        std::string p = row.values[std::size_t(parent)].value_or(""), i = row.values[std::size_t(item)].value_or("");
        p.erase(p.find_last_not_of(' ') + 1);
        i.erase(i.find_last_not_of(' ') + 1);
        lines.emplace(std::make_pair(p, i), row.line);
    }
    return lines;
}
